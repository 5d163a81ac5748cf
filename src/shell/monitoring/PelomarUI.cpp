/*
 * Builds the draw lists for the cells that show points and coordinates, and holds the colours they
 * use. Each public draw function picks the plain or the selected set of role colours and passes it
 * to one shared layout function, which appends strokes, fills and texts at fixed offsets from the
 * frame's origin. The y axis runs downwards, from header to captions, values and, for coordinates,
 * the zone strip. Entries are appended in the order they are meant to be painted.
 */
#include "shell/monitoring/PelomarUI.h"

#include "shell/ports/NamedColors.h"

namespace pelomar {

namespace {

PaletteColor systemColor(SystemColor system) { return PaletteColor{nullptr, system}; }
// Keeps the address of the named colour, so what is passed in must outlive the PaletteColor made
// from it.
PaletteColor catalogueColor(const NamedColor& named) { return PaletteColor{&named, SystemColor::clear}; }

// Holds references only, which works because the PelomarUI colour functions return objects that
// last until the program ends.
struct RoleColors {
    const PaletteColor& outline;
    const PaletteColor& headerFill;
    const PaletteColor& title;
};

RoleColors unselectedRoles() {
    return {PelomarUI::unselected(), PelomarUI::unselectedFill(), PelomarUI::titleColor()};
}
RoleColors selectedRoles() {
    return {PelomarUI::selected(), PelomarUI::selectedFill(), PelomarUI::titleSelectedColor()};
}

// Columns start at x + 1 and x + 100, so two of 99 fill the 198 of the wide header, up to x + 199.
// The text offsets 6 and 105 are likewise 99 apart. The header's 19 run from y + 1 to y + 20,
// where the columns begin.
constexpr double kColumnWidth = 99;
constexpr double kTwoColumnWidth = 198;
constexpr double kHeaderHeight = 19;
constexpr double kPositionX = 6;
constexpr double kRotationX = 105;

void shape(DrawList& list, DrawPrimitive::Kind kind, const RectF& rect, const PaletteColor& color,
           std::uint8_t corners) {
    DrawPrimitive& p = list.emplace_back();
    p.kind = kind;
    p.rect = rect;
    p.color = color;
    p.roundedCorners = corners;
}

void filledShape(DrawList& list, const RectF& rect, const PaletteColor& fill, const PaletteColor& outline,
                 std::uint8_t corners) {
    // The fill goes in ahead of the stroke, so that it does not cover the outline.
    shape(list, DrawPrimitive::Kind::fill, rect, fill, corners);
    shape(list, DrawPrimitive::Kind::stroke, rect, outline, corners);
}

void textBox(DrawList& list, std::string_view text, const RectF& rect, TextFont font, const PaletteColor& color,
             double nudge) {
    DrawPrimitive& p = list.emplace_back();
    p.kind = DrawPrimitive::Kind::text;
    p.rect = rect;
    p.color = color;
    p.font = font;
    p.nudge = nudge;
    p.text.assign(text);
}

void value(DrawList& list, std::string_view text, double x, double y) {
    // At 89 wide the text keeps 5 clear on both sides of its column: for the first one it runs
    // from x + 6 to x + 95 within x + 1 to x + 100.
    textBox(list, text, {x, y, 89, 23}, TextFont::value, PelomarUI::valuesColor(), -0.5);
}
void caption(DrawList& list, std::string_view text, double x, double y) {
    textBox(list, text, {x, y, 89, 18}, TextFont::caption, PelomarUI::valuesTitleColor(), -0.5);
}

// The three value rows of one column, bottom to top as the cards draw them.
void valueColumn(DrawList& list, double x, double y, std::string_view first, std::string_view second,
                 std::string_view third) {
    // Rows are 23 high and 23 apart, at 39, 62 and 85, so the third ends at y + 108 with the
    // column's outline. The caption above takes 21 to 39. A change to one offset or height has to
    // be carried through the others.
    value(list, third, x, y + 85);
    value(list, second, x, y + 62);
    value(list, first, x, y + 39);
}

void header(DrawList& list, const RectF& frame, double width, std::string_view title, const RoleColors& roles) {
    filledShape(list, {frame.x + 1, frame.y + 1, width, kHeaderHeight}, roles.headerFill, roles.outline,
                corner::topLeft | corner::topRight);
    // The title is set in by 4 on each side: with a width of 198 it runs from x + 5 to x + 195
    // inside a box from x + 1 to x + 199.
    textBox(list, title, {frame.x + 5, frame.y + 1, width - 8, kHeaderHeight}, TextFont::title, roles.title, 0);
}

void zoneStrip(DrawList& list, const RectF& frame, double width, const CoordinateCellTexts& texts,
               const RoleColors& roles) {
    // The fill and label colours follow the zone index alone; the role colours reach only the
    // outline, so a selected cell still shows its zone.
    const ZoneColors colors = PelomarUI::zoneColors(texts.zoneColorIndex);
    filledShape(list, {frame.x + 1, frame.y + 108, width, kHeaderHeight}, colors.swatch, roles.outline,
                corner::bottomLeft | corner::bottomRight);
    textBox(list, texts.zoneLabel, {frame.x + 5, frame.y + 108, width - 8, kHeaderHeight}, TextFont::title,
            colors.label, 0);
}

void pointCell(DrawList& list, const RectF& frame, const PointCellTexts& t, const RoleColors& roles) {
    const double x = frame.x, y = frame.y;
    // With no zone strip below, the two columns form the bottom of the card, and each rounds its
    // outer corner. They end at y + 20 + 88 = y + 108.
    shape(list, DrawPrimitive::Kind::stroke, {x + 100, y + 20, kColumnWidth, 88}, roles.outline, corner::bottomRight);
    shape(list, DrawPrimitive::Kind::stroke, {x + 1, y + 20, kColumnWidth, 88}, roles.outline, corner::bottomLeft);
    valueColumn(list, x + kRotationX, y, t.xRot, t.yRot, t.zRot);
    valueColumn(list, x + kPositionX, y, t.xPos, t.yPos, t.zPos);
    caption(list, t.rotLabel, x + kRotationX, y + 21);
    caption(list, t.posLabel, x + kPositionX, y + 21);
    // The header comes last, so its outline lies over the column strokes that share the edge at y
    // + 20.
    header(list, frame, kTwoColumnWidth, t.title, roles);
}

void coordinateFullCell(DrawList& list, const RectF& frame, const CoordinateCellTexts& t, const RoleColors& roles) {
    const double x = frame.x, y = frame.y;
    // The corners stay square here because the zone strip continues the card from y + 108 and
    // carries the rounded ones.
    shape(list, DrawPrimitive::Kind::stroke, {x + 100, y + 20, kColumnWidth, 88}, roles.outline, 0);
    shape(list, DrawPrimitive::Kind::stroke, {x + 1, y + 20, kColumnWidth, 88}, roles.outline, 0);
    zoneStrip(list, frame, kTwoColumnWidth, t, roles);
    valueColumn(list, x + kRotationX, y, t.xRot, t.yRot, t.zRot);
    valueColumn(list, x + kPositionX, y, t.xPos, t.yPos, t.zPos);
    caption(list, "Rotation", x + kRotationX, y + 21);
    caption(list, "Position", x + kPositionX, y + 21);
    header(list, frame, kTwoColumnWidth, t.title, roles);
}

// The narrow form has one column, so header and strip take the single column width and the
// rotation texts in t are not used.
void coordinateCell(DrawList& list, const RectF& frame, const CoordinateCellTexts& t, const RoleColors& roles) {
    const double x = frame.x, y = frame.y;
    shape(list, DrawPrimitive::Kind::stroke, {x + 1, y + 20, kColumnWidth, 88}, roles.outline, 0);
    zoneStrip(list, frame, kColumnWidth, t, roles);
    valueColumn(list, x + kPositionX, y, t.xPos, t.yPos, t.zPos);
    caption(list, "Position", x + kPositionX, y + 21);
    header(list, frame, kColumnWidth, t.title, roles);
}

}  // namespace

// Each colour is built on first use and kept for the rest of the program, so callers may hold on
// to the reference or its address. Outline and fill are separate functions even where they give
// the same colour, so one can change without the other.
const PaletteColor& PelomarUI::selected() { static const PaletteColor c = systemColor(SystemColor::accent); return c; }
const PaletteColor& PelomarUI::selectedFill() { static const PaletteColor c = systemColor(SystemColor::accent); return c; }
const PaletteColor& PelomarUI::unselected() { static const PaletteColor c = catalogueColor(gridItemColor()); return c; }
const PaletteColor& PelomarUI::unselectedFill() { static const PaletteColor c = catalogueColor(gridItemHeaderColor()); return c; }
const PaletteColor& PelomarUI::titleColor() { static const PaletteColor c = systemColor(SystemColor::secondaryLabel); return c; }
const PaletteColor& PelomarUI::titleSelectedColor() { static const PaletteColor c = systemColor(SystemColor::selectedText); return c; }
const PaletteColor& PelomarUI::valuesColor() { static const PaletteColor c = systemColor(SystemColor::label); return c; }
const PaletteColor& PelomarUI::valuesTitleColor() { static const PaletteColor c = systemColor(SystemColor::secondaryLabel); return c; }
// The header colour, not "PMZoneNone": a strip without a zone colour looks like the header.
const PaletteColor& PelomarUI::zoneNone() { return unselectedFill(); }
// The namespace has to be written out: inside the class a bare zoneColors would mean the member
// function that takes an index. Entry 0 is not used by these functions, as zoneNone takes the
// header colour.
const PaletteColor& PelomarUI::zoneRed() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[1]); return c; }
const PaletteColor& PelomarUI::zoneOrange() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[2]); return c; }
const PaletteColor& PelomarUI::zoneYellow() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[3]); return c; }
const PaletteColor& PelomarUI::zoneLime() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[4]); return c; }
const PaletteColor& PelomarUI::zoneGreen() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[5]); return c; }
const PaletteColor& PelomarUI::zoneTurquoise() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[6]); return c; }
const PaletteColor& PelomarUI::zoneLightBlue() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[7]); return c; }
const PaletteColor& PelomarUI::zoneDarkBlue() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[8]); return c; }
const PaletteColor& PelomarUI::zonePurple() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[9]); return c; }
const PaletteColor& PelomarUI::zonePink() { static const PaletteColor c = catalogueColor(*pelomar::zoneColors()[10]); return c; }
const PaletteColor& PelomarUI::zoneNoneText() { static const PaletteColor c = systemColor(SystemColor::secondaryLabel); return c; }
const PaletteColor& PelomarUI::zoneColorText() { static const PaletteColor c = systemColor(SystemColor::white); return c; }

// Index 0 gives the header fill with the secondary label colour, 3 gives yellow with white text.
// Whatever equals none of 0 to 9, such as 10, -1 or 2.5, ends up pink with white text.
ZoneColors PelomarUI::zoneColors(double zoneColorIndex) {
    using Member = const PaletteColor& (*)();
    // The position in this table is the zone index, so an entry inserted in the middle would
    // recolour the zones after it. It holds functions, not colours, so only the chosen swatch is
    // fetched.
    static constexpr Member kSwatches[] = {&zoneNone,      &zoneRed,       &zoneOrange,   &zoneYellow, &zoneLime,
                                           &zoneGreen,     &zoneTurquoise, &zoneLightBlue, &zoneDarkBlue, &zonePurple};
    const PaletteColor* swatch = &zonePink();
    for (int i = 0; i < 10; ++i) {
        // Compared as a double without rounding, so a fractional index matches no entry.
        if (zoneColorIndex == i) {
            swatch = &kSwatches[i]();
            break;
        }
    }
    return {*swatch, zoneColorIndex == 0 ? zoneNoneText() : zoneColorText()};
}

// Only the origin of the frame is used; its width and height are neither checked nor scaled to.
// This cell covers x + 1 to x + 199 and y + 1 to y + 108.
void PelomarUI::drawPointCell(DrawList& list, const RectF& frame, const PointCellTexts& texts) {
    pointCell(list, frame, texts, unselectedRoles());
}
// The same layout with other role colours, so a cell keeps its size and place when it is selected.
void PelomarUI::drawPointCellSelected(DrawList& list, const RectF& frame, const PointCellTexts& texts) {
    pointCell(list, frame, texts, selectedRoles());
}
// Reaches down to y + 127, 19 further than the point cell, because of the zone strip.
void PelomarUI::drawCoordinateFullCell(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts) {
    coordinateFullCell(list, frame, texts, unselectedRoles());
}
void PelomarUI::drawCoordinateFullCellSelected(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts) {
    coordinateFullCell(list, frame, texts, selectedRoles());
}
// As tall as the full cell but only one column wide, ending at x + 100.
void PelomarUI::drawCoordinateCell(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts) {
    coordinateCell(list, frame, texts, unselectedRoles());
}
void PelomarUI::drawCoordinateCellSelected(DrawList& list, const RectF& frame, const CoordinateCellTexts& texts) {
    coordinateCell(list, frame, texts, selectedRoles());
}

}  // namespace pelomar
