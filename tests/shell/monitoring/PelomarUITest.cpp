/*
 * Checks card drawing in two layers: which colours the palette and a zone index give, and which
 * primitives a card puts into a DrawList. The card tests build the expected sequence from DrawStep
 * records, with value, caption and title filling in the text ones, and expectSteps compares it
 * with the list place by place, so drawing order counts as much as geometry. Colours stay out of
 * expectSteps and are read from the list by separate assertions. The card tests share one frame
 * and two sets of texts, so their coordinates can be compared with each other.
 */
#include "shell/monitoring/PelomarUI.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/ports/NamedColors.h"

namespace pelomar {
namespace {

using PrimitiveKind = DrawPrimitive::Kind;

// Stores the address of the catalogue entry, so namedColor has to return a reference that outlives
// the PaletteColor. The system colour is set to clear beside a named entry, while systemPalette
// does the reverse and leaves the pointer null.
PaletteColor named(std::string_view name) { return PaletteColor{&namedColor(name), SystemColor::clear}; }
PaletteColor systemPalette(SystemColor color) { return PaletteColor{nullptr, color}; }

TEST(PelomarUI, PaletteMembersAreTheCatalogueAndSystemColoursNamedForThem) {
    // The actual colour is held by reference and the expected one by value, because the expected
    // ones are built on the spot by the two helpers.
    struct Case { const char* member; const PaletteColor& actual; PaletteColor expected; };
    const Case cases[] = {
        {"selected", PelomarUI::selected(), systemPalette(SystemColor::accent)},
        {"selectedFill", PelomarUI::selectedFill(), systemPalette(SystemColor::accent)},
        {"unselected", PelomarUI::unselected(), named("PMGridItem")},
        {"unselectedFill", PelomarUI::unselectedFill(), named("PMGridItemHeader")},
        {"titleColor", PelomarUI::titleColor(), systemPalette(SystemColor::secondaryLabel)},
        {"titleSelectedColor", PelomarUI::titleSelectedColor(), systemPalette(SystemColor::selectedText)},
        {"valuesColor", PelomarUI::valuesColor(), systemPalette(SystemColor::label)},
        {"valuesTitleColor", PelomarUI::valuesTitleColor(), systemPalette(SystemColor::secondaryLabel)},
        {"zoneNone", PelomarUI::zoneNone(), named("PMGridItemHeader")},
        {"zoneRed", PelomarUI::zoneRed(), named("PMZoneRed")},
        {"zoneOrange", PelomarUI::zoneOrange(), named("PMZoneOrange")},
        {"zoneYellow", PelomarUI::zoneYellow(), named("PMZoneYellow")},
        {"zoneLime", PelomarUI::zoneLime(), named("PMZoneLime")},
        {"zoneGreen", PelomarUI::zoneGreen(), named("PMZoneGreen")},
        {"zoneTurquoise", PelomarUI::zoneTurquoise(), named("PMZoneTurquoise")},
        {"zoneLightBlue", PelomarUI::zoneLightBlue(), named("PMZoneLightBlue")},
        {"zoneDarkBlue", PelomarUI::zoneDarkBlue(), named("PMZoneDarkBlue")},
        {"zonePurple", PelomarUI::zonePurple(), named("PMZonePurple")},
        {"zonePink", PelomarUI::zonePink(), named("PMZonePink")},
        {"zoneNoneText", PelomarUI::zoneNoneText(), systemPalette(SystemColor::secondaryLabel)},
        {"zoneColorText", PelomarUI::zoneColorText(), systemPalette(SystemColor::white)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Compares addresses, not values: two equal but separate colours would fail here. Code may
// therefore keep references to these members, and the no-zone swatch stays tied to the header
// fill.
TEST(PelomarUI, MembersAreMadeOnceAndZoneNoneIsTheHeaderFillObject) {
    EXPECT_EQ(&PelomarUI::zoneNone(), &PelomarUI::unselectedFill());
    EXPECT_EQ(&PelomarUI::zoneRed(), &PelomarUI::zoneRed());
    EXPECT_EQ(&PelomarUI::titleColor(), &PelomarUI::titleColor());
}

// The index is a double and must equal a whole number from 0 to 9 to get its own colour; nothing
// is rounded, so 2.5 gives neither orange nor yellow. Negative zero compares equal to zero and
// takes the no-zone pair. NaN equals no number, so it ends in the pink fallback with -1, 11 and
// infinity. Index 10 is pink too, which makes it indistinguishable from the fallback.
TEST(PelomarUI, ZoneColourRuleComparesExactlyAndFallsBackToPink) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double index; const PaletteColor& swatch; const PaletteColor& label; };
    const Case cases[] = {
        {0.0, PelomarUI::zoneNone(), PelomarUI::zoneNoneText()},
        {-0.0, PelomarUI::zoneNone(), PelomarUI::zoneNoneText()},
        {1, PelomarUI::zoneRed(), PelomarUI::zoneColorText()},
        {2, PelomarUI::zoneOrange(), PelomarUI::zoneColorText()},
        {3, PelomarUI::zoneYellow(), PelomarUI::zoneColorText()},
        {4, PelomarUI::zoneLime(), PelomarUI::zoneColorText()},
        {5, PelomarUI::zoneGreen(), PelomarUI::zoneColorText()},
        {6, PelomarUI::zoneTurquoise(), PelomarUI::zoneColorText()},
        {7, PelomarUI::zoneLightBlue(), PelomarUI::zoneColorText()},
        {8, PelomarUI::zoneDarkBlue(), PelomarUI::zoneColorText()},
        {9, PelomarUI::zonePurple(), PelomarUI::zoneColorText()},
        {10, PelomarUI::zonePink(), PelomarUI::zoneColorText()},
        {11, PelomarUI::zonePink(), PelomarUI::zoneColorText()},
        {-1, PelomarUI::zonePink(), PelomarUI::zoneColorText()},
        {2.5, PelomarUI::zonePink(), PelomarUI::zoneColorText()},
        {nan, PelomarUI::zonePink(), PelomarUI::zoneColorText()},
        {std::numeric_limits<double>::infinity(), PelomarUI::zonePink(), PelomarUI::zoneColorText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        EXPECT_EQ(PelomarUI::zoneColors(c.index), (ZoneColors{c.swatch, c.label}));
    }
}

// One expected step of a card: what is drawn, where, and with which text (for texts).
struct DrawStep {
    PrimitiveKind kind;
    RectF rect;
    // Compared for strokes and fills alone; zero means that no corner is rounded.
    std::uint8_t corners = 0;
    // This and the two fields below are compared for text steps alone, so shape steps can leave
    // them at their defaults.
    std::string text = {};
    TextFont font = TextFont::value;
    double nudge = 0;
};

// Checks kind and rectangle for every step, then the fields that matter for its kind. Text must
// also have a text box and be centred, which DrawStep does not spell out because it holds for all
// expected texts.
void expectSteps(const DrawList& list, const std::vector<DrawStep>& steps) {
    // A differing count ends the helper here, before the loop could index past the end of the
    // shorter list.
    ASSERT_EQ(list.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Counts from 1, so "step 3" in a failure message is list[2].
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_EQ(list[i].kind, steps[i].kind);
        EXPECT_EQ(list[i].rect, steps[i].rect);
        if (steps[i].kind == PrimitiveKind::text) {
            EXPECT_EQ(list[i].text, steps[i].text);
            EXPECT_EQ(list[i].font, steps[i].font);
            EXPECT_EQ(list[i].nudge, steps[i].nudge);
            EXPECT_TRUE(list[i].textBox);
            EXPECT_EQ(list[i].align, TextAlign::center);
        } else {
            EXPECT_EQ(list[i].roundedCorners, steps[i].corners);
        }
    }
}

// A value row is 23 high, so the three rows of a column start at 59, 82 and 105 and end at 128,
// the bottom edge of the body. The width of 89 leaves 5 on both sides of a 99 wide column: 16 to
// 105 within 11 to 110.
DrawStep value(double x, double y, std::string text) {
    return {PrimitiveKind::text, {x, y, 89, 23}, 0, std::move(text), TextFont::value, -0.5};
}
// A caption is 18 high: starting at 41, it ends at 59, where the first value row begins. It shares
// the nudge of -0.5 with the values, while titles have none.
DrawStep caption(double x, double y, std::string text) {
    return {PrimitiveKind::text, {x, y, 89, 18}, 0, std::move(text), TextFont::caption, -0.5};
}
// The width is a parameter because titles follow the card: 190 inside the 198 wide strip, 91
// inside the 99 wide one, which leaves 4 on both sides.
DrawStep title(double x, double y, double w, std::string text) {
    return {PrimitiveKind::text, {x, y, w, 19}, 0, std::move(text), TextFont::title, 0};
}

// Corner flags are combined bit by bit. The header strip carries the top pair, and the lowest part
// of a card the bottom pair.
constexpr std::uint8_t kTop = corner::topLeft | corner::topRight;
constexpr std::uint8_t kBottom = corner::bottomLeft | corner::bottomRight;

// The digits show where each text lands: 1 to 3 run down the left column and 4 to 6 down the right
// one. The last two texts are the column captions.
const PointCellTexts kPoint{"Tracker 1", "1", "2", "3", "4", "5", "6", "Position (m)", "Rotation"};
// The number 3 is the zone colour index, which gives yellow, and the last text goes into the strip
// below the body. There are no captions here; the coordinate cards are expected to supply
// "Position" and "Rotation" themselves.
const CoordinateCellTexts kCoordinate{"Actor", "1", "2", "3", "4", "5", "6", 3, "Stage left"};

// The frame is 10 by 10: only its origin counts, the card keeps its size.
constexpr RectF kFrame{10, 20, 10, 10};

// The body comes first, right column before left and bottom row before top, and the header last.
// With no strip below it, the body rounds its own outer bottom corners, one on each column.
TEST(PelomarUI, PointCellStepsInDrawingOrder) {
    DrawList list;
    PelomarUI::drawPointCell(list, kFrame, kPoint);
    expectSteps(list, {
                          {PrimitiveKind::stroke, {110, 40, 99, 88}, corner::bottomRight},
                          {PrimitiveKind::stroke, {11, 40, 99, 88}, corner::bottomLeft},
                          value(115, 105, "6"),
                          value(115, 82, "5"),
                          value(115, 59, "4"),
                          value(16, 105, "3"),
                          value(16, 82, "2"),
                          value(16, 59, "1"),
                          caption(115, 41, "Rotation"),
                          caption(16, 41, "Position (m)"),
                          {PrimitiveKind::fill, {11, 21, 198, 19}, kTop},
                          {PrimitiveKind::stroke, {11, 21, 198, 19}, kTop},
                          title(15, 21, 190, "Tracker 1"),
                      });
}

// The zone strip starts at 128, where the body ends, and takes over the rounded bottom corners, so
// both body strokes are square. It is drawn before the values.
TEST(PelomarUI, FullCoordinateCellStepsInDrawingOrder) {
    DrawList list;
    PelomarUI::drawCoordinateFullCell(list, kFrame, kCoordinate);
    expectSteps(list, {
                          {PrimitiveKind::stroke, {110, 40, 99, 88}},
                          {PrimitiveKind::stroke, {11, 40, 99, 88}},
                          {PrimitiveKind::fill, {11, 128, 198, 19}, kBottom},
                          {PrimitiveKind::stroke, {11, 128, 198, 19}, kBottom},
                          title(15, 128, 190, "Stage left"),
                          value(115, 105, "6"),
                          value(115, 82, "5"),
                          value(115, 59, "4"),
                          value(16, 105, "3"),
                          value(16, 82, "2"),
                          value(16, 59, "1"),
                          caption(115, 41, "Rotation"),
                          caption(16, 41, "Position"),
                          {PrimitiveKind::fill, {11, 21, 198, 19}, kTop},
                          {PrimitiveKind::stroke, {11, 21, 198, 19}, kTop},
                          title(15, 21, 190, "Actor"),
                      });
    // Place 2 is the fill of the zone strip and place 4 its text; zone index 3 selects both
    // colours.
    EXPECT_EQ(list[2].color, PelomarUI::zoneYellow());
    EXPECT_EQ(list[4].color, PelomarUI::zoneColorText());
}

// The narrow card keeps the left column alone, so values 4 to 6 and the "Rotation" caption must
// not appear although the texts contain them.
TEST(PelomarUI, CoordinateCellStepsInDrawingOrder) {
    DrawList list;
    CoordinateCellTexts texts = kCoordinate;
    // Index 0 replaces the shared 3 to cover the no-zone colours, which the full card test does
    // not reach.
    texts.zoneColorIndex = 0;
    PelomarUI::drawCoordinateCell(list, kFrame, texts);
    expectSteps(list, {
                          {PrimitiveKind::stroke, {11, 40, 99, 88}},
                          {PrimitiveKind::fill, {11, 128, 99, 19}, kBottom},
                          {PrimitiveKind::stroke, {11, 128, 99, 19}, kBottom},
                          title(15, 128, 91, "Stage left"),
                          value(16, 105, "3"),
                          value(16, 82, "2"),
                          value(16, 59, "1"),
                          caption(16, 41, "Position"),
                          {PrimitiveKind::fill, {11, 21, 99, 19}, kTop},
                          {PrimitiveKind::stroke, {11, 21, 99, 19}, kTop},
                          title(15, 21, 91, "Actor"),
                      });
    EXPECT_EQ(list[1].color, PelomarUI::zoneNone());
    EXPECT_EQ(list[3].color, PelomarUI::zoneNoneText());
}

// Outline, header fill and title colour are the only differences between the two forms.
TEST(PelomarUI, SelectedFormDiffersOnlyInTheRoleColours) {
    using Draw = void (*)(DrawList&, const RectF&, const CoordinateCellTexts&);
    using DrawPoint = void (*)(DrawList&, const RectF&, const PointCellTexts&);
    // Holds both forms of one card, drawn from the same frame and texts, so that their places
    // correspond.
    struct Pair { const char* name; DrawList plain; DrawList selected; };
    std::vector<Pair> pairs;
    // Generic because the point and coordinate cards take different text types.
    const auto add = [&](const char* name, auto plain, auto selected, const auto& texts) {
        Pair pair{name, {}, {}};
        plain(pair.plain, kFrame, texts);
        selected(pair.selected, kFrame, texts);
        pairs.push_back(std::move(pair));
    };
    add("point", DrawPoint{PelomarUI::drawPointCell}, DrawPoint{PelomarUI::drawPointCellSelected}, kPoint);
    add("full", Draw{PelomarUI::drawCoordinateFullCell}, Draw{PelomarUI::drawCoordinateFullCellSelected}, kCoordinate);
    add("coordinate", Draw{PelomarUI::drawCoordinateCell}, Draw{PelomarUI::drawCoordinateCellSelected}, kCoordinate);

    for (Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        ASSERT_EQ(pair.plain.size(), pair.selected.size());
        for (std::size_t i = 0; i < pair.plain.size(); ++i) {
            // A copy, recoloured below to what the selected form should look like. Comparing the
            // whole primitive afterwards also catches a difference in geometry, text or any other
            // compared field.
            DrawPrimitive plain = pair.plain[i];
            const DrawPrimitive& selected = pair.selected[i];
            // The top corners tell the header fill from the zone strip fill, which has the bottom
            // pair and must keep its colour.
            const bool isHeaderFill = plain.kind == PrimitiveKind::fill && plain.roundedCorners == kTop;
            // The zone strip text uses the title font as well, so the position decides: the header
            // title lies at 21, one below the frame's origin, and the strip text at 128.
            const bool isTitle =
                plain.kind == PrimitiveKind::text && plain.font == TextFont::title && plain.rect.y == kFrame.y + 1;
            if (isHeaderFill) {
                EXPECT_EQ(plain.color, PelomarUI::unselectedFill());
                plain.color = PelomarUI::selectedFill();
            } else if (isTitle) {
                EXPECT_EQ(plain.color, PelomarUI::titleColor());
                plain.color = PelomarUI::titleSelectedColor();
            } else if (plain.kind == PrimitiveKind::stroke) {
                EXPECT_EQ(plain.color, PelomarUI::unselected());
                plain.color = PelomarUI::selected();
            }
            // Values, captions and the zone strip's fill and text arrive here unchanged, so they
            // must be equal in both forms.
            EXPECT_EQ(plain, selected) << "step " << i + 1;
        }
    }
}

// Drawing the selected form is enough, since the test above requires values and captions to be
// identical in the plain one. Titles are passed over because their colour depends on the form.
TEST(PelomarUI, ValuesAndCaptionsUseTheirColoursInBothForms) {
    DrawList list;
    PelomarUI::drawPointCellSelected(list, kFrame, kPoint);
    for (const DrawPrimitive& p : list) {
        if (p.kind != PrimitiveKind::text) continue;
        if (p.font == TextFont::value) {
            EXPECT_EQ(p.color, PelomarUI::valuesColor());
        } else if (p.font == TextFont::caption) {
            EXPECT_EQ(p.color, PelomarUI::valuesTitleColor());
        }
    }
}

}  // namespace
}  // namespace pelomar
