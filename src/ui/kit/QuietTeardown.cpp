#include "ui/kit/QuietTeardown.h"

#include <vector>

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QWidget>

namespace pelomar {

void quietBeforeTeardown(QWidget& window) {
    QObject::disconnect(QCoreApplication::instance(), nullptr, &window, nullptr);
    const QList<QObject*> inside = window.findChildren<QObject*>();
    for (QObject* child : inside) QObject::disconnect(child, nullptr, &window, nullptr);
    // A page's field reaches its page's handlers, and a cell editor commits through its
    // delegate: all of them are held back while the focus leaves.
    std::vector<QSignalBlocker> quiet;
    quiet.reserve(static_cast<std::size_t>(inside.size()));
    for (QObject* child : inside) quiet.emplace_back(child);
    if (QWidget* focus = window.focusWidget()) focus->clearFocus();
}

}  // namespace pelomar
