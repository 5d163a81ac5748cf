/*
 * Works out what the array and map editors show for a conversion, without changing it. Controls
 * start enabled and visible, and arrayEditorState then writes the exceptions that follow from
 * dimensions, linear, type and output system. Texts are filled for all fields, disabled ones
 * included, through arrayFieldText, which either reads the stored value or evaluates the mapping.
 * mapEditorState takes the finished array state and overrides the parts that differ. Grid points
 * are numbered in base 3 throughout, with X as the lowest digit, then Z, then Y.
 */
#include "shell/conversion_editors/ArrayEditorState.h"

#include <algorithm>

#include "model/ConversionShape.h"
#include "shell/conversion_editors/InputOutputController.h"

namespace pelomar {

namespace {

// Indexed by ArrayField, so the order must match the enumerators before firstOutput.
constexpr std::string_view kFieldNames[] = {
    "inputMinX", "input50X",  "inputMaxX",    "inputMinZ",    "input50Z",     "inputMaxZ",    "inputMinY",
    "input50Y",  "inputMaxY", "inputXOffset", "inputZOffset", "inputYOffset", "inhibitLevel",
};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(std::size(kFieldNames) == static_cast<std::size_t>(ArrayField::firstOutput));

// The values index kAxes and the result of namedAxes, and their order X, Z, Y is also that of the
// digits in a corner number.
enum Axis { x, z, y };

struct AxisControls {
    ArrayField minimum, maximum, offset;
    ArrayPopup controller;
};
// Rows stand in Axis order. The 50 inputs have no column here, which is why disabling an axis
// leaves them usable.
constexpr AxisControls kAxes[] = {
    {ArrayField::inputMinX, ArrayField::inputMaxX, ArrayField::inputXOffset, ArrayPopup::inputXOffsetController},
    {ArrayField::inputMinZ, ArrayField::inputMaxZ, ArrayField::inputZOffset, ArrayPopup::inputZOffsetController},
    {ArrayField::inputMinY, ArrayField::inputMaxY, ArrayField::inputYOffset, ArrayPopup::inputYOffsetController},
};

// The axes the dimensions name, in X, Z, Y order.
std::array<bool, 3> namedAxes(Dimensions dimensions) {
    // The middle flag is Z and the last is Y, so twoXY gives true, false, true.
    switch (dimensions) {
        case Dimensions::oneX: return {true, false, false};
        case Dimensions::oneY: return {false, false, true};
        case Dimensions::oneZ: return {false, true, false};
        case Dimensions::twoXY: return {true, false, true};
        case Dimensions::twoXZ: return {true, true, false};
        case Dimensions::twoYZ: return {false, true, true};
        case Dimensions::threeXYZ: return {true, true, true};
    }
    // Reached just for a value outside the enumerators; naming all axes then leaves their controls
    // enabled.
    return {true, true, true};
}

// A digit of 1 is the 50 level. Corner 5 is X 2, Z 1, Y 0 and so has one; corner 8 is X 2, Z 2, Y
// 0 and has none. The Y digit needs no remainder because corners stay below 27.
bool hasMidLevel(int corner) { return corner % 3 == 1 || corner / 3 % 3 == 1 || corner / 9 == 1; }

double storedValue(const Conversion& c, ArrayField field) {
    // Corners are handled before the switch because those after the first have no enumerator of
    // their own.
    if (const std::optional<int> corner = outputCorner(field)) return c.outputCorner(*corner);
    switch (field) {
        case ArrayField::inputMinX: return c.inputMinX();
        case ArrayField::input50X: return c.input50X();
        case ArrayField::inputMaxX: return c.inputMaxX();
        case ArrayField::inputMinZ: return c.inputMinZ();
        case ArrayField::input50Z: return c.input50Z();
        case ArrayField::inputMaxZ: return c.inputMaxZ();
        case ArrayField::inputMinY: return c.inputMinY();
        case ArrayField::input50Y: return c.input50Y();
        case ArrayField::inputMaxY: return c.inputMaxY();
        case ArrayField::inputXOffset: return c.inputXOffset();
        case ArrayField::inputZOffset: return c.inputZOffset();
        case ArrayField::inputYOffset: return c.inputYOffset();
        case ArrayField::inhibitLevel: return c.inhibitLevel();
        // firstOutput is corner 0 and has already returned above; the case just keeps the switch
        // complete.
        case ArrayField::firstOutput: break;
    }
    return 0;
}

}  // namespace

std::optional<int> outputCorner(ArrayField field) {
    // The thirteen fields before firstOutput give a negative number and are rejected. Field 18
    // gives 18 - 13 = corner 5, and field 40 gives 27, one past the last corner.
    const int corner = static_cast<int>(field) - static_cast<int>(ArrayField::firstOutput);
    if (corner < 0 || corner >= Conversion::kOutputCornerCount) return std::nullopt;
    return corner;
}

std::string fieldName(ArrayField field) {
    if (const std::optional<int> corner = outputCorner(field)) {
        std::string name(Conversion::outputCornerKey(*corner));
        // Overwrites the key's first letter so the name starts in lower case like those in
        // kFieldNames. The key must not be empty, since front() on an empty string is undefined.
        name.front() = 'o';
        return name;
    }
    return std::string(kFieldNames[static_cast<std::size_t>(field)]);
}

// Every type but the plain array gets the intensity title, maps included; mapEditorState replaces
// it for them.
std::string arrayEditorTitle(ConversionType type) {
    return type == ConversionType::array ? "Input / Output Array" : "Input / Output Intens Array";
}

namespace {

bool intensityEditor(ConversionType type) {
    return type == ConversionType::arrayIntensity || type == ConversionType::mapIntensity;
}
// Not the opposite of intensityEditor: a type may be neither, and then gets no advisory and keeps
// the default state of the integer check box.
bool plainEditor(ConversionType type) { return type == ConversionType::array || type == ConversionType::map; }

}  // namespace

std::string entryAdvisory(ConversionType type, bool integerOutput) {
    // Intensity output is a percentage whatever integerOutput says, so the type is tested first.
    if (intensityEditor(type)) return "Output: Proportionate (percentage) intensity values (0-100)";
    if (!plainEditor(type)) return {};
    return integerOutput ? "Output: Positive whole number values (0-65535)" : "Output: All values allowed";
}

namespace {

bool arrayType(ConversionType type) { return type == ConversionType::array || type == ConversionType::arrayIntensity; }

// The input of an axis at a grid level (Min, 50, Max).
double extentAt(const ConversionExtents& extents, int level) {
    return level == 0 ? extents.min : level == 1 ? extents.mid : extents.max;
}

// A used grid point with a 50 level of a linear array is passed over by the mapping, which
// runs straight from Min to Max: what the conversion outputs at that point's inputs. None
// for every other field, which shows its stored value.
std::optional<double> linearPassOver(const Conversion& conversion, ArrayField field) {
    const std::optional<int> corner = outputCorner(field);
    // Most fields leave here, before the shape is built.
    if (!corner || !hasMidLevel(*corner)) return std::nullopt;
    const ConversionShape shape = conversion.shape();
    // Three dimensions are left out even with `linear` set, as the setting has no effect there,
    // and so are maps.
    if (!shape.linear || shape.dimensions == Dimensions::threeXYZ || !arrayType(shape.type)) return std::nullopt;
    const std::span<const int> used = indexSetRows(shape.dimensions);
    if (std::find(used.begin(), used.end(), *corner) == used.end()) return std::nullopt;
    // Splits the corner into its levels, X lowest, then Z, then Y, while evaluateShape takes X, Y,
    // Z. Corner 3 is X 0, Z 1, Y 0 and is evaluated at X min, Y min, Z mid.
    const int x = *corner % 3, z = *corner / 3 % 3, y = *corner / 9;
    return evaluateShape(shape, extentAt(shape.x, x), extentAt(shape.y, y), extentAt(shape.z, z), {});
}

}  // namespace

std::string arrayFieldText(const Conversion& conversion, ArrayField field) {
    // Tests whether there is a corner, not its number, so corner 0 counts as an output too. Inputs
    // and offsets stay decimal even with integer output.
    const bool whole = outputCorner(field) && conversion.integerOutput();
    const double value = linearPassOver(conversion, field).value_or(storedValue(conversion, field));
    return InputOutputController::numberText(value, whole);
}

ArrayEditorState arrayEditorState(const Conversion& conversion, const std::vector<ControllerItem>& items) {
    ArrayEditorState state;
    const ConversionType type = conversion.conversionType();
    const Dimensions dimensions = conversion.dimensions();
    const bool linear = conversion.linear();
    state.title = arrayEditorTitle(type);
    state.advisory = entryAdvisory(type, conversion.integerOutput());
    for (std::size_t i = 0; i < kArrayFieldCount; ++i)
        state.texts[i] = arrayFieldText(conversion, static_cast<ArrayField>(i));

    const std::array<bool, 3> named = namedAxes(dimensions);
    for (int axis : {x, z, y}) {
        if (named[static_cast<std::size_t>(axis)]) continue;
        const AxisControls& controls = kAxes[axis];
        // An axis that is not named loses its range, offset and controller together, so no part of
        // it can be edited alone.
        for (ArrayField field : {controls.minimum, controls.maximum, controls.offset})
            state.fields[static_cast<std::size_t>(field)].enabled = false;
        state.popups[static_cast<std::size_t>(controls.controller)].enabled = false;
    }
    const std::span<const int> used = indexSetRows(dimensions);
    const bool threeDimensions = dimensions == Dimensions::threeXYZ;
    for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner) {
        ControlState& field = state.fields[static_cast<std::size_t>(outputField(corner))];
        // The unused test must come first, or the next branch would enable an unused point while
        // `linear` is off. For twoXY, corner 3 has Z at 50 and stays disabled either way, while
        // corner 1 has X at 50 and follows `linear`.
        if (std::find(used.begin(), used.end(), corner) == used.end())
            field.enabled = false;
        else if (!threeDimensions && hasMidLevel(corner))
            field.enabled = !linear;
    }

    const bool intensity = intensityEditor(type);
    state.checked[static_cast<std::size_t>(ArrayCheck::linear)] = linear;
    state.checks[static_cast<std::size_t>(ArrayCheck::linear)].enabled = !threeDimensions;
    state.checked[static_cast<std::size_t>(ArrayCheck::integerOutput)] = conversion.integerOutput();
    ControlState& integer = state.checks[static_cast<std::size_t>(ArrayCheck::integerOutput)];
    integer.hidden = intensity;
    // sACN is tested before the type, so it disables the check box for plain types as well.
    if (conversion.outputSystemType() == OutputSystemType::sAcn)
        integer.enabled = false;
    else if (plainEditor(type) || intensity)
        integer.enabled = !intensity;
    state.popups[static_cast<std::size_t>(ArrayPopup::timeController)].hidden = !intensity;
    state.fields[static_cast<std::size_t>(ArrayField::inhibitLevel)].hidden = !intensity;

    // The order must be that of ArrayPopup, X, Z, Y, then time, because the editor looks items up
    // by that number.
    state.popupItems = {controllerItemIndex(items, conversion.inputXOffsetController()),
                        controllerItemIndex(items, conversion.inputZOffsetController()),
                        controllerItemIndex(items, conversion.inputYOffsetController()),
                        controllerItemIndex(items, conversion.timeController())};
    return state;
}

ArrayEditorState mapEditorState(const Conversion& conversion, const std::vector<ControllerItem>& items) {
    ArrayEditorState state = arrayEditorState(conversion, items);
    // The array title set by arrayEditorState is wrong for a map, so it is replaced here after the
    // call.
    state.title = conversion.conversionType() == ConversionType::map ? "Input / Output Map" : "Input / Output Intens Map";
    // A map has no 50 % points for linear to pass over, whatever its dimensions.
    state.checks[static_cast<std::size_t>(ArrayCheck::linear)].enabled = true;
    return state;
}

}  // namespace pelomar
