#pragma once

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>
#include <QStaticText>

#include "shell/monitoring/DrawList.h"

class QPainter;

namespace pelomar {

// Paints a list of drawing steps with a QPainter. Keeps its fonts, their metrics and the laid
// out texts it drew for its whole life (the cards show the same texts tick after tick); make
// one per view and reuse it. Sizes are in device-independent pixels, one
// pixel per unit of the layout. Main thread only.
class DrawListPainter {
public:
    DrawListPainter();

    // System colours are taken from `palette`; catalogue colours follow the application's
    // light or dark appearance. With `visible`, steps wholly above or below that band are
    // skipped: a view in a scroll area paints only what can be seen.
    void paint(QPainter& painter, const DrawList& list, const QPalette& palette,
               std::optional<std::pair<double, double>> visible = std::nullopt);

private:
    struct Font {
        QFont font;
        QFontMetricsF metrics;
    };
    struct LaidOutText {
        QStaticText text;
        double width = 0;
    };
    QColor resolve(const PaletteColor& color, const QPalette& palette);
    void paintText(QPainter& painter, const DrawPrimitive& text, const QColor& color);
    void paintOutline(QPainter& painter, const DrawPrimitive& outline, const QColor& color);
    const LaidOutText& laidOut(TextFont font, const std::string& text);
    const QImage& cornerImage(const QColor& color, std::uint8_t which);

    std::array<Font, 4> fonts_;  // by TextFont
    std::array<std::unordered_map<std::string, LaidOutText>, 4> texts_;  // by TextFont
    std::vector<std::pair<const NamedColor*, QColor>> catalogue_;  // resolved for the current paint
    std::vector<std::pair<std::pair<QRgb, std::uint8_t>, QImage>> corners_;
};

}  // namespace pelomar
