/*
 * Picks the light or dark value of a named colour; a palette window background of lightness 128 or
 * more counts as light.
 */
#include "ui/kit/ColorAssets.h"

#include <QApplication>
#include <QPalette>

#include "shell/ports/NamedColors.h"

namespace pelomar {

QColor assetColor(const NamedColor& color) {
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    const ColorValue& value = dark ? color.dark : color.light;
    return QColor(value.red, value.green, value.blue, value.alpha);
}

}  // namespace pelomar
