#include "ui/kit/EditKeys.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QChildEvent>
#include <QVariant>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTreeView>

namespace pelomar {

namespace {

QHeaderView* columnsOf(QAbstractItemView& view) {
    if (auto* tree = qobject_cast<QTreeView*>(&view)) return tree->header();
    if (auto* table = qobject_cast<QTableView*>(&view)) return table->horizontalHeader();
    return nullptr;
}

class EditKeys final : public QObject {
public:
    explicit EditKeys(QAbstractItemView& view) : QObject(&view), view_(view), viewport_(view.viewport()) {
        view.installEventFilter(this);
        // Editors are made in the viewport; each is watched once it is polished, after the
        // delegate's own filter, so that Tab reaches this one first.
        viewport_->installEventFilter(this);
    }

    // Also called while the view is being destroyed, when it is no longer an item view:
    // nothing here calls into the view unless the event is a key press.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_) {
            if (event->type() == QEvent::ChildPolished) {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->isWidgetType() && !child->property(kWatched).toBool()) {
                    child->setProperty(kWatched, true);
                    child->installEventFilter(this);
                }
            }
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == &view_) return startEditing(*key);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return editNext(*static_cast<QWidget*>(watched), key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return false;
    }

private:
    static constexpr const char* kWatched = "pelomarEditKeys";

    // F2, Return and Enter on the view: outside an edit, since an editor has the keys itself.
    // The Return that ends an edit comes up from the editor after the delegate has taken it,
    // while the editor is still open: it opens nothing.
    bool startEditing(const QKeyEvent& key) {
        if (key.modifiers() & ~Qt::KeypadModifier) return false;
        if (const QWidget* focus = QApplication::focusWidget(); focus && focus != &view_ && view_.isAncestorOf(focus))
            return false;
        const bool start = key.key() == Qt::Key_F2 || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
        if (!start) return false;
        const QModelIndex current = view_.currentIndex();
        if (!current.isValid() || !(current.flags() & Qt::ItemIsEditable)) return false;
        // The public edit ignores the view's triggers: a view that opens its cells itself on
        // a double-click still opens them from the keyboard.
        view_.edit(current);
        return true;
    }

    // Tab in an editor: the edit is committed and the next editable cell of the row, in screen
    // order, opens. Without one the view does what it always does.
    bool editNext(QWidget& editor, bool forward) {
        const QModelIndex current = view_.currentIndex();
        QHeaderView* header = columnsOf(view_);
        QAbstractItemDelegate* delegate = view_.itemDelegateForIndex(current);
        if (!current.isValid() || !header || !delegate) return false;
        for (int visual = header->visualIndex(current.column()) + (forward ? 1 : -1);
             visual >= 0 && visual < header->count(); visual += forward ? 1 : -1) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column)) continue;
            const QModelIndex next = current.siblingAtColumn(column);
            if (!(next.flags() & Qt::ItemIsEditable)) continue;
            emit delegate->commitData(&editor);
            emit delegate->closeEditor(&editor, QAbstractItemDelegate::NoHint);
            view_.setCurrentIndex(next);
            view_.edit(next);
            return true;
        }
        return false;
    }

    QAbstractItemView& view_;
    QWidget* const viewport_;
};

}  // namespace

void useEditKeys(QAbstractItemView& view) { new EditKeys(view); }

}  // namespace pelomar
