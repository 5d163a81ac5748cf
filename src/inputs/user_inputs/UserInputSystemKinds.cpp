#include "inputs/user_inputs/UserInputSystemKinds.h"

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/Locked.h"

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

void encodePoint(archive::KeyedArchiver& coder, std::string_view key, const Point3D& point) {
    const Point3D::HelperClass helper(point);
    coder.encodeObject(key, &helper);
}

// Every type but OSC, user and none.
bool isTrackedType(InputSystemType type) {
    return type != InputSystemType::osc && type != InputSystemType::user && type != InputSystemType::none;
}

template <typename Kind>
std::shared_ptr<UserInputSystem> copyAmong(std::shared_ptr<Kind> copied,
                                           const std::vector<std::shared_ptr<UserInputSystem>>& systems) {
    copied->setIdentifier(UserInputSystem::nextFreeIdentifier(systems));
    return copied;
}

template <typename Kind>
typename Kind::Fields fieldsOf(const UserInputSystem& source) {
    const auto* same = dynamic_cast<const Kind*>(&source);
    return same ? same->fields() : typename Kind::Fields{};
}

}  // namespace

// MARK: Revolve

UserInputSystem_Revolve::UserInputSystem_Revolve() : UserInputSystem(InputSystemType::sts) {}
UserInputSystem_Revolve::UserInputSystem_Revolve(Copying, const UserInputSystem& source)
    : UserInputSystem(Copying{}, source), fields_(fieldsOf<UserInputSystem_Revolve>(source)) {}

UserInputSystem_Revolve::Fields UserInputSystem_Revolve::fields() const { return readLocked(mutex, fields_); }
void UserInputSystem_Revolve::setFields(Fields fields) { writeLocked(mutex, fields_, std::move(fields)); }

bool UserInputSystem_Revolve::acceptsInputType(InputSystemType type) const { return isTrackedType(type); }

std::shared_ptr<UserInputSystem> UserInputSystem_Revolve::copy(
    const std::vector<std::shared_ptr<UserInputSystem>>& systems) const {
    return copyAmong(std::shared_ptr<UserInputSystem_Revolve>(new UserInputSystem_Revolve(Copying{}, *this)), systems);
}

std::vector<std::string> UserInputSystem_Revolve::archiveClassChain() const {
    return {"Pelomar.UserInputSystem_Revolve", "Pelomar.UserInputSystem", "NSObject"};
}

void UserInputSystem_Revolve::encode(archive::KeyedArchiver& coder) const {
    const Fields f = fields();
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
    encodeBase(coder);
}

std::shared_ptr<UserInputSystem_Revolve> UserInputSystem_Revolve::decode(archive::KeyedUnarchiver& coder) {
    auto system = std::make_shared<UserInputSystem_Revolve>();
    Fields& f = system->fields_;
    decodeText(coder, "inputWorld", f.inputWorld);
    decodeText(coder, "inputIdentifier", f.inputIdentifier);
    decodeText(coder, "inputVariable", f.inputVariable);
    // Older files lack some keys: these read as the archive's zero, not the defaults.
    f.clockwise = coder.decodeBool("clockwise");
    f.offsetRotation = coder.decodeInteger("offsetRotation");
    if (coder.containsValue("minInput")) f.minInput = coder.decodeDouble("minInput");
    if (coder.containsValue("maxInput")) f.maxInput = coder.decodeDouble("maxInput");
    f.percentFromCentreIdentifier = coder.decodeInteger("percentFromCentreIdentifier");
    f.objectOffsetIdentifier = coder.decodeInteger("objectOffsetIdentifier");
    f.outputDegrees = coder.decodeBool("outputDegrees");
    f.range = coder.decodeDouble("range");
    if (coder.containsValue("oscIdentifier")) f.oscIdentifier = coder.decodeInteger("oscIdentifier");
    system->decodeBase(coder);
    return system;
}

// MARK: Foy trilateration

UserInputSystem_FoyTrilaterate::UserInputSystem_FoyTrilaterate() : UserInputSystem(InputSystemType::foy) {}
UserInputSystem_FoyTrilaterate::UserInputSystem_FoyTrilaterate(Copying, const UserInputSystem& source)
    : UserInputSystem(Copying{}, source), fields_(fieldsOf<UserInputSystem_FoyTrilaterate>(source)) {}

UserInputSystem_FoyTrilaterate::Fields UserInputSystem_FoyTrilaterate::fields() const {
    return readLocked(mutex, fields_);
}
void UserInputSystem_FoyTrilaterate::setFields(Fields fields) { writeLocked(mutex, fields_, std::move(fields)); }

std::shared_ptr<UserInputSystem> UserInputSystem_FoyTrilaterate::copy(
    const std::vector<std::shared_ptr<UserInputSystem>>& systems) const {
    return copyAmong(std::shared_ptr<UserInputSystem_FoyTrilaterate>(new UserInputSystem_FoyTrilaterate(Copying{}, *this)),
                     systems);
}

std::vector<std::string> UserInputSystem_FoyTrilaterate::archiveClassChain() const {
    return {"Pelomar.UserInputSystem_FoyTrilaterate", "Pelomar.UserInputSystem", "NSObject"};
}

void UserInputSystem_FoyTrilaterate::encode(archive::KeyedArchiver& coder) const {
    const Fields f = fields();
    coder.encodeString("inputIdentifier1", f.inputIdentifier1);
    encodePoint(coder, "inputPosition1", f.inputPosition1);
    coder.encodeString("inputIdentifier2", f.inputIdentifier2);
    encodePoint(coder, "inputPosition2", f.inputPosition2);
    coder.encodeString("inputIdentifier3", f.inputIdentifier3);
    encodePoint(coder, "inputPosition3", f.inputPosition3);
    encodeBase(coder);
}

std::shared_ptr<UserInputSystem_FoyTrilaterate> UserInputSystem_FoyTrilaterate::decode(
    archive::KeyedUnarchiver& coder) {
    auto system = std::make_shared<UserInputSystem_FoyTrilaterate>();
    Fields& f = system->fields_;
    decodeText(coder, "inputIdentifier1", f.inputIdentifier1);
    decodePoint(coder, "inputPosition1", f.inputPosition1);
    decodeText(coder, "inputIdentifier2", f.inputIdentifier2);
    decodePoint(coder, "inputPosition2", f.inputPosition2);
    decodeText(coder, "inputIdentifier3", f.inputIdentifier3);
    decodePoint(coder, "inputPosition3", f.inputPosition3);
    system->decodeBase(coder);
    return system;
}

// MARK: Dual point

UserInputSystem_DualPoint::UserInputSystem_DualPoint() : UserInputSystem(InputSystemType::sts) {}
UserInputSystem_DualPoint::UserInputSystem_DualPoint(Copying, const UserInputSystem& source)
    : UserInputSystem(Copying{}, source), fields_(fieldsOf<UserInputSystem_DualPoint>(source)) {}

UserInputSystem_DualPoint::Fields UserInputSystem_DualPoint::fields() const { return readLocked(mutex, fields_); }
void UserInputSystem_DualPoint::setFields(Fields fields) { writeLocked(mutex, fields_, std::move(fields)); }

bool UserInputSystem_DualPoint::acceptsInputType(InputSystemType type) const { return isTrackedType(type); }

std::shared_ptr<UserInputSystem> UserInputSystem_DualPoint::copy(
    const std::vector<std::shared_ptr<UserInputSystem>>& systems) const {
    return copyAmong(std::shared_ptr<UserInputSystem_DualPoint>(new UserInputSystem_DualPoint(Copying{}, *this)),
                     systems);
}

std::vector<std::string> UserInputSystem_DualPoint::archiveClassChain() const {
    return {"Pelomar.UserInputSystem_DualPoint", "Pelomar.UserInputSystem", "NSObject"};
}

void UserInputSystem_DualPoint::encode(archive::KeyedArchiver& coder) const {
    const Fields f = fields();
    coder.encodeString("inputWorld1", f.inputWorld1);
    coder.encodeString("inputIdentifier1", f.inputIdentifier1);
    coder.encodeString("inputVariable1", f.inputVariable1);
    coder.encodeString("inputWorld2", f.inputWorld2);
    coder.encodeString("inputIdentifier2", f.inputIdentifier2);
    coder.encodeString("inputVariable2", f.inputVariable2);
    coder.encodeDouble("spacing", f.spacing);
    coder.encodeBool("invert", f.invert);
    encodeBase(coder);
}

std::shared_ptr<UserInputSystem_DualPoint> UserInputSystem_DualPoint::decode(archive::KeyedUnarchiver& coder) {
    auto system = std::make_shared<UserInputSystem_DualPoint>();
    Fields& f = system->fields_;
    decodeText(coder, "inputWorld1", f.inputWorld1);
    decodeText(coder, "inputIdentifier1", f.inputIdentifier1);
    decodeText(coder, "inputVariable1", f.inputVariable1);
    decodeText(coder, "inputWorld2", f.inputWorld2);
    decodeText(coder, "inputIdentifier2", f.inputIdentifier2);
    decodeText(coder, "inputVariable2", f.inputVariable2);
    f.spacing = coder.decodeDouble("spacing");
    f.invert = coder.decodeBool("invert");
    system->decodeBase(coder);
    return system;
}

// MARK: Maths

UserInputSystem_Maths::UserInputSystem_Maths() : UserInputSystem(InputSystemType::sts) {}
UserInputSystem_Maths::UserInputSystem_Maths(Copying, const UserInputSystem& source)
    : UserInputSystem(Copying{}, source), fields_(fieldsOf<UserInputSystem_Maths>(source)) {}

UserInputSystem_Maths::Fields UserInputSystem_Maths::fields() const { return readLocked(mutex, fields_); }
void UserInputSystem_Maths::setFields(Fields fields) { writeLocked(mutex, fields_, std::move(fields)); }

bool UserInputSystem_Maths::acceptsInputType(InputSystemType type) const { return isTrackedType(type); }

std::shared_ptr<UserInputSystem> UserInputSystem_Maths::copy(
    const std::vector<std::shared_ptr<UserInputSystem>>& systems) const {
    return copyAmong(std::shared_ptr<UserInputSystem_Maths>(new UserInputSystem_Maths(Copying{}, *this)), systems);
}

std::vector<std::string> UserInputSystem_Maths::archiveClassChain() const {
    return {"Pelomar.UserInputSystem_Maths", "Pelomar.UserInputSystem", "NSObject"};
}

namespace {

// The maths kind's text keys in archive order, with their fields.
template <typename Fields>
auto mathsTexts(Fields& f) {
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

}  // namespace

void UserInputSystem_Maths::encode(archive::KeyedArchiver& coder) const {
    const Fields f = fields();
    for (const auto& [key, field] : mathsTexts(f)) coder.encodeString(key, *field);
    encodeBase(coder);
}

std::shared_ptr<UserInputSystem_Maths> UserInputSystem_Maths::decode(archive::KeyedUnarchiver& coder) {
    auto system = std::make_shared<UserInputSystem_Maths>();
    for (const auto& [key, field] : mathsTexts(system->fields_)) decodeText(coder, key, *field);
    system->decodeBase(coder);
    return system;
}

}  // namespace pelomar
