#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ports/RowListModel.h"
#include "shell/ports/TableCells.h"

namespace pelomar {

class ZoneAction;

enum class ZoneActionColumn : int { direction, command, sendCount, test, deskControl, controlAddress, controlRange };
inline constexpr std::size_t kZoneActionColumnCount = 7;

// "direction", "command", "sendCount", "test", "deskControl", "controlAddress", "controlRange".
std::string_view zoneActionColumnIdentifier(ZoneActionColumn column);
// "10-19" ... "230-239" for the bands 1 to 23, "240-255" for band 24.
std::string controlRangeTitle(std::int64_t band);
// "2/10": the desk channel's universe and slot.
std::string controlAddressText(const ZoneAction& action);
// The control of a cell; none for the two text fields. A stored count or band the popup
// does not offer (a show file written elsewhere) selects no item.
std::optional<CellControl> zoneActionControl(const ZoneAction& action, ZoneActionColumn column);

// The actions of one zone, one row each, as the editor last read them. Edits are handed to
// the commit with the row they were made in.
class ZoneActionModel final : public RowListModel<ZoneAction> {
public:
    // The typed text, the chosen item's value or the check state.
    using Commit = std::function<void(std::size_t row, ZoneActionColumn column, const QVariant& value)>;

    explicit ZoneActionModel(QObject* parent = nullptr) : RowListModel(parent) {}
    void setCommit(Commit commit) { commit_ = std::move(commit); }

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    Uuid identifierOf(const ZoneAction& action) const override;

private:
    Commit commit_;
};

}  // namespace pelomar
