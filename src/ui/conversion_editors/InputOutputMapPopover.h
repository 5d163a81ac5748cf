#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "shell/conversion_editors/InputOutputMapViewController.h"
#include "ui/conversion_editors/EditorPopover.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace pelomar {

// The table of a conversion's map points with Copy, Paste and Delete on it (their keys while
// the table has the focus, and its context menu, where a click outside the selection acts on
// that row alone). The map editor's and the 3D editor's. The rules are the controller's.
class MapPointTableWidget final : public QWidget, public MapPointListView {
public:
    explicit MapPointTableWidget(QWidget* parent);

    // Binds the table to its rules; `nudge` watches each cell editor's keys (may be empty).
    void bind(MapPointListController& controller, std::function<bool(NudgeKey)> nudge);

    QTableView* table() const { return table_; }
    QPushButton* addButton() const { return add_; }
    QAction* copyAction() const { return copy_; }
    QAction* pasteAction() const { return paste_; }
    QAction* deleteAction() const { return delete_; }

    std::vector<int> selectedRows() const override;
    std::optional<int> clickedRow() const override { return clicked_; }
    void selectRows(const std::vector<int>& rows) override;
    void editCell(int row, int column) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContextMenu(const QPoint& at);

    MapPointListController* controller_ = nullptr;
    QTableView* table_;
    QPushButton* add_;
    QAction* copy_;
    QAction* paste_;
    QAction* delete_;
    std::optional<int> clicked_;
    std::vector<int> beforeContextClick_;
    QObject* nudge_ = nullptr;
};

// The map editor's widgets: the map points, the offsets of X, Y and Z with their
// controllers, linear and integer output, the time controller and inhibit level, and the
// entry advisory. Each control carries the name of the field it edits.
class InputOutputMapPopover final : public EditorPopover, public InputOutputView {
public:
    InputOutputMapPopover(EditorHandover handover, InputOutputController::Services services, AlertPanel& alerts,
                          Pasteboard& pasteboard, QWidget* parent);
    ~InputOutputMapPopover() override;

    std::weak_ptr<ConversionEditor> editor() const { return controller_; }
    InputOutputMapViewController& controller() { return *controller_; }
    MapPointTableWidget* points() const { return points_; }

    QLineEdit* field(ArrayField field) const;
    QComboBox* popup(ArrayPopup popup) const { return choices_->popup(popup); }
    QCheckBox* check(ArrayCheck check) const { return choices_->checkBox(check); }

    void setControllerItems(const std::vector<ControllerItem>& items) override;
    void showState(const ArrayEditorState& state) override;
    void showText(ArrayField field, const std::string& text) override;
    void showPopupItem(ArrayPopup popup, int item) override;
    void closeEditor() override;

private:
    QWidget* makeOffsets();
    QWidget* makeOptions();
    QLineEdit* makeField(ArrayField field);
    void commit(ArrayField field);

    std::shared_ptr<InputOutputMapViewController> controller_;
    MapPointTableWidget* points_ = nullptr;
    // The X, Z and Y offsets, then the inhibit level.
    std::array<QLineEdit*, 4> fields_{};
    std::unique_ptr<EditorChoices> choices_;
    QLabel* title_ = nullptr;
    QLabel* advisory_ = nullptr;
    NudgeKeyFilter* nudge_ = nullptr;
};

}  // namespace pelomar
