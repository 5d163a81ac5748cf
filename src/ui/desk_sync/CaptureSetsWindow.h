#pragma once

#include <memory>

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "shell/desk_sync/CaptureSetsController.h"
#include "shell/desk_sync/CaptureTargetsEditor.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace pelomar {

class ControlTableView;

// The targets editor of one capture set beside the capture-sets window: a frameless tool
// window with the target kind and either the 27 grid fields (x across, z down, one block per
// y) with the dimensions, or the list of entries with add and remove.
class CaptureTargetsWindow final : public QFrame {
public:
    CaptureTargetsWindow(std::unique_ptr<CaptureTargetsEditor> editor, QWidget* parent);
    ~CaptureTargetsWindow() override;

    CaptureTargetsEditor& editor() const { return *editor_; }
    QLineEdit* field(std::size_t point) const { return fields_[point]; }
    QComboBox* targetKind() const { return targetKind_; }
    QComboBox* dimensions() const { return dimensions_; }
    QTableView* targetsTable() const { return table_; }

private:
    void showFields();
    void selectRows(const std::vector<std::size_t>& rows);

    std::unique_ptr<CaptureTargetsEditor> editor_;
    QComboBox* targetKind_ = nullptr;
    QComboBox* dimensions_ = nullptr;
    QLineEdit* fields_[CaptureSet::kGridTargets] = {};
    QTableView* table_ = nullptr;
};

// The capture-sets window: the console's capture sets, the two add buttons, copy, paste and
// delete, drags within the table, and the targets editors it opens.
class CaptureSetsWindow final : public QWidget, public CaptureSetsView {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        NetworkControl& network;
    };

    CaptureSetsWindow(std::shared_ptr<CaptureSetsController> controller, Services services, QWidget* parent = nullptr);
    ~CaptureSetsWindow() override;

    CaptureSetsController& controller() const { return *controller_; }
    ControlTableView* table() const { return table_; }
    QPushButton* arrayAddButton() const { return arrayAdd_; }
    QPushButton* mapAddButton() const { return mapAdd_; }
    // The open targets editor; none once it closed.
    CaptureTargetsWindow* targetsWindow() const { return targets_; }

    void selectRows(const std::vector<std::size_t>& rows, bool scrollTo) override;
    void showTargetsEditor(std::size_t row, std::shared_ptr<CaptureSet> set) override;

protected:
    // Work in this window closes the targets editor.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void closeTargetsEditor();
    void showTableMenu(const QPoint& position);

    std::shared_ptr<CaptureSetsController> controller_;
    Services services_;
    ControlTableView* table_;
    QPushButton* arrayAdd_;
    QPushButton* mapAdd_;
    QPointer<CaptureTargetsWindow> targets_;
    bool selecting_ = false;  // selections the window makes itself are no operator's
};

}  // namespace pelomar
