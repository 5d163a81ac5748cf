#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

namespace pelomar::test {

// A double-click on a cell as the platform delivers it: press, release, press, double-click,
// release.
inline void doubleClickCell(QAbstractItemView& view, const QModelIndex& index) {
    QApplication::setActiveWindow(view.window());
    view.scrollTo(index);
    QWidget* viewport = view.viewport();
    const QPointF at = QRectF(view.visualRect(index)).center();
    for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        QMouseEvent event(kind, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          kind == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// An operator's edit of one cell: a double-click, the text typed key by key into whatever then
// has the focus, and Return. False when no field took the focus.
inline bool typeIntoCell(QAbstractItemView& view, const QModelIndex& index, const QString& typed) {
    doubleClickCell(view, index);
    QWidget* field = QApplication::focusWidget();
    if (!field || field == &view) return false;
    for (const QChar character : typed) {
        for (QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(kind, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(field, &key);
        }
    }
    for (QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // To the focus as it is now: a key event that the field ignores goes on to its parents.
        QKeyEvent key(kind, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : field, &key);
    }
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return true;
}

}  // namespace pelomar::test
