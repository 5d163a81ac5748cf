#pragma once

#include <cstddef>
#include <functional>

#include <QTableView>

namespace pelomar {

// A table of the editors whose cells hold controls (TableCellRoles.h): a press on a popup
// opens it, on a check box toggles it and on a button presses it, each at once and without
// changing the selection, so a control in a selected row can act on the selection. A right
// press leaves the selection to the context menu. Rows drag within this view only; the
// model's drop does the whole move.
class ControlTableView : public QTableView {
public:
    explicit ControlTableView(QWidget* parent = nullptr);

    // Told before a popup or check box of the row acts.
    void setControlPressed(std::function<void(std::size_t row)> pressed) { controlPressed_ = std::move(pressed); }
    void setButtonPressed(std::function<void(const QModelIndex&)> pressed) { buttonPressed_ = std::move(pressed); }
    // Rows may be dragged to another place in this view.
    void enableRowDrags();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(std::size_t)> controlPressed_;
    std::function<void(const QModelIndex&)> buttonPressed_;
};

// Copy, paste and delete (or backspace) on `owner` while the focus is in it or its children.
void addEditShortcuts(QWidget& owner, std::function<void()> copy, std::function<void()> paste,
                      std::function<void()> remove);

// The item view of a window that holds the keyboard focus: the focus widget or the first
// view among its parents; none when the focus is elsewhere.
QAbstractItemView* focusedItemView(const QWidget* window);

}  // namespace pelomar
