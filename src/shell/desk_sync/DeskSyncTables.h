#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "shell/desk_sync/DeskSyncPorts.h"

namespace pelomar {

enum class DeskSyncColumn { saved, newValue, label, dimensions, address, bit16, autoCapture, notes };
enum class MapPointColumn { capture, inputX, inputY, inputZ };

// The listed conversions of a desk-sync window with their value and synced state as the run
// left them. The rows are the list as last handed in; a tick hands the same list again and
// redraws only the rows the view shows, so a long list costs what is on screen.
class DeskSyncConversionsModel final : public QAbstractTableModel {
public:
    explicit DeskSyncConversionsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // A list of another length or other conversions resets the model; the same list redraws
    // the visible rows.
    void refresh(std::vector<ConversionSync> rows, bool setsOffered);
    // The rows the view shows, first to last; none: every row.
    void setVisibleRows(std::size_t first, std::size_t last);
    const std::vector<ConversionSync>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<ConversionSync> rows_;
    bool setsOffered_ = false;
    std::size_t firstVisible_ = 0;
    std::size_t lastVisible_ = static_cast<std::size_t>(-1);
};

// The map points of the desk sync map window: row k stands for map point k of every listed
// conversion. The row's capture button and its state live here; the inputs show the value
// the conversions share, or "-".
class DeskSyncMapPointsModel final : public QAbstractTableModel {
public:
    explicit DeskSyncMapPointsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Rows: the most map points any listed conversion has; every button shows "Capture".
    void reload(const std::vector<ConversionSync>& rows);
    void setButtonsEnabled(bool enabled);
    // The rows' buttons show "Captured" (true) or "Capture".
    void setCaptured(const std::vector<int>& rows, bool captured);
    bool captured(std::size_t row) const { return row < captured_.size() && captured_[row]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "1.5" when every listed conversion's point at the row has that input, else "-".
    std::string inputText(std::size_t row, MapPointColumn column) const;

private:
    std::vector<ConversionSync> rows_;
    std::vector<bool> captured_;
    bool enabled_ = true;
};

}  // namespace pelomar
