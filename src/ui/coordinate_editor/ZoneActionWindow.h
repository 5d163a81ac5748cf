#pragma once

#include <memory>

#include <QFrame>

#include "shell/coordinate_editor/ZoneActionController.h"

class QPushButton;

namespace pelomar {

class ControlTableView;

// The zone-action editor: a frameless tool window beside the actions cell of a zone, with
// the zone's actions as table rows. It closes when the focus goes to another window, but
// not to its own alert or a popup of its cells.
class ZoneActionWindow final : public QFrame, public ZoneActionView {
public:
    ZoneActionWindow(std::unique_ptr<ZoneActionController> controller, QWidget* parent);
    ~ZoneActionWindow() override;

    ZoneActionController& controller() const { return *controller_; }
    ControlTableView* table() const { return table_; }
    QPushButton* addButton() const { return add_; }

    // Copy, paste and delete act while the table has the focus.
    void copy();
    void paste();
    void remove();

    void scrollToRow(std::size_t row) override;

private:
    void focusMoved(QWidget* now);
    void showTableMenu(const QPoint& position);

    std::unique_ptr<ZoneActionController> controller_;
    ControlTableView* table_;
    QPushButton* add_;
};

}  // namespace pelomar
