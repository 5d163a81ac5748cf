/*
 * Implements the four kinds of derived input: a point on a circle, a trilaterated position, a
 * midpoint with angle, and an expression over two values. Each kind keeps its settings in one
 * struct; compute() takes a locked copy of it, picks the matching live inputs and hands the
 * numbers to the maths functions. additionalSettings() turns the struct into editable rows, and
 * applySetting() takes an edit back under the same row title, stores it and schedules a new
 * computation. A shared template does the copying, archiving, logging and locked storing for the
 * kinds.
 */
#include "inputs/user_inputs/UserInputSystemKinds.h"

#include <cmath>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/General/PeerTraffic.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "inputs/caches/InputCache.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/user_inputs/UserInputMath.h"
#include "model/ArchiveHelpers.h"
#include "model/Locked.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

// A text key that is absent or holds no text keeps the field's default.
void decodeText(archive::KeyedUnarchiver& coder, std::string_view key, std::string& field) {
    if (std::optional<std::string> text = decodeStringIf(coder, key)) field = std::move(*text);
}

// A point key that is absent or holds another kind of object keeps the default.
void decodePoint(archive::KeyedUnarchiver& coder, std::string_view key, Point3D& field) {
    if (auto helper = decodeObjectIf<Point3D::HelperClass>(coder, key)) field = helper->point3D();
}

// The point is stored as one nested object through its helper class, the same class decodePoint()
// asks for.
void encodePoint(archive::KeyedArchiver& coder, std::string_view key, const Point3D& point) {
    const Point3D::HelperClass helper(point);
    coder.encodeObject(key, &helper);
}

// Every type but OSC, user and none.
bool isTrackedType(InputSystemType type) {
    // With user excluded, a system that relies on this check does not take another derived input
    // as its source.
    return type != InputSystemType::osc && type != InputSystemType::user && type != InputSystemType::none;
}


// MARK: Rows and edits shared by the kinds

const std::vector<std::string> kSACNVariablePopup{"InputSystemVariable_sACN"};

// Without `objects` the row has no list of choices. The value's alternative matters:
// applySetting() looks for text, a flag or an integer depending on the row.
InputOutputSetting kindRow(std::string key, InputOutputSetting::Value object,
                           std::optional<std::vector<std::string>> objects = std::nullopt, bool editable = true) {
    return InputOutputSetting{std::move(key), std::nullopt, std::move(object), std::move(objects), editable};
}

const std::vector<std::string>& variableNames(InputSystemType type) { return InputCache::variableIdentifiers(type); }

// Types with any other number of names get no variable row, though the stored variable name is
// kept and compute() still looks it up.
bool hasVariableRow(InputSystemType type) {
    const std::size_t count = variableNames(type).size();
    return count == 3 || count == 6;
}

// A stored name that the type does not offer shows no selection.
std::int64_t variableIndex(InputSystemType type, const std::string& name) {
    const std::optional<std::size_t> index = InputCache::variableIndex(type, name);
    return index ? static_cast<std::int64_t>(*index) : -1;
}

// A popup tag; any other value, or an index the type does not have, gives none.
std::optional<std::string> variableAt(InputSystemType type, const InputOutputSetting::Value& value) {
    const auto* index = std::get_if<std::int64_t>(&value);
    // A value that is not an integer is looked up as -1, the same number variableIndex() gives for
    // no selection.
    return InputCache::variableIdentifier(type, index ? *index : -1);
}

// A text field's text, or a chosen sACN variable's identifier as decimal text.
std::optional<std::string> identifierText(const InputOutputSetting::Value& value) {
    // Both forms end as text because Input identifiers are compared as text: a chosen 1001 becomes
    // "1001".
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    return std::nullopt;
}

// Null when the value holds something other than text; callers then leave the setting as it is.
const std::string* textOf(const InputOutputSetting::Value& value) { return std::get_if<std::string>(&value); }

// The applySetting() of each kind ends with this call, even when the edit was refused or changed
// nothing.
void requestUserInputs(InputSystemType type) { InputCaches::scheduleCurrentUserInputs(type); }

// An input carrying a world matches only the configured one.
bool matches(const Input& input, const std::string& identifier, const std::string& world) {
    // With world "1" configured, an input of world "2" is passed over, while one without a world
    // matches on its identifier alone.
    return input.identifier == identifier && (!input.world || *input.world == world);
}

// A variable the input does not carry reads as 0, which callers cannot tell from a real zero.
double firstValue(const Input& input, const std::string& variable) {
    for (const InputVariable& each : input.variables)
        if (each.identifier == variable) return each.value;
    return 0.0;
}

// Runs through the whole list, so of several variables with the same name the last counts, where
// firstValue() takes the first.
double lastValue(const Input& input, const std::string& variable) {
    double value = 0.0;
    for (const InputVariable& each : input.variables)
        if (each.identifier == variable) value = each.value;
    return value;
}

// The two values of a dual point or an expression: the last matching input wins.
std::pair<double, double> pairOfValues(const std::vector<Input>& inputs, const std::string& identifier1,
                                       const std::string& world1, const std::string& variable1,
                                       const std::string& identifier2, const std::string& world2,
                                       const std::string& variable2) {
    // A side whose input is absent stays 0, and the calculation goes ahead with that.
    double value1 = 0.0;
    double value2 = 0.0;
    for (const Input& input : inputs) {
        // Two separate tests, because one input may serve both sides, for instance with its X as
        // the first value and its Y as the second.
        if (matches(input, identifier1, world1)) value1 = firstValue(input, variable1);
        if (matches(input, identifier2, world2)) value2 = firstValue(input, variable2);
    }
    return {value1, value2};
}

// MARK: Archive keys of each kind

void encodeFields(archive::KeyedArchiver& coder, const RevolveFields& f) {
    // These keys are the file format: each must stay the same as in decodeFields(), or saved
    // settings are no longer found.
    coder.encodeString("inputWorld", f.inputWorld);
    coder.encodeString("inputIdentifier", f.inputIdentifier);
    coder.encodeString("inputVariable", f.inputVariable);
    coder.encodeBool("clockwise", f.clockwise);
    coder.encodeInteger("offsetRotation", f.offsetRotation);
    coder.encodeDouble("minInput", f.minInput);
    coder.encodeDouble("maxInput", f.maxInput);
    coder.encodeInteger("percentFromCentreIdentifier", f.percentFromCentreIdentifier);
    coder.encodeInteger("objectOffsetIdentifier", f.objectOffsetIdentifier);
    coder.encodeBool("outputDegrees", f.outputDegrees);
    coder.encodeDouble("range", f.range);
    coder.encodeInteger("oscIdentifier", f.oscIdentifier);
}

void decodeFields(archive::KeyedUnarchiver& coder, RevolveFields& f) {
    decodeText(coder, "inputWorld", f.inputWorld);
    decodeText(coder, "inputIdentifier", f.inputIdentifier);
    decodeText(coder, "inputVariable", f.inputVariable);
    // Older files lack some keys: these read as the archive's zero, not the defaults.
    f.clockwise = coder.decodeBool("clockwise");
    f.offsetRotation = coder.decodeInteger("offsetRotation");
    // The input range keeps its defaults when absent. Two zeros would leave no span, and
    // measuredAngle() would then give 0 for every reading.
    if (coder.containsValue("minInput")) f.minInput = coder.decodeDouble("minInput");
    if (coder.containsValue("maxInput")) f.maxInput = coder.decodeDouble("maxInput");
    f.percentFromCentreIdentifier = coder.decodeInteger("percentFromCentreIdentifier");
    f.objectOffsetIdentifier = coder.decodeInteger("objectOffsetIdentifier");
    f.outputDegrees = coder.decodeBool("outputDegrees");
    f.range = coder.decodeDouble("range");
    if (coder.containsValue("oscIdentifier")) f.oscIdentifier = coder.decodeInteger("oscIdentifier");
}

void encodeFields(archive::KeyedArchiver& coder, const FoyTrilaterateFields& f) {
    coder.encodeString("inputIdentifier1", f.inputIdentifier1);
    encodePoint(coder, "inputPosition1", f.inputPosition1);
    coder.encodeString("inputIdentifier2", f.inputIdentifier2);
    encodePoint(coder, "inputPosition2", f.inputPosition2);
    coder.encodeString("inputIdentifier3", f.inputIdentifier3);
    encodePoint(coder, "inputPosition3", f.inputPosition3);
}

// Each of these keys may be missing on its own; the field then keeps the value the new system was
// built with.
void decodeFields(archive::KeyedUnarchiver& coder, FoyTrilaterateFields& f) {
    decodeText(coder, "inputIdentifier1", f.inputIdentifier1);
    decodePoint(coder, "inputPosition1", f.inputPosition1);
    decodeText(coder, "inputIdentifier2", f.inputIdentifier2);
    decodePoint(coder, "inputPosition2", f.inputPosition2);
    decodeText(coder, "inputIdentifier3", f.inputIdentifier3);
    decodePoint(coder, "inputPosition3", f.inputPosition3);
}

void encodeFields(archive::KeyedArchiver& coder, const DualPointFields& f) {
    coder.encodeString("inputWorld1", f.inputWorld1);
    coder.encodeString("inputIdentifier1", f.inputIdentifier1);
    coder.encodeString("inputVariable1", f.inputVariable1);
    coder.encodeString("inputWorld2", f.inputWorld2);
    coder.encodeString("inputIdentifier2", f.inputIdentifier2);
    coder.encodeString("inputVariable2", f.inputVariable2);
    coder.encodeDouble("spacing", f.spacing);
    coder.encodeBool("invert", f.invert);
}

void decodeFields(archive::KeyedUnarchiver& coder, DualPointFields& f) {
    decodeText(coder, "inputWorld1", f.inputWorld1);
    decodeText(coder, "inputIdentifier1", f.inputIdentifier1);
    decodeText(coder, "inputVariable1", f.inputVariable1);
    decodeText(coder, "inputWorld2", f.inputWorld2);
    decodeText(coder, "inputIdentifier2", f.inputIdentifier2);
    decodeText(coder, "inputVariable2", f.inputVariable2);
    // Read without asking whether the key exists, so an absent spacing or invert replaces the
    // default with the archive's zero or false.
    f.spacing = coder.decodeDouble("spacing");
    f.invert = coder.decodeBool("invert");
}

// The maths kind's text keys in archive order, with their fields.
template <typename Fields>
auto mathsTexts(Fields& f) {
    // One table serves both directions, so writing and reading cannot drift apart. Fields is
    // deduced as const when encoding, which makes these pointers to const text; they are valid
    // only as long as `f` is.
    return std::array<std::pair<std::string_view, decltype(&f.maths)>, 13>{{
        {"inputWorld1", &f.inputWorld1},
        {"inputIdentifier1", &f.inputIdentifier1},
        {"inputVariable1", &f.inputVariable1},
        {"inputWorld2", &f.inputWorld2},
        {"inputIdentifier2", &f.inputIdentifier2},
        {"inputVariable2", &f.inputVariable2},
        {"inputWorld3", &f.inputWorld3},
        {"inputIdentifier3", &f.inputIdentifier3},
        {"inputVariable3", &f.inputVariable3},
        {"inputWorld4", &f.inputWorld4},
        {"inputIdentifier4", &f.inputIdentifier4},
        {"inputVariable4", &f.inputVariable4},
        {"maths", &f.maths},
    }};
}

void encodeFields(archive::KeyedArchiver& coder, const MathsFields& f) {
    for (const auto& [key, field] : mathsTexts(f)) coder.encodeString(key, *field);
}

void decodeFields(archive::KeyedUnarchiver& coder, MathsFields& f) {
    // The const applies to the pair and its pointer, not to the text pointed at, so the field can
    // still be written.
    for (const auto& [key, field] : mathsTexts(f)) decodeText(coder, key, *field);
}

}  // namespace

// MARK: What every kind has the same way

template <typename Kind, typename KindFields>
UserInputSystemKind<Kind, KindFields>::UserInputSystemKind(Copying, const UserInputSystem& source)
    : UserInputSystem(Copying{}, source) {
    // A source of another kind leaves the fields at their defaults. The source's fields are read
    // under its lock; the new object's need none, since nobody else can see it yet.
    if (const auto* same = dynamic_cast<const Kind*>(&source)) fields_ = same->fields();
}

// Hands out the whole struct under one lock, so a caller works with settings that belong together
// even if an edit arrives halfway through its calculation.
template <typename Kind, typename KindFields>
KindFields UserInputSystemKind<Kind, KindFields>::fields() const {
    return readLocked(mutex, fields_);
}

// Replaces every setting at once without a change line and without asking for a new computation.
template <typename Kind, typename KindFields>
void UserInputSystemKind<Kind, KindFields>::setFields(Fields fields) {
    writeLocked(mutex, fields_, std::move(fields));
}

template <typename Kind, typename KindFields>
std::shared_ptr<UserInputSystem> UserInputSystemKind<Kind, KindFields>::copy(
    const std::vector<std::shared_ptr<UserInputSystem>>& systems) const {
    // The constructor has copied the source's identifier, which would be a duplicate, so it is
    // replaced next. The copy is not added to `systems`: a second copy made before the caller adds
    // the first would get the same number. Its order is 0 until set.
    std::shared_ptr<Kind> copied(new Kind(Copying{}, *this));
    copied->setIdentifier(nextFreeIdentifier(systems));
    return copied;
}

template <typename Kind, typename KindFields>
std::vector<std::string> UserInputSystemKind<Kind, KindFields>::archiveClassChain() const {
    // Runs from the concrete class to the root, the order in which a keyed archive lists an
    // object's classes.
    return {std::string(Kind::kArchivedClassName), "Pelomar.UserInputSystem", "NSObject"};
}

template <typename Kind, typename KindFields>
void UserInputSystemKind<Kind, KindFields>::encode(archive::KeyedArchiver& coder) const {
    // The kind's own keys first, then the base's.
    encodeFields(coder, fields());
    encodeBase(coder);
}

template <typename Kind, typename KindFields>
std::shared_ptr<Kind> UserInputSystemKind<Kind, KindFields>::decode(archive::KeyedUnarchiver& coder) {
    // Starting from a default-built system gives every key that may be absent a value to fall back
    // on.
    auto system = std::make_shared<Kind>();
    // Not yet shared: the fields are set directly.
    decodeFields(coder, system->fields_);
    system->decodeBase(coder);
    return system;
}

template <typename Kind, typename KindFields>
template <typename T>
void UserInputSystemKind<Kind, KindFields>::change(std::string_view logKey, T Fields::*field, T value) {
    // This test governs the store as well as the log line: when no line is due, the value is not
    // stored either.
    if (!changeLineDue(readLocked(mutex, fields_.*field), value)) return;
    // Runs with the lock free, as displayName() takes it itself, and before `value` is moved away
    // below.
    logUserInputSystemChange(displayName(), logKey, value);
    store(field, std::move(value));
}

// Stores without comparing or logging. Callers that skip change() must write their own change
// line.
template <typename Kind, typename KindFields>
template <typename T>
void UserInputSystemKind<Kind, KindFields>::store(T Fields::*field, T value) {
    writeLocked(mutex, fields_.*field, std::move(value));
}

// The template's members are defined in this source file, so other files can link only against the
// kinds instantiated here. A new kind needs its own line, and its encodeFields() and
// decodeFields() above.
template class UserInputSystemKind<UserInputSystem_Revolve, RevolveFields>;
template class UserInputSystemKind<UserInputSystem_FoyTrilaterate, FoyTrilaterateFields>;
template class UserInputSystemKind<UserInputSystem_DualPoint, DualPointFields>;
template class UserInputSystemKind<UserInputSystem_Maths, MathsFields>;

bool UserInputSystem_Revolve::acceptsInputType(InputSystemType type) const { return isTrackedType(type); }
bool UserInputSystem_DualPoint::acceptsInputType(InputSystemType type) const { return isTrackedType(type); }
bool UserInputSystem_Maths::acceptsInputType(InputSystemType type) const { return isTrackedType(type); }

// MARK: Revolve: computation, rows and edits

void UserInputSystem_Revolve::setInputWorld(std::string world) {
    change("InputWorld", &Fields::inputWorld, std::move(world));
}
void UserInputSystem_Revolve::setInputIdentifier(std::string identifier) {
    change("InputIdentifier", &Fields::inputIdentifier, std::move(identifier));
}
void UserInputSystem_Revolve::setInputVariable(std::string variable) {
    change("InputVariable", &Fields::inputVariable, std::move(variable));
}
void UserInputSystem_Revolve::setPercentFromCentreIdentifier(std::int64_t identifier) {
    change("PercentFromCentreID", &Fields::percentFromCentreIdentifier, identifier);
}

namespace {

// The first match wins, unlike in pairOfValues(). The pointer refers into `inputs` and must not
// outlive it; null means no input matches.
const Input* revolveInput(const std::vector<Input>& inputs, const UserInputSystem_Revolve::Fields& f) {
    for (const Input& input : inputs)
        if (matches(input, f.inputIdentifier, f.inputWorld)) return &input;
    return nullptr;
}

// Maps the input range onto one turn and wraps the result into 0 up to but not including 360. With
// a range of 0 to 200, a value of 50 gives 90, 250 gives 450 and wraps to 90, and -50 gives -90
// and wraps to 270. A value that is not a number passes through as such.
double measuredAngle(const Input& input, const UserInputSystem_Revolve::Fields& f) {
    const double value = firstValue(input, f.inputVariable);
    const double span = f.maxInput - f.minInput;
    // Equal limits would divide by zero, so they give angle 0.
    double angle = span != 0.0 ? (value - f.minInput) / span * 360.0 : 0.0;
    angle = std::fmod(angle, 360.0);
    // fmod keeps the sign of its first argument, so readings below the minimum are still negative
    // here.
    if (angle < 0.0) angle += 360.0;
    // A tiny negative remainder plus 360 rounds up to a whole turn.
    if (angle >= 360.0) angle = 0.0;
    // Turns a negative zero into a plain one. It arises when the reading lies a whole number of
    // turns below the minimum, as fmod(-360, 360) is -0.
    return angle == 0.0 ? 0.0 : angle;
}

}  // namespace

UserInputSystem::Values UserInputSystem_Revolve::compute(const std::vector<Input>& inputs,
                                                         const std::vector<Input>& sACNInputs) const {
    const Fields f = fields();
    // Without a matching sACN input the point lies on the full radius and is not turned any
    // further.
    double fraction = 1.0;
    double objectOffset = 0.0;
    // The settings hold numbers and the inputs carry text, so both are converted once, ahead of
    // the loop.
    const std::string percentIdentifier = std::to_string(f.percentFromCentreIdentifier);
    const std::string offsetIdentifier = std::to_string(f.objectOffsetIdentifier);
    for (const Input& input : sACNInputs) {
        // An sACN input without a value contributes nothing.
        if (input.variables.empty()) continue;
        // A percentage of 50 becomes 0.5. There is no early exit: one input may supply both
        // values, and a later match replaces an earlier one.
        if (input.identifier == percentIdentifier) fraction = input.variables.front().value / 100.0;
        if (input.identifier == offsetIdentifier) objectOffset = input.variables.front().value;
    }
    const Input* input = revolveInput(inputs, f);
    // With no measured input the result is the origin, whatever the offsets say.
    if (!input) return {0.0, 0.0, 0.0};
    const double angle = measuredAngle(*input, f);
    const double offset = objectOffset + static_cast<double>(f.offsetRotation);
    if (f.outputDegrees) {
        // Angle 350 with offset 20 gives 370 and so 10, repeated in all three values so that it
        // can be read from any of them. Direction, diameter and percentage play no part in this
        // mode.
        const double degrees = std::fmod(angle + offset, 360.0);
        return {degrees, degrees, degrees};
    }
    // The range is the circle's diameter. Clockwise, with range 200, fraction 0.5, angle 90 and no
    // offset, the radius of 100 is halved and the point is x 50, y 0.
    const CirclePoint point = pointOnCircle(f.clockwise, angle, fraction, offset, f.range);
    return {point.x, point.y, 0.0};
}

// Gives the angle before any offset is added, which is the form zero() works from; 0 when no input
// matches.
double UserInputSystem_Revolve::currentAngle(const std::vector<Input>& inputs) const {
    const Fields f = fields();
    const Input* input = revolveInput(inputs, f);
    return input ? measuredAngle(*input, f) : 0.0;
}

bool UserInputSystem_Revolve::zero(double measuredAngle) {
    // Casting such a value to an integer would be undefined behaviour. The offset already stored
    // stays in force.
    if (!std::isfinite(measuredAngle)) {
        networkError("Revolve " + displayName() + " not zeroed: its angle is not a number");
        return false;
    }
    // The offset completes the measured angle to a full turn: 90 gives 270, and 90 + 270 wraps to
    // 0 in compute(). Rounding to whole degrees can leave up to half a degree over. Angle 0 gives
    // 360, stored as 0 by the next line.
    std::int64_t offset = 360 - static_cast<std::int64_t>(std::round(measuredAngle));
    if (offset == 360) offset = 0;
    change("OffsetRotation", &Fields::offsetRotation, offset);
    // True means the angle was usable, even if the offset was already right and nothing was
    // stored.
    return true;
}

std::string UserInputSystem_Revolve::northText() const {
    const Fields f = fields();
    // Handled on its own because the clockwise formula would show 360° for it. Otherwise an offset
    // of 270 shows 90° clockwise and 270° counter-clockwise.
    if (f.offsetRotation == 0) return "0°";
    return std::to_string(f.clockwise ? 360 - f.offsetRotation : f.offsetRotation) + "°";
}

void UserInputSystem_Revolve::inputVariableRemoved(std::int64_t identifier, InputSystemType type) {
    const Fields f = fields();
    // The parameter hides the method of the same name, hence this->type(). The type must match
    // because inputs of different types can share an identifier.
    if (type == this->type() && f.inputIdentifier == std::to_string(identifier)) setInputIdentifier("0");
    if (f.objectOffsetIdentifier == identifier) change("ObjectOffsetID", &Fields::objectOffsetIdentifier, std::int64_t{0});
    if (f.percentFromCentreIdentifier == identifier) setPercentFromCentreIdentifier(0);
}

// applySetting() finds an edit by these exact titles, so a title changed here must be changed
// there too, or edits of that row are ignored.
std::vector<InputOutputSetting> UserInputSystem_Revolve::additionalSettings() const {
    const Fields f = fields();
    const InputSystemType inputType = type();
    std::vector<InputOutputSetting> rows;
    if (usesWorld(inputType)) rows.push_back(kindRow("World", f.inputWorld));
    // For sACN the identifier is picked from the variable popup and comes back as an integer; for
    // other types it is typed as text. identifierText() accepts both.
    rows.push_back(kindRow("ID", f.inputIdentifier,
                           inputType == InputSystemType::sAcn ? std::optional(kSACNVariablePopup) : std::nullopt));
    if (hasVariableRow(inputType))
        rows.push_back(kindRow("Variable", variableIndex(inputType, f.inputVariable), variableNames(inputType)));
    rows.push_back(kindRow("Clockwise", f.clockwise));
    rows.push_back(kindRow("Offset Rotation", f.offsetRotation));
    // Derived from the offset and direction, so it is not editable and applySetting() has no
    // branch for it.
    rows.push_back(kindRow("North", northText(), std::nullopt, false));
    rows.push_back(kindRow("Min Input (0°)", f.minInput));
    rows.push_back(kindRow("Max Input (360°)", f.maxInput));
    rows.push_back(kindRow("Diameter", f.range));
    rows.push_back(kindRow("% from Centre", f.percentFromCentreIdentifier, kSACNVariablePopup));
    rows.push_back(kindRow("Object Offset", f.objectOffsetIdentifier, kSACNVariablePopup));
    rows.push_back(kindRow("Output Degrees", f.outputDegrees));
    rows.push_back(kindRow("OSC ID", f.oscIdentifier));
    return rows;
}

void UserInputSystem_Revolve::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    // At most one of these three is set, since a value holds a single alternative. An edit whose
    // value does not suit its row is dropped by the null checks below.
    const std::string* text = textOf(value);
    const auto* flag = std::get_if<bool>(&value);
    const auto* number = std::get_if<std::int64_t>(&value);
    if (key == "World") {
        if (text) setInputWorld(*text);
    } else if (key == "ID") {
        if (auto identifier = identifierText(value)) setInputIdentifier(std::move(*identifier));
    } else if (key == "Variable") {
        if (auto variable = variableAt(type(), value)) setInputVariable(std::move(*variable));
    } else if (key == "Clockwise") {
        if (flag) change("Clockwise", &Fields::clockwise, *flag);
    } else if (key == "Offset Rotation") {
        if (text) {
            // Whole turns are removed and negative results become 0: 450 is stored as 90, -30 as
            // 0. The present offset is passed along as the fallback for the parser.
            std::int64_t offset = parseNumericEntryInt(*text, fields().offsetRotation) % 360;
            if (offset < 0) offset = 0;
            change("OffsetRotation", &Fields::offsetRotation, offset);
        }
    } else if (key == "Min Input (0°)") {
        // Text that does not read as a number leaves the limit unchanged.
        if (auto real = text ? readDouble(*text) : std::nullopt) change("MinInput", &Fields::minInput, *real);
    } else if (key == "Max Input (360°)") {
        if (auto real = text ? readDouble(*text) : std::nullopt) change("MaxInput", &Fields::maxInput, *real);
    } else if (key == "Diameter") {
        // Zero, negative and not-a-number entries are refused, the last because every comparison
        // with it is false.
        if (auto real = text ? readDouble(*text) : std::nullopt; real && *real > 0.0)
            change("Range", &Fields::range, *real);
    } else if (key == "% from Centre") {
        // This popup delivers the sACN variable's own identifier, not a position in a list as the
        // Variable row does.
        if (number) setPercentFromCentreIdentifier(*number);
    } else if (key == "Object Offset") {
        if (number) change("ObjectOffsetID", &Fields::objectOffsetIdentifier, *number);
    } else if (key == "Output Degrees") {
        if (flag) change("OutputDegrees", &Fields::outputDegrees, *flag);
    } else if (key == "OSC ID") {
        if (auto integer = text ? readInteger(*text) : std::nullopt)
            change("OSCIdentifier", &Fields::oscIdentifier, *integer);
    }
    requestUserInputs(type());
}

// Call it after setType(): the variable at index 0 and the default identifier are looked up for
// the type now set. Going through applySetting() gives each step its change line and computation
// request. The input range, diameter and offsets stay as they were.
void UserInputSystem_Revolve::resetForInputType() {
    const InputSystemType inputType = type();
    applySetting("Variable", std::int64_t{0});
    applySetting("ID", std::string(defaultInputIdentifier(inputType)));
    applySetting("World", std::string("0"));
}

// Several revolves may share one OSC identifier, and all of them are zeroed. The result counts
// those whose angle was usable.
std::size_t zeroRevolves(const std::vector<std::shared_ptr<UserInputSystem>>& systems, std::int64_t oscIdentifier,
                         const InputCaches* caches) {
    std::size_t zeroed = 0;
    for (const std::shared_ptr<UserInputSystem>& system : systems) {
        auto revolve = std::dynamic_pointer_cast<UserInputSystem_Revolve>(system);
        // The cast gives null for systems of the other kinds, which are skipped.
        if (!revolve || revolve->fields().oscIdentifier != oscIdentifier) continue;
        // Without caches or a current value the angle counts as 0, which resets the stored offset
        // to 0.
        const double angle = caches ? caches->revolveValue(*revolve).value_or(0.0) : 0.0;
        if (revolve->zero(angle)) ++zeroed;
    }
    return zeroed;
}

// MARK: Foy trilateration: computation, rows and edits

void UserInputSystem_FoyTrilaterate::setInputIdentifier1(std::string identifier) {
    change("InputID1", &Fields::inputIdentifier1, std::move(identifier));
}
void UserInputSystem_FoyTrilaterate::setInputIdentifier2(std::string identifier) {
    change("InputID2", &Fields::inputIdentifier2, std::move(identifier));
}
void UserInputSystem_FoyTrilaterate::setInputIdentifier3(std::string identifier) {
    change("InputID3", &Fields::inputIdentifier3, std::move(identifier));
}

UserInputSystem::Values UserInputSystem_FoyTrilaterate::compute(const std::vector<Input>& inputs,
                                                                const std::vector<Input>&) const {
    const Fields f = fields();
    // A point without a matching input keeps radius 0 and still enters the trilateration. Worlds
    // are not compared for this kind.
    double r1 = 0.0;
    double r2 = 0.0;
    double r3 = 0.0;
    for (const Input& input : inputs) {
        // A Foy reading's distance is its third value less its first.
        const auto distance = [&input] { return lastValue(input, "Z") - lastValue(input, "X"); };
        if (input.identifier == f.inputIdentifier1) r1 = distance();
        if (input.identifier == f.inputIdentifier2) r2 = distance();
        if (input.identifier == f.inputIdentifier3) r3 = distance();
    }
    // Spheres around (0, 0, 5), (3, 0, 5) and (0, 3, 5) with radii 4, 5 and 5 meet at (0, 0, 1)
    // and (0, 0, 9); the lower one, z 1, is taken.
    const std::optional<Point3D> best =
        bestTrilateration(trilaterate(f.inputPosition1, f.inputPosition2, f.inputPosition3, r1, r2, r3));
    // Spheres that do not meet give the origin, which looks the same as a real position there.
    if (!best) return {0.0, 0.0, 0.0};
    return {best->x, best->y, best->z};
}

std::vector<InputOutputSetting> UserInputSystem_FoyTrilaterate::additionalSettings() const {
    const Fields f = fields();
    std::vector<InputOutputSetting> rows;
    // Builds titles such as "Point 2 Y", which applySetting() takes apart by character position,
    // so the wording and the single digit are fixed.
    const auto point = [&rows](int n, const std::string& identifier, const Point3D& position) {
        const std::string prefix = "Point " + std::to_string(n) + " ";
        rows.push_back(kindRow(prefix + "ID", identifier));
        rows.push_back(kindRow(prefix + "X", position.x));
        rows.push_back(kindRow(prefix + "Y", position.y));
        rows.push_back(kindRow(prefix + "Z", position.z));
    };
    point(1, f.inputIdentifier1, f.inputPosition1);
    point(2, f.inputIdentifier2, f.inputPosition2);
    point(3, f.inputIdentifier3, f.inputPosition3);
    return rows;
}

void UserInputSystem_FoyTrilaterate::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    // Indexed by the point's number less one, so the coordinate branch can treat the three
    // positions alike.
    static constexpr Point3D Fields::*kPositions[] = {&Fields::inputPosition1, &Fields::inputPosition2,
                                                      &Fields::inputPosition3};
    const std::string* text = textOf(value);
    // In "Point 2 Y" the digit is at index 6, the blank at 7 and the part starts at 8. The length
    // test comes first so that the indexing stays in bounds and the part has at least one
    // character.
    if (key.size() >= 9 && key.starts_with("Point ") && key[7] == ' ' && key[6] >= '1' && key[6] <= '3') {
        const int n = key[6] - '0';
        const std::string_view part = key.substr(8);
        if (part == "ID") {
            if (text) {
                if (n == 1) setInputIdentifier1(*text);
                if (n == 2) setInputIdentifier2(*text);
                if (n == 3) setInputIdentifier3(*text);
            }
        } else if (part == "X" || part == "Y" || part == "Z") {
            Point3D Fields::*field = kPositions[n - 1];
            Point3D position = fields().*field;
            // Refers into the local copy, so assigning to it changes one coordinate and leaves the
            // other two as read; the point is then stored whole.
            double& coordinate = part == "X" ? position.x : part == "Y" ? position.y : position.z;
            // An entry that cannot be read keeps the coordinate; the point is still stored.
            coordinate = parseNumericEntry(text ? std::string_view(*text) : std::string_view(), coordinate);
            const std::string logKey = "InputPosition" + std::to_string(n);
            // Logs and stores directly, without change(), so an edit that leaves the point equal
            // still writes a line.
            logUserInputSystemChange(displayName(), logKey, position.description());
            store(field, position);
        }
    }
    requestUserInputs(type());
}

// MARK: Dual point: computation, rows and edits

void UserInputSystem_DualPoint::setInputWorld1(std::string v) { change("InputWorld1", &Fields::inputWorld1, std::move(v)); }
void UserInputSystem_DualPoint::setInputIdentifier1(std::string v) {
    change("InputIdentifier1", &Fields::inputIdentifier1, std::move(v));
}
void UserInputSystem_DualPoint::setInputVariable1(std::string v) {
    change("InputVariable1", &Fields::inputVariable1, std::move(v));
}
void UserInputSystem_DualPoint::setInputWorld2(std::string v) { change("InputWorld2", &Fields::inputWorld2, std::move(v)); }
void UserInputSystem_DualPoint::setInputIdentifier2(std::string v) {
    change("InputIdentifier2", &Fields::inputIdentifier2, std::move(v));
}
void UserInputSystem_DualPoint::setInputVariable2(std::string v) {
    change("InputVariable2", &Fields::inputVariable2, std::move(v));
}

UserInputSystem::Values UserInputSystem_DualPoint::compute(const std::vector<Input>& inputs,
                                                           const std::vector<Input>&) const {
    const Fields f = fields();
    // Both sides may name the same input with different variables.
    const auto [value1, value2] = pairOfValues(inputs, f.inputIdentifier1, f.inputWorld1, f.inputVariable1,
                                               f.inputIdentifier2, f.inputWorld2, f.inputVariable2);
    // Readings 4 and 6 with spacing 4 have their centre at 5 and differ by 2; a sine of 2/4 is an
    // angle of 30 degrees in size.
    const DualPointResult result = dualPoint(value1, value2, f.spacing, f.invert);
    return {result.centre, result.angle, 0.0};
}

namespace {

// The rows of the two chosen inputs, under the kind's own titles ("Point 1", "Variable A").
void pairRows(std::vector<InputOutputSetting>& rows, InputSystemType type, const std::string& name1,
              const std::string& name2, const std::string& world1, const std::string& world2,
              const std::string& identifier1, const std::string& identifier2, const std::string& variable1,
              const std::string& variable2) {
    // The order of the rows is first and second side by turns, and applyPairSetting() expects
    // exactly these endings after the name.
    if (usesWorld(type)) {
        rows.push_back(kindRow(name1 + " World", world1));
        rows.push_back(kindRow(name2 + " World", world2));
    }
    const auto popup = type == InputSystemType::sAcn ? std::optional(kSACNVariablePopup) : std::nullopt;
    rows.push_back(kindRow(name1 + " ID", identifier1, popup));
    rows.push_back(kindRow(name2 + " ID", identifier2, popup));
    if (hasVariableRow(type)) {
        rows.push_back(kindRow(name1 + " Variable", variableIndex(type, variable1), variableNames(type)));
        rows.push_back(kindRow(name2 + " Variable", variableIndex(type, variable2), variableNames(type)));
    }
}

// Applies an edit of one of the two chosen inputs; false when the key is not one of them.
template <typename Kind>
bool applyPairSetting(Kind& system, std::string_view key, const InputOutputSetting::Value& value,
                      std::string_view name1, std::string_view name2) {
    // Works for any kind that has the six numbered setters, which is how the dual point and maths
    // kinds share it.
    for (int n = 1; n <= 2; ++n) {
        const std::string_view name = n == 1 ? name1 : name2;
        // The character after the name must be a blank, so "Point 1" does not claim a key like
        // "Point 10 ID". The length test keeps that index in bounds.
        if (!key.starts_with(name) || key.size() <= name.size() || key[name.size()] != ' ') continue;
        const std::string_view part = key.substr(name.size() + 1);
        if (part == "World") {
            if (const std::string* text = textOf(value)) n == 1 ? system.setInputWorld1(*text) : system.setInputWorld2(*text);
        } else if (part == "ID") {
            if (auto identifier = identifierText(value))
                n == 1 ? system.setInputIdentifier1(*identifier) : system.setInputIdentifier2(*identifier);
        } else if (part == "Variable") {
            if (auto variable = variableAt(system.type(), value))
                n == 1 ? system.setInputVariable1(*variable) : system.setInputVariable2(*variable);
        } else {
            // The name fits but the part is unknown, so the caller goes on to try its own keys.
            return false;
        }
        // The key was one of the pair's, even if its value was unsuitable and nothing was stored.
        return true;
    }
    return false;
}

// The new input type must already be set, because the default identifier and the first variable
// depend on it. The names must be the titles the kind passes to applyPairSetting(), or the edits
// find no match.
template <typename Kind>
void resetPair(Kind& system, const std::string& name1, const std::string& name2) {
    const std::string identifier(defaultInputIdentifier(system.type()));
    system.applySetting(name1 + " Variable", std::int64_t{0});
    system.applySetting(name2 + " Variable", std::int64_t{0});
    system.applySetting(name1 + " ID", identifier);
    system.applySetting(name2 + " ID", identifier);
    system.applySetting(name1 + " World", std::string("0"));
    system.applySetting(name2 + " World", std::string("0"));
}

}  // namespace

std::vector<InputOutputSetting> UserInputSystem_DualPoint::additionalSettings() const {
    const Fields f = fields();
    std::vector<InputOutputSetting> rows;
    pairRows(rows, type(), "Point 1", "Point 2", f.inputWorld1, f.inputWorld2, f.inputIdentifier1,
             f.inputIdentifier2, f.inputVariable1, f.inputVariable2);
    rows.push_back(kindRow("Spacing", f.spacing));
    rows.push_back(kindRow("Invert", f.invert));
    return rows;
}

void UserInputSystem_DualPoint::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    if (!applyPairSetting(*this, key, value, "Point 1", "Point 2")) {
        const std::string* text = textOf(value);
        if (key == "Spacing") {
            // The spacing is a divisor in dualPoint(), so only values above zero are accepted.
            if (auto spacing = text ? readDouble(*text) : std::nullopt; spacing && *spacing > 0.0)
                change("Spacing", &Fields::spacing, *spacing);
        } else if (key == "Invert") {
            if (const auto* flag = std::get_if<bool>(&value)) change("Invert", &Fields::invert, *flag);
        }
    }
    requestUserInputs(type());
}

// Only the choice of inputs is reset; spacing and invert are kept.
void UserInputSystem_DualPoint::resetForInputType() { resetPair(*this, "Point 1", "Point 2"); }

// MARK: Maths: computation, rows and edits

void UserInputSystem_Maths::setInputWorld1(std::string v) { change("InputWorld1", &Fields::inputWorld1, std::move(v)); }
void UserInputSystem_Maths::setInputIdentifier1(std::string v) {
    change("InputIdentifier1", &Fields::inputIdentifier1, std::move(v));
}
void UserInputSystem_Maths::setInputVariable1(std::string v) {
    change("InputVariable1", &Fields::inputVariable1, std::move(v));
}
void UserInputSystem_Maths::setInputWorld2(std::string v) { change("InputWorld2", &Fields::inputWorld2, std::move(v)); }
void UserInputSystem_Maths::setInputIdentifier2(std::string v) {
    change("InputIdentifier2", &Fields::inputIdentifier2, std::move(v));
}
void UserInputSystem_Maths::setInputVariable2(std::string v) {
    change("InputVariable2", &Fields::inputVariable2, std::move(v));
}
// Stores the text without checking it. Text typed by a user has to pass acceptedEquation() first,
// as applySetting() does.
void UserInputSystem_Maths::setMaths(std::string maths) { change("Maths", &Fields::maths, std::move(maths)); }

// Returns the filtered text, not the entry itself: "$a + 5" comes back as "$a+5". The trial run
// binds both values to 0 and only its success counts, not its result.
std::optional<std::string> UserInputSystem_Maths::acceptedEquation(std::string_view entry) {
    std::string equation = filterMathsEntry(entry);
    // Stored, an expression that cannot be evaluated would silently give 0 on every pass.
    if (!evaluateMathsExpression(equation, 0.0, 0.0)) return std::nullopt;
    return equation;
}

UserInputSystem::Values UserInputSystem_Maths::compute(const std::vector<Input>& inputs,
                                                       const std::vector<Input>&) const {
    const Fields f = fields();
    const auto [a, b] = pairOfValues(inputs, f.inputIdentifier1, f.inputWorld1, f.inputVariable1,
                                     f.inputIdentifier2, f.inputWorld2, f.inputVariable2);
    // With "$a+$b*2", a = 1 and b = 3 the result is 7, given as x, y and z alike. An expression
    // that fails to evaluate counts as 0.
    const double v = evaluateMathsExpression(f.maths, a, b).value_or(0.0);
    return {v, v, v};
}

std::vector<InputOutputSetting> UserInputSystem_Maths::additionalSettings() const {
    const Fields f = fields();
    std::vector<InputOutputSetting> rows;
    pairRows(rows, type(), "Variable A", "Variable B", f.inputWorld1, f.inputWorld2, f.inputIdentifier1,
             f.inputIdentifier2, f.inputVariable1, f.inputVariable2);
    rows.push_back(kindRow("Equation", f.maths));
    return rows;
}

void UserInputSystem_Maths::applySetting(std::string_view key, const InputOutputSetting::Value& value) {
    // The pair's keys are tried first; "Equation" is looked at only when none of them fits. A
    // refused equation leaves the stored one in place.
    if (!applyPairSetting(*this, key, value, "Variable A", "Variable B") && key == "Equation") {
        if (const std::string* text = textOf(value))
            if (auto equation = acceptedEquation(*text)) setMaths(std::move(*equation));
    }
    requestUserInputs(type());
}

// The equation survives a change of input type; only the two variables' sources are reset.
void UserInputSystem_Maths::resetForInputType() { resetPair(*this, "Variable A", "Variable B"); }

}  // namespace pelomar
