/*
 * Draws one flat button of fixed width from an indicator record. apply copies the record into
 * public fields, and applyTint turns the three flags into a named colour and a style sheet. A
 * palette change runs applyTint again from those fields, so the tint follows the appearance
 * without a new record.
 */
#include "ui/main_window/IndicatorButton.h"

#include <QEvent>

#include "shell/main_window/StatusLine.h"
#include "shell/ports/NamedColors.h"
#include "ui/kit/ColorAssets.h"

namespace pelomar {

IndicatorButton::IndicatorButton(QWidget* parent) : IndicatorButton(QString(), parent) {}

IndicatorButton::IndicatorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFixedWidth(kWidth);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(15);
    setFont(bold);
}

void IndicatorButton::apply(const Indicator& indicator) {
    setText(QString::fromStdString(indicator.title));
    tag = indicator.tag;
    started = indicator.started;
    active = indicator.active;
    interfaceMissing = indicator.interfaceMissing;
    applyTint();
}

void IndicatorButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyTint();
}

void IndicatorButton::applyTint() {
    const QColor tint = assetColor(indicatorColor(Indicator{.started = started, .active = active, .interfaceMissing = interfaceMissing}));
    // A style sheet changes the palette in turn: only a new tint is set.
    if (tint == tint_) return;
    // Stored before the style sheet is set: the palette change that follows comes back into
    // applyTint and has to find the tint equal.
    tint_ = tint;
    setStyleSheet(QString("QPushButton { color: white; background-color: %1; border: none; border-radius: 4px; "
                          "padding: 2px; }")
                      .arg(tint.name()));
}

}  // namespace pelomar
