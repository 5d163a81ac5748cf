#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "shell/calibration/QuickCalibrationViewController.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace pelomar {

class CalibrationTableModel;

// The quick calibration window: two tables, the six shared extents, nine buttons and three
// progress bars, all bound to its controller. The program makes it once and shows it again;
// it is not destroyed while a job can still report to it.
class QuickCalibrationWindow final : public QWidget, public QuickCalibrationView {
public:
    QuickCalibrationWindow(AlertPanel& alerts, CalibrationEngine& engine, ShowStore& store, dispatch::Queue& main,
                           dispatch::Queue& calibrationQueue, QWidget* parent = nullptr);
    ~QuickCalibrationWindow() override;

    QuickCalibrationViewController& controller() { return *controller_; }
    const std::shared_ptr<QuickCalibrationViewController>& sharedController() const { return controller_; }

    void reloadConversions() override;
    void reloadConversionRow(std::size_t row) override;
    void reloadPoints() override;
    void removePointRows(const std::vector<std::size_t>& rows) override;
    void showButtons(const QuickCalibrationButtons& buttons) override;
    void showExtents(const std::array<std::string, 6>& texts) override;
    void showExtentInvalid(ExtentField field) override;
    void showProgress(ProgressBar bar, bool hidden, double value) override;
    void setJobRunning(bool running) override;
    void close() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restoreConversionSelection();
    void restorePointSelection();
    void commitExtent(ExtentField field);

    std::shared_ptr<QuickCalibrationViewController> controller_;
    QTableView* conversionsTable_;
    QTableView* pointsTable_;
    CalibrationTableModel* conversionsModel_;
    CalibrationTableModel* pointsModel_;
    std::array<QLineEdit*, 6> extents_{};
    std::array<QPushButton*, 9> buttons_{};
    std::array<QProgressBar*, 3> bars_{};
    bool jobRunning_ = false;
    bool restoring_ = false;  // a reload puts the controller's selection back
    bool committing_ = false;
};

}  // namespace pelomar
