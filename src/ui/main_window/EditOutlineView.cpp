/*
 * A tree view whose rows can be dragged only within itself: its own drags go on to QTreeView,
 * while others are ignored on entering, moving and dropping.
 */
#include "ui/main_window/EditOutlineView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace pelomar {

EditOutlineView::EditOutlineView(QWidget* parent) : OutlineView(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void EditOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    // source() is null for a drag from another program, so that is turned away too.
    if (event->source() != this) return event->ignore();
    QTreeView::dragEnterEvent(event);
}

void EditOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this) return event->ignore();
    QTreeView::dragMoveEvent(event);
}

void EditOutlineView::dropEvent(QDropEvent* event) {
    if (event->source() != this) return event->ignore();
    // The base class performs the drop and settles the event's action, so the check below must
    // come after it.
    QTreeView::dropEvent(event);
    // The model has moved the rows; a move answer would let the drag's end remove them.
    if (event->isAccepted() && event->dropAction() == Qt::MoveAction) event->setDropAction(Qt::CopyAction);
}

}  // namespace pelomar
