#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "model/CaptureSet.h"
#include "shell/ports/RowListModel.h"

namespace pelomar {

enum class CaptureSetColumn { type, targets, label, channels };

// The capture-sets table: one row per capture set of the show's console, as the controller
// last handed them in. The type popup's items carry the group's raw value; the label's text
// and the chosen group go to the commit with their own row. Rows drag within the table
// under the private type, and the controller does the whole move in the drop.
class CaptureSetsModel final : public RowListModel<CaptureSet> {
public:
    using Commit = std::function<bool(std::size_t row, CaptureSetColumn column, const QVariant& value)>;

    explicit CaptureSetsModel(QObject* parent = nullptr) : RowListModel(parent) {}

    void setCommit(Commit commit) { commit_ = std::move(commit); }

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    Uuid identifierOf(const CaptureSet& set) const override { return set.identifier(); }

private:
    Commit commit_;
};

// "1>3 5 7>8": a set's channels, runs collapsed, joined by one blank.
std::string channelText(const CaptureSet& set);

}  // namespace pelomar
