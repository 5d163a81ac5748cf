#pragma once

#include <array>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPalette>

#include "shell/monitoring/DrawList.h"

class QPainter;

namespace pelomar {

// Paints a list of drawing steps with a QPainter. Keeps its fonts and their metrics for its
// whole life; make one per view and reuse it. Sizes are in device-independent pixels, one
// pixel per unit of the layout. Main thread only.
class DrawListPainter {
public:
    DrawListPainter();

    // System colours are taken from `palette`; catalogue colours follow the application's
    // light or dark appearance.
    void paint(QPainter& painter, const DrawList& list, const QPalette& palette);

private:
    struct Font {
        QFont font;
        QFontMetricsF metrics;
    };
    QColor resolve(const PaletteColor& color, const QPalette& palette);
    void paintText(QPainter& painter, const DrawPrimitive& text, const QColor& color);

    std::array<Font, 4> fonts_;  // by TextFont
    std::vector<std::pair<const NamedColor*, QColor>> catalogue_;  // resolved for the current paint
};

}  // namespace pelomar
