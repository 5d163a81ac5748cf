#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "shell/desk_sync/DeskSyncWindowModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace pelomar {

class ControlTableView;

// A desk-sync window, the array one with its 27 capture buttons (x across, z down, one block
// per y) or the map one with its table of map points, above the listed conversions. While a
// run is under way it has no close button and refuses to close.
class DeskSyncWindow final : public QWidget, public DeskSyncView {
public:
    explicit DeskSyncWindow(std::shared_ptr<DeskSyncWindowModel> model, QWidget* parent = nullptr);
    ~DeskSyncWindow() override;

    DeskSyncWindowModel& model() const { return *model_; }
    QPushButton* captureButton(std::size_t point) const { return grid_[point]; }
    QPushButton* captureAllButton() const { return captureAll_; }
    QComboBox* captureSets() const { return captureSets_; }
    QLineEdit* sneakTime() const { return sneakTime_; }
    QTableView* conversionsTable() const { return conversions_; }
    ControlTableView* mapPointsTable() const { return mapPoints_; }

    void showState(const DeskSyncState& state) override;
    void closeWindow() override;
    // Closed because another show was opened: it follows the old show's console.
    bool closedForOpenedShow() const { return closedForOpenedShow_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateVisibleRows();

    std::shared_ptr<DeskSyncWindowModel> model_;
    QLabel* consoleStatus_;
    QComboBox* captureSets_;
    QPushButton* consoleRefresh_;
    QCheckBox* consoleAutoCapture_;
    QLineEdit* sneakTime_;
    QPushButton* captureAll_;
    QPushButton* reset_;
    QLabel* progressLabel_;
    QProgressBar* progressBar_;
    QTableView* conversions_;
    ControlTableView* mapPoints_ = nullptr;
    std::array<QPushButton*, 27> grid_{};
    bool closing_ = false;  // the window closes itself: a new show was opened
    bool closedForOpenedShow_ = false;
    bool filling_ = false;  // the pop-up is being refilled, no operator's choice
};

}  // namespace pelomar
