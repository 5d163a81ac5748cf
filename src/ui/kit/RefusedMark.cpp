/*
 * Colours a widget's text red and records the state in a dynamic property.
 */
#include "ui/kit/RefusedMark.h"

#include <QColor>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace pelomar {

void markRefused(QWidget& widget, bool refused) {
    widget.setProperty("refused", refused);
    // Starting from the parent's palette is what removes an earlier red; colours set on the widget
    // itself are lost as well.
    QPalette colours = widget.parentWidget() ? widget.parentWidget()->palette() : QPalette();
    if (refused) {
        colours.setColor(QPalette::WindowText, QColor(Qt::red));
        colours.setColor(QPalette::Text, QColor(Qt::red));
    }
    widget.setPalette(colours);
}

bool isMarkedRefused(const QWidget& widget) { return widget.property("refused").toBool(); }

}  // namespace pelomar
