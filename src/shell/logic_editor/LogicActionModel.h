#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ports/RowListModel.h"

namespace pelomar {

class Coordinate;
class LogicAction;

enum class LogicColumn : int {
    label, type, leftCoordinate, leftCoordinateAxis, comparison, rightZone, rightCoordinate, permit, active
};
inline constexpr std::size_t kLogicColumnCount = 9;

// "label", "type", "leftCoordinate", "leftCoordinateAxis", "comparison", "rightZone",
// "rightCoordinate", "permit", "active".
std::string_view logicColumnIdentifier(LogicColumn column);

// One item of a popup cell. Coordinates and zones are named by their identifier text, the
// axis by its title and the others by their place in their table; "--" has an empty text.
struct LogicPopupItem {
    std::string title;
    QVariant value;
};

struct LogicPopup {
    std::vector<LogicPopupItem> items;
    QVariant selected;  // none chosen when no item has it
    bool enabled = false;
};

// The popup of a column for an action, against the show's coordinates in their order; none
// for the label and active columns.
std::optional<LogicPopup> logicPopup(const LogicAction& action, LogicColumn column,
                                     const std::vector<std::shared_ptr<Coordinate>>& coordinates);
// The active cell's named colour: "PMGreen" while the rule holds, "PMRed" while it does not,
// none without a valid rule or a result.
std::optional<std::string> activeColor(const LogicAction& action);

// The show's logic actions, one row each, as the editor last read them. Edits are handed to
// the commit with the row they were made in.
class LogicActionModel final : public RowListModel<LogicAction> {
public:
    using Commit = std::function<void(std::size_t row, LogicColumn column, const QVariant& value)>;
    using Coordinates = std::function<std::vector<std::shared_ptr<Coordinate>>()>;

    explicit LogicActionModel(Coordinates coordinates, QObject* parent = nullptr)
        : RowListModel(parent), coordinates_(std::move(coordinates)) {}
    void setCommit(Commit commit) { commit_ = std::move(commit); }

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    Uuid identifierOf(const LogicAction& action) const override;

private:
    Coordinates coordinates_;
    Commit commit_;
};

}  // namespace pelomar
