#pragma once

#include <string_view>

#include "shell/monitoring/DrawList.h"

namespace pelomar {

// What a point card shows, already formatted by the caller.
struct PointCellTexts {
    std::string_view title;
    std::string_view xPos, yPos, zPos;
    std::string_view xRot, yRot, zRot;
    std::string_view posLabel, rotLabel;
};

// What a coordinate card shows; the plain coordinate card leaves out the rotation.
struct CoordinateCellTexts {
    std::string_view title;
    std::string_view xPos, yPos, zPos;
    std::string_view xRot, yRot, zRot;
    double zoneColorIndex = 0;
    std::string_view zoneLabel;
};

struct ZoneColors {
    PaletteColor swatch;
    PaletteColor label;
    friend bool operator==(const ZoneColors&, const ZoneColors&) = default;
};

// The drawing palette of the monitoring cards and the cards themselves. Each colour is made
// once and the same object is handed out afterwards. The card operations append the card's
// steps to a list in drawing order; only the frame's origin is used, a card always has its
// fixed size.
class PelomarUI {
public:
    PelomarUI() = delete;

    static const PaletteColor& selected();
    static const PaletteColor& selectedFill();
    static const PaletteColor& unselected();
    static const PaletteColor& unselectedFill();
    static const PaletteColor& titleColor();
    static const PaletteColor& titleSelectedColor();
    static const PaletteColor& valuesColor();
    static const PaletteColor& valuesTitleColor();
    static const PaletteColor& zoneNone();
    static const PaletteColor& zoneRed();
    static const PaletteColor& zoneOrange();
    static const PaletteColor& zoneYellow();
    static const PaletteColor& zoneLime();
    static const PaletteColor& zoneGreen();
    static const PaletteColor& zoneTurquoise();
    static const PaletteColor& zoneLightBlue();
    static const PaletteColor& zoneDarkBlue();
    static const PaletteColor& zonePurple();
    static const PaletteColor& zonePink();
    static const PaletteColor& zoneNoneText();
    static const PaletteColor& zoneColorText();

    // Exact comparison with 0 to 9; anything else (10, 2.5, -1, not-a-number) is pink.
    static ZoneColors zoneColors(double zoneColorIndex);

    static void drawPointCell(DrawList& list, const RectF& frame, const PointCellTexts& texts);
    static void drawPointCellSelected(DrawList& list, const RectF& frame, const PointCellTexts& texts);
    static void drawCoordinateFullCell(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts);
    static void drawCoordinateFullCellSelected(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts);
    static void drawCoordinateCell(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts);
    static void drawCoordinateCellSelected(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts);
};

}  // namespace pelomar
