#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractListModel>
#include <QLocale>

#include "model/CaptureSet.h"

namespace pelomar {

class Console;
class NetworkControl;
class Settings;
class ShowStore;

// The entries of a map set (or of any set that is no array set), one row each: the target
// number text, edited in place; a commit goes to the editor with its own row.
class CaptureTargetsModel final : public QAbstractListModel {
public:
    using Commit = std::function<void(std::size_t row, const std::string& text)>;

    explicit CaptureTargetsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setCommit(Commit commit) { commit_ = std::move(commit); }
    void setPlaceholder(bool shown) { placeholder_ = shown; }
    // A model reset when the count changed, else every row redrawn.
    void reload(CaptureSet::TargetList targets);
    void insertRow(std::size_t row, std::shared_ptr<TargetChannels> target);
    // Ascending rows.
    void removeRowsAt(const std::vector<std::size_t>& rows);
    std::size_t count() const { return targets_.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    CaptureSet::TargetList targets_;
    Commit commit_;
    bool placeholder_ = false;
};

// The targets editor of one capture set: for an array set the 27 grid fields with the
// dimensions that enable them, for any other the list of entries; for both the target kind.
// A number commit or kind change fills the entries' channels from what the console's other
// sets know, tells the link's listeners and asks the console for the targets' channels.
// Every change is written into the live set and saved. Main thread.
class CaptureTargetsEditor {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        NetworkControl& network;
        // The number format target numbers are typed in.
        QLocale locale = QLocale::system();
    };

    CaptureTargetsEditor(Services services, std::shared_ptr<CaptureSet> set);

    bool isArray() const { return array_; }
    const std::shared_ptr<CaptureSet>& captureSet() const { return set_; }

    // Opening saves the show once.
    void open();

    // The grid: field i edits entry i (grid point i = x + 3z + 9y).
    std::vector<std::string> fieldTexts() const;
    std::vector<bool> fieldsEnabled() const;
    std::string placeholder() const;

    // The popups: "Unassigned" then the kind titles; the dimensions in table order.
    static std::vector<std::string> targetKindTitles();
    std::size_t targetKindIndex() const;
    std::size_t dimensionsIndex() const;
    void changeTargetKind(std::size_t item);
    void changeDimensions(std::size_t item);

    // The entry of a grid field or of a list row. A text that is no target number, or an
    // entry that does not exist, changes nothing; the field then shows the stored text.
    void commitNumber(std::size_t entry, std::string_view text);

    // The list.
    CaptureTargetsModel& targetsModel() { return model_; }
    void setSelectedRows(std::vector<std::size_t> rows) { selected_ = std::move(rows); }
    const std::vector<std::size_t>& selectedRows() const { return selected_; }
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }
    // The rows to select afterwards.
    std::vector<std::size_t> addTarget();
    std::vector<std::size_t> removeTargets();

private:
    std::shared_ptr<Console> console() const;

    Services services_;
    std::shared_ptr<CaptureSet> set_;
    bool array_;
    CaptureTargetsModel model_;
    std::vector<std::size_t> selected_;
    std::optional<std::size_t> clicked_;
};

}  // namespace pelomar
