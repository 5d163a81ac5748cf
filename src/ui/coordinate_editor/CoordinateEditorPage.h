#pragma once

#include <memory>

#include <QWidget>

#include "shell/coordinate_editor/CoordinateEditorController.h"

class QDialog;
class QPushButton;
class QTreeView;

namespace pelomar {

class ControlTableView;
class ZoneActionWindow;
class ZoneColorPicker;

// The coordinate tab: the coordinate table beside the zone outline of the selected
// coordinate. Every edit goes to the controller; the views follow its models.
class CoordinateEditorPage final : public QWidget, public CoordinateEditorView, public ZoneOutlineView {
public:
    explicit CoordinateEditorPage(std::shared_ptr<CoordinateEditorController> controller, QWidget* parent = nullptr);
    ~CoordinateEditorPage() override;

    CoordinateEditorController& controller() const { return *controller_; }
    ControlTableView* table() const { return table_; }
    QTreeView* zoneOutline() const { return outline_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* addZoneButton() const { return addZone_; }
    QPushButton* infoButton() const { return info_; }

    // Delete, copy and paste on whichever of the two views has the focus; nothing for any
    // other.
    void removeFromFocusedView();
    void copyFromFocusedView();
    void pasteIntoFocusedView();
    // The swatch of a zone's row: the picker opens at the cell's left edge.
    ZoneColorPicker* openColorPicker(const QModelIndex& index);
    // The actions button of a zone's row: the zone-action editor at the cell's right edge.
    ZoneActionWindow* openZoneActions(const QModelIndex& index);
    // The context menu's renumbering of the coordinate it concerns; none without one.
    QDialog* openRenumberDialog();

    void setRotationColumnsHidden(bool hidden) override;
    void scrollToRow(std::size_t row) override;
    void setZoneExpanded(const Zone& zone, bool expanded) override;
    void scrollToZone(const Zone& zone) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTableMenu(const QPoint& position);
    void showOutlineMenu(const QPoint& position);
    void updateButtons();

    std::shared_ptr<CoordinateEditorController> controller_;
    ControlTableView* table_;
    QTreeView* outline_;
    QPushButton* add_;
    QPushButton* addZone_;
    QPushButton* info_;
};

}  // namespace pelomar
