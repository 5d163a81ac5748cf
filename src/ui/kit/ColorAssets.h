#pragma once

#include <QColor>

namespace pelomar {

struct NamedColor;

// The value of a named colour for the palette now in use (its dark variant when the window
// background is dark).
QColor assetColor(const NamedColor& color);

}  // namespace pelomar
