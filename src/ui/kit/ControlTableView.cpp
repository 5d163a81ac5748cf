/*
 * A table view whose cells act as controls on the first press. mousePressEvent looks up the kind
 * of the cell and calls a callback, flips a check or opens an editor, leaving other presses to
 * QTableView. Row drags are switched on separately and accepted only from the same view. Two free
 * helpers add edit shortcuts to a widget and find the item view that holds the focus.
 */
#include "ui/kit/ControlTableView.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMouseEvent>

#include "shell/ports/TableCellRoles.h"
#include "ui/kit/TableCellDelegate.h"

namespace pelomar {

ControlTableView::ControlTableView(QWidget* parent) : QTableView(parent) {
    // One delegate per view: a view takes every editor its delegate reports as its own.
    setItemDelegate(new TableCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    // The view shows no menu itself; it emits customContextMenuRequested for its owner to answer.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void ControlTableView::enableRowDrags() {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Without overwriting, a drop goes in between rows instead of replacing the cells under it.
    setDragDropOverwriteMode(false);
}

void ControlTableView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::optional<TableCellKind> kind = tableCellKind(index);
    if (event->button() == Qt::RightButton) return;  // the context menu acts on the clicked row
    if (event->button() != Qt::LeftButton || !kind) return QTableView::mousePressEvent(event);
    if (*kind == TableCellKind::button) {
        // A disabled button still swallows the press, so clicking it does not change the
        // selection.
        if (buttonPressed_ && (index.flags() & Qt::ItemIsEnabled) && index.data(kTableCellEnabledRole).toBool())
            buttonPressed_(index);
        return event->accept();
    }
    if (!(index.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return QTableView::mousePressEvent(event);
    // Told before the value changes or the editor opens, so the owner can react to the row first.
    if (controlPressed_) controlPressed_(static_cast<std::size_t>(index.row()));
    if (*kind == TableCellKind::check) {
        // A partially checked cell counts as not checked, so a press turns it on.
        const bool on = index.data(Qt::CheckStateRole).toInt() != Qt::Checked;
        model()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    } else if (state() != EditingState) {
        // The second press of a double-click finds the pop-up open already.
        edit(index);
    }
    event->accept();
}

// A drag from another application has no source widget here, so it is refused like one from
// another view.
void ControlTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() != this) return event->ignore();
    QTableView::dragEnterEvent(event);
}

void ControlTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) return event->ignore();
    QTableView::dragMoveEvent(event);
}

void ControlTableView::dropEvent(QDropEvent* event) {
    if (event->source() != this) return event->ignore();
    QTableView::dropEvent(event);
    // The model has moved the rows; a move answer would have the view remove them again.
    if (event->isAccepted() && event->dropAction() == Qt::MoveAction) event->setDropAction(Qt::CopyAction);
}

// The shortcuts work while the owner or one of its children has the focus. Each action is a child
// of the owner and its connection holds a copy of the callback, so nothing depends on the local
// array after the return.
void addEditShortcuts(QWidget& owner, std::function<void()> copy, std::function<void()> paste,
                      std::function<void()> remove) {
    const struct {
        QList<QKeySequence> keys;
        std::function<void()> act;
    } edits[] = {{{QKeySequence::Copy}, std::move(copy)},
                 {{QKeySequence::Paste}, std::move(paste)},
                 {{QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)}, std::move(remove)}};
    for (const auto& edit : edits) {
        auto* action = new QAction(&owner);
        action->setShortcuts(edit.keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(action, &QAction::triggered, &owner, edit.act);
        owner.addAction(action);
    }
}

// Climbs from the focused widget through its parents, so an open cell editor leads to the table
// around it, and the innermost view wins. The result is null when nothing has the focus or the
// focus is in another window.
QAbstractItemView* focusedItemView(const QWidget* window) {
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget->window() != window) return nullptr;
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return view;
    }
    return nullptr;
}

}  // namespace pelomar
