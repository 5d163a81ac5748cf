/*
 * Checks how arrayEditorState turns a Conversion and a list of controller items into what the
 * array editor shows: texts, enabled and hidden flags, pop-up selections and the advisory line.
 * Usability is compared with a hand-written table over combinations of dimensions, linearity, type
 * and output system. The text tests set values on a conversion and read the fields back, also
 * through arrayFieldText, which must agree with the full state. Output points form a 3 x 3 x 3
 * grid indexed in the order X, Z, Y, and the field names and expected values depend on that order.
 */
#include "shell/conversion_editors/ArrayEditorState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "shell/conversion_editors/InputOutputController.h"

namespace pelomar {
namespace {

// The usable controls of each dimensions value, by the names the editor's fields carry.
struct LayoutRow {
    // The key of the row; the three sets hold field names exactly as fieldName spells them, so a
    // misspelt entry would never match.
    Dimensions dimensions;
    std::set<std::string> disabledInputs;  // extents, offsets and offset controllers
    std::set<std::string> corners;         // used points without a 50 level
    std::set<std::string> midpoints;       // used points with one: usable only while not linear
};

// An axis that is not in use stays at its Min level, so one axis has 2 corners and 1 midpoint, and
// two axes have 4 corners and 5 midpoints, the centre included. There is no row for threeXYZ, and
// the test takes a missing row to mean that everything is usable.
const LayoutRow kLayout[] = {
    {Dimensions::oneX,
     {"inputMinZ", "inputMaxZ", "inputMinY", "inputMaxY", "inputZOffset", "inputZOffsetController", "inputYOffset",
      "inputYOffsetController"},
     {"outputMinXMinZMinY", "outputMaxXMinZMinY"},
     {"output50XMinZMinY"}},
    {Dimensions::oneY,
     {"inputMinX", "inputMaxX", "inputMinZ", "inputMaxZ", "inputXOffset", "inputXOffsetController", "inputZOffset",
      "inputZOffsetController"},
     {"outputMinXMinZMinY", "outputMinXMinZMaxY"},
     {"outputMinXMinZ50Y"}},
    {Dimensions::oneZ,
     {"inputMinX", "inputMaxX", "inputMinY", "inputMaxY", "inputXOffset", "inputXOffsetController", "inputYOffset",
      "inputYOffsetController"},
     {"outputMinXMinZMinY", "outputMinXMaxZMinY"},
     {"outputMinX50ZMinY"}},
    {Dimensions::twoXY,
     {"inputMinZ", "inputMaxZ", "inputZOffset", "inputZOffsetController"},
     {"outputMinXMinZMinY", "outputMaxXMinZMinY", "outputMinXMinZMaxY", "outputMaxXMinZMaxY"},
     {"output50XMinZMinY", "outputMinXMinZ50Y", "output50XMinZ50Y", "outputMaxXMinZ50Y", "output50XMinZMaxY"}},
    {Dimensions::twoXZ,
     {"inputMinY", "inputMaxY", "inputYOffset", "inputYOffsetController"},
     {"outputMinXMinZMinY", "outputMaxXMinZMinY", "outputMinXMaxZMinY", "outputMaxXMaxZMinY"},
     {"output50XMinZMinY", "outputMinX50ZMinY", "output50X50ZMinY", "outputMaxX50ZMinY", "output50XMaxZMinY"}},
    {Dimensions::twoYZ,
     {"inputMinX", "inputMaxX", "inputXOffset", "inputXOffsetController"},
     {"outputMinXMinZMinY", "outputMinXMaxZMinY", "outputMinXMinZMaxY", "outputMinXMaxZMaxY"},
     {"outputMinX50ZMinY", "outputMinXMinZ50Y", "outputMinX50Z50Y", "outputMinXMaxZ50Y", "outputMinX50ZMaxY"}},
};

// Indexed by the pop-up's position, so the order has to match ArrayPopup: X, Z, Y, then time. The
// time controller appears in no disabled set and is therefore expected to be enabled for every
// dimensions value.
const char* kPopupNames[] = {"inputXOffsetController", "inputZOffsetController", "inputYOffsetController",
                             "timeController"};

// Identifier 3 occurs twice on purpose, to test which of two equal items a selection lands on.
// Identifier 0 belongs to the "--" entry that stands for no controller.
std::vector<ControllerItem> items() { return {{"--", 0}, {"Fader", 3}, {"Fader", 3}, {"Slider", 7}}; }

TEST(ArrayEditorState, UsableControlsFollowDimensionsLinearTypeAndOutputSystem) {
    for (const Dimensions dimensions : {Dimensions::oneX, Dimensions::oneY, Dimensions::oneZ, Dimensions::twoXY,
                                        Dimensions::twoXZ, Dimensions::twoYZ, Dimensions::threeXYZ}) {
        const auto row = std::find_if(std::begin(kLayout), std::end(kLayout),
                                      [&](const LayoutRow& r) { return r.dimensions == dimensions; });
        // When this is true, row points past the table and must not be dereferenced, so the checks
        // below test three before they read from row.
        const bool three = row == std::end(kLayout);
        for (const bool linear : {false, true}) {
            for (const ConversionType type : {ConversionType::array, ConversionType::arrayIntensity}) {
                for (const OutputSystemType system : {OutputSystemType::sAcn, OutputSystemType::osc}) {
                    SCOPED_TRACE(std::string(title(dimensions)) + (linear ? " linear " : " ") +
                                 std::string(title(type)) + " " + std::to_string(static_cast<int>(system)));
                    // A fresh conversion for each combination, so that no setting carries over
                    // from the one before.
                    Conversion c(false);
                    c.setDimensions(dimensions);
                    c.setLinear(linear);
                    c.setConversionType(type);
                    c.setOutputSystemType(system);
                    const ArrayEditorState state = arrayEditorState(c, items());

                    for (std::size_t i = 0; i < kArrayFieldCount; ++i) {
                        const auto field = static_cast<ArrayField>(i);
                        const std::string name = fieldName(field);
                        bool enabled = true;
                        // outputCorner returns an optional, and the condition asks whether there
                        // is an index, not whether it is nonzero. Point 0 therefore counts as an
                        // output point as well.
                        if (!three && outputCorner(field))
                            enabled = row->corners.contains(name) || (!linear && row->midpoints.contains(name));
                        else if (!three)
                            enabled = !row->disabledInputs.contains(name);
                        // Fields that are neither output points nor listed as disabled inputs,
                        // such as inhibitLevel, are expected to be enabled even in combinations
                        // that hide them.
                        EXPECT_EQ(state.field(field).enabled, enabled) << name;
                    }
                    for (std::size_t p = 0; p < kArrayPopupCount; ++p)
                        EXPECT_EQ(state.popups[p].enabled, three || !row->disabledInputs.contains(kPopupNames[p]))
                            << kPopupNames[p];
                    // With three axes the linear box cannot be used, yet the next check still
                    // expects it to show the stored flag.
                    EXPECT_EQ(state.check(ArrayCheck::linear).enabled, !three);
                    EXPECT_EQ(state.checked[0], linear);

                    const bool intensity = type == ConversionType::arrayIntensity;
                    EXPECT_EQ(state.title, intensity ? "Input / Output Intens Array" : "Input / Output Array");
                    // Hidden depends on the conversion type alone, while enabled was checked above
                    // from the dimensions. The two flags are independent, so a hidden pop-up can
                    // still be enabled.
                    EXPECT_EQ(state.popup(ArrayPopup::timeController).hidden, !intensity);
                    EXPECT_EQ(state.field(ArrayField::inhibitLevel).hidden, !intensity);
                    EXPECT_EQ(state.check(ArrayCheck::integerOutput).hidden, intensity);
                    // sACN output keeps integer output on: the box shows the flag, disabled.
                    EXPECT_EQ(state.check(ArrayCheck::integerOutput).enabled,
                              !intensity && system != OutputSystemType::sAcn);
                    // The second box is integer output. No combination switches it off, so the
                    // default of a new conversion has to show through, even where the box is
                    // hidden or disabled.
                    EXPECT_TRUE(state.checked[1]);
                }
            }
        }
    }
}

TEST(ArrayEditorState, TextsAdvisoryAndControllerSelections) {
    Conversion c(false);
    // Arguments are the X, Z and Y levels, with 0 for Min, 1 for 50 % and 2 for Max. With integer
    // output on, the fraction is cut off and not rounded, so 255.9 shows as 255.
    c.setOutputCorner(Conversion::cornerIndex(0, 0, 0), 255.9);
    // Cutting off the fraction leaves a negative zero, which has to appear as "0" and not as "-0".
    c.setOutputCorner(Conversion::cornerIndex(2, 2, 2), -0.5);
    c.setOutputCorner(Conversion::cornerIndex(1, 0, 0), std::numeric_limits<double>::quiet_NaN());
    c.setOutputCorner(Conversion::cornerIndex(2, 0, 0), std::numeric_limits<double>::infinity());
    // Finite, but far beyond the range of any integer type, and converting such a double to an
    // integer is undefined in C++. It has to take the same path as nan and inf.
    c.setOutputCorner(Conversion::cornerIndex(0, 1, 0), 1e300);
    c.setInputMinX(12.3456);
    c.setInputXOffsetController(3);
    c.setTimeController(99);  // no variable has it
    // The selections are listed as X, Z, Y, time. X holds 3 and picks item 1, Z is left unset and
    // picks item 0, Y holds 7 and picks item 3, and time holds the unknown 99 and falls back to
    // item 0.
    c.setInputYOffsetController(7);

    ArrayEditorState state = arrayEditorState(c, items());
    EXPECT_EQ(state.advisory, "Output: Positive whole number values (0-65535)");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(0, 0, 0))), "255");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(2, 2, 2))), "0");
    // Numbers an older show stored are shown as they are, never cast to an integer.
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(1, 0, 0))), "nan");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(2, 0, 0))), "inf");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(0, 1, 0))), "1e+300");
    EXPECT_EQ(state.text(ArrayField::inputMinX), "12.346");
    // The 50 level of an input is worked out, not stored: the expected text fits a Max X of 1000,
    // since (12.3456 + 1000) / 2 = 506.1728, shown with three decimals.
    EXPECT_EQ(state.text(ArrayField::input50X), "506.173");
    // Equal identifiers: the first item is chosen; an identifier no item has shows "--".
    EXPECT_EQ(state.popupItems, (std::array<int, 4>{1, 0, 3, 0}));

    // Only the display was whole: the stored values kept their fractions, so switching the flag
    // off brings 255.9 and -0.5 back without setting them again.
    c.setIntegerOutput(false);
    state = arrayEditorState(c, items());
    EXPECT_EQ(state.advisory, "Output: All values allowed");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(0, 0, 0))), "255.9");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(2, 2, 2))), "-0.5");
    EXPECT_EQ(state.text(outputField(Conversion::cornerIndex(1, 0, 0))), "nan");

    c.setConversionType(ConversionType::arrayIntensity);
    // The intensity type decides the advisory here although integer output is still off from the
    // step above, which for a plain array gave "All values allowed".
    EXPECT_EQ(arrayEditorState(c, items()).advisory, "Output: Proportionate (percentage) intensity values (0-100)");
    // Without variables every pop-up holds "--" alone and shows it.
    EXPECT_EQ(arrayEditorState(c, {{"--", 0}}).popupItems, (std::array<int, 4>{0, 0, 0, 0}));
}

// The mapping of a linear array runs straight from Min to Max and passes over the stored 50 %
// points: their greyed fields show what the conversion outputs there, not what is stored.
TEST(ArrayEditorState, ALinearArraysPassedOverPointsShowTheOutputThere) {
    struct Case {
        const char* name;
        ConversionType type;
        Dimensions dimensions;
        bool linear;
        // A level of 1 on an axis in use is the case of interest. For the XY edge at Max Y, {1, 0,
        // 2} gives half of 100 for X plus 400 for Y, so 450.
        std::array<int, 3> point;  // X, Z, Y levels
        const char* text;
    };
    // Corners: Min X 0, Max X 100 on every plane; Z and Y add 200 and 400 at their Max.
    // Every 50 % point stores 7.
    const Case kCases[] = {
        {"X alone", ConversionType::array, Dimensions::oneX, true, {1, 0, 0}, "50"},
        {"Y alone", ConversionType::array, Dimensions::oneY, true, {0, 0, 1}, "200"},
        {"Z alone", ConversionType::array, Dimensions::oneZ, true, {0, 1, 0}, "100"},
        {"XZ centre", ConversionType::array, Dimensions::twoXZ, true, {1, 1, 0}, "150"},
        {"XZ edge at Max X", ConversionType::array, Dimensions::twoXZ, true, {2, 1, 0}, "200"},
        {"XY edge at Max Y", ConversionType::array, Dimensions::twoXY, true, {1, 0, 2}, "450"},
        {"YZ centre", ConversionType::array, Dimensions::twoYZ, true, {0, 1, 1}, "300"},
        {"intensity X", ConversionType::arrayIntensity, Dimensions::oneX, true, {1, 0, 0}, "50"},
        {"a corner is its own", ConversionType::array, Dimensions::oneX, true, {2, 0, 0}, "100"},
        {"a point the dimensions leave out", ConversionType::array, Dimensions::oneX, true, {1, 0, 1}, "7"},
        {"curved: the stored point is used", ConversionType::array, Dimensions::twoXZ, false, {1, 1, 0}, "7"},
        {"three axes use every point", ConversionType::array, Dimensions::threeXYZ, true, {1, 1, 1}, "7"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Conversion conversion(false);
        conversion.setConversionType(c.type);
        conversion.setDimensions(c.dimensions);
        conversion.setLinear(c.linear);
        // Switched off so that the text is the exact output and no fraction is cut away.
        conversion.setIntegerOutput(false);
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 3; ++z)
                for (int x = 0; x < 3; ++x) {
                    // One middle level is enough to make a point a 50 % point. The stored 7
                    // differs from all the interpolated results in the table, so a text of "7"
                    // proves that the stored value was shown.
                    const bool mid = x == 1 || y == 1 || z == 1;
                    conversion.setOutputCorner(Conversion::cornerIndex(x, z, y),
                                               mid ? 7 : (x == 2 ? 100 : 0) + (z == 2 ? 200 : 0) + (y == 2 ? 400 : 0));
                }
        // For {1, 0, 1} under oneX the Y level lies off the single axis in use, so no line passes
        // through the point and its stored 7 is shown.
        const ArrayField field = outputField(Conversion::cornerIndex(c.point[0], c.point[1], c.point[2]));
        // The text of a single field and the text in the full state are compared with the same
        // expectation, so the two ways of asking cannot drift apart.
        EXPECT_EQ(arrayFieldText(conversion, field), c.text);
        EXPECT_EQ(arrayEditorState(conversion, items()).text(field), c.text);
    }

    // With integer output the value is shown whole, as the stored ones are.
    Conversion whole(false);
    // Type, dimensions and integer output keep their defaults here. The halfway point on X between
    // 0 and 255 is 127.5, which is cut to 127 and not rounded to 128.
    whole.setLinear(true);
    whole.setOutputCorner(Conversion::cornerIndex(0, 0, 0), 0);
    whole.setOutputCorner(Conversion::cornerIndex(2, 0, 0), 255);
    EXPECT_EQ(arrayFieldText(whole, outputField(Conversion::cornerIndex(1, 0, 0))), "127");
    whole.setIntegerOutput(false);
    EXPECT_EQ(arrayFieldText(whole, outputField(Conversion::cornerIndex(1, 0, 0))), "127.5");
}

TEST(ArrayEditorState, FieldNamesFollowTheGridOrder) {
    // The index is x + 3 * z + 9 * y, with levels 0 to 2. Indices 1, 3 and 9 each move one axis by
    // one level, and 26 = 2 + 3 * 2 + 9 * 2 is the Max corner on all three.
    EXPECT_EQ(fieldName(outputField(0)), "outputMinXMinZMinY");
    EXPECT_EQ(fieldName(outputField(1)), "output50XMinZMinY");
    EXPECT_EQ(fieldName(outputField(3)), "outputMinX50ZMinY");
    EXPECT_EQ(fieldName(outputField(9)), "outputMinXMinZ50Y");
    EXPECT_EQ(fieldName(outputField(26)), "outputMaxXMaxZMaxY");
    EXPECT_EQ(fieldName(ArrayField::inhibitLevel), "inhibitLevel");
    // A field outside the grid has no index. The result has to be empty and not 0, because 0 is
    // the index of the Min corner.
    EXPECT_EQ(outputCorner(ArrayField::inhibitLevel), std::nullopt);
    EXPECT_EQ(outputCorner(outputField(26)), 26);
}

}  // namespace
}  // namespace pelomar
