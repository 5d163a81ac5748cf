/*
 * Holds what every derived input shares: identity, label, order and input type, each read or
 * written under the system's own lock, plus neutral defaults for the virtual methods. New systems
 * come from make(), from converted() when the kind changes, or from decoding, where the kind reads
 * its own keys and then calls decodeBase(). Saving mirrors that through encodeBase(). A
 * process-wide counter supplies the order of systems stored without one.
 */
#include "inputs/user_inputs/UserInputSystem.h"

#include <algorithm>
#include <atomic>

#include "app/General/LogLines.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/ArchiveHelpers.h"
#include "model/Locked.h"

namespace pelomar {

namespace {

// Shared by every show the process reads.
std::atomic<std::int64_t> gUnorderedSystems{0};

// The search in nextFreeIdentifier() stops short of the last identifier, which is only the
// fallback once the 6999 numbers below it are taken.
constexpr std::int64_t kFirstIdentifier = 1001;
constexpr std::int64_t kLastIdentifier = 8000;

// A new kind needs a row here and a case in make().
constexpr std::array<UserInputSystemKindRow, 4> kKinds{{
    {"Revolve", UserInputSystemType::revolve},
    {"Trilateration (Foy)", UserInputSystemType::foyTrilaterate},
    {"Dual Point", UserInputSystemType::dualPoint},
    {"Maths", UserInputSystemType::maths},
}};

}  // namespace

const std::array<UserInputSystemKindRow, 4>& userInputSystemKinds() { return kKinds; }

UserInputSystem::UserInputSystem(InputSystemType type) : _uniqueIdentifier(Uuid::generate()), _type(type) {}

// The source is read through its locking getters, so it may be in use elsewhere meanwhile.
UserInputSystem::UserInputSystem(Copying, const UserInputSystem& source)
    : _uniqueIdentifier(Uuid::generate()),
      _identifier(source.identifier()),
      _label(source.label()),
      _type(source.type()) {}

Uuid UserInputSystem::uniqueIdentifier() const { return readLocked(mutex, _uniqueIdentifier); }
std::int64_t UserInputSystem::identifier() const { return readLocked(mutex, _identifier); }
void UserInputSystem::setIdentifier(std::int64_t identifier) { writeLocked(mutex, _identifier, identifier); }
std::string UserInputSystem::label() const { return readLocked(mutex, _label); }
void UserInputSystem::setLabel(std::string label) {
    // Logged before the store, so displayName() still shows the old label, and before the move
    // below empties the argument.
    logUserInputSystemChange(displayName(), "Label", label);
    writeLocked(mutex, _label, std::move(label));
}
std::int64_t UserInputSystem::order() const { return readLocked(mutex, _order); }
void UserInputSystem::setOrder(std::int64_t order) { writeLocked(mutex, _order, order); }
InputSystemType UserInputSystem::type() const { return readLocked(mutex, _type); }
void UserInputSystem::setType(InputSystemType type) { writeLocked(mutex, _type, type); }

std::string UserInputSystem::displayName() const {
    return "\"" + label() + "\" (" + std::to_string(identifier()) + ")";
}

UserInputSystem::Values UserInputSystem::compute(const std::vector<Input>&, const std::vector<Input>&) const {
    return {0.0, 0.0, 0.0};
}
bool UserInputSystem::acceptsInputType(InputSystemType) const { return false; }
bool UserInputSystem::recomputesOnSACNChange() const { return false; }
void UserInputSystem::inputVariableRemoved(std::int64_t, InputSystemType) {}
std::vector<InputOutputSetting> UserInputSystem::additionalSettings() const { return {}; }
void UserInputSystem::applySetting(std::string_view, const InputOutputSetting::Value&) {}
void UserInputSystem::resetForInputType() {}

std::int64_t UserInputSystem::nextFreeIdentifier(const std::vector<std::shared_ptr<UserInputSystem>>& systems) {
    // Collected once, so each system is locked a single time and not once per candidate. With
    // 1001, 1002 and 1004 taken the result is 1003; with no systems it is 1001.
    std::vector<std::int64_t> taken;
    taken.reserve(systems.size());
    for (const std::shared_ptr<UserInputSystem>& system : systems) taken.push_back(system->identifier());
    for (std::int64_t candidate = kFirstIdentifier; candidate < kLastIdentifier; ++candidate)
        if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) return candidate;
    return kLastIdentifier;
}

std::shared_ptr<UserInputSystem> UserInputSystem::make(UserInputSystemType kind) {
    switch (kind) {
        case UserInputSystemType::revolve: return std::make_shared<UserInputSystem_Revolve>();
        case UserInputSystemType::foyTrilaterate: return std::make_shared<UserInputSystem_FoyTrilaterate>();
        case UserInputSystemType::dualPoint: return std::make_shared<UserInputSystem_DualPoint>();
        case UserInputSystemType::maths: return std::make_shared<UserInputSystem_Maths>();
    }
    // Reached only by an enum value outside the four cases.
    return std::make_shared<UserInputSystem_Revolve>();
}

std::shared_ptr<UserInputSystem> UserInputSystem::converted(UserInputSystemType kind, const UserInputSystem& source) {
    std::shared_ptr<UserInputSystem> system = make(kind);
    // Set before the label, whose log line names the system by its identifier. The input type and
    // unique identifier are not carried over.
    system->setIdentifier(source.identifier());
    system->setLabel(source.label());
    system->setOrder(source.order());
    return system;
}

void UserInputSystem::encodeBase(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("uniqueIdentifier", uniqueIdentifier());
    coder.encodeInteger("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeInteger("order", order());
    // Stored as the enum's number, so renumbering InputSystemType would change the meaning of
    // saved files.
    coder.encodeInteger("type", static_cast<std::int64_t>(type()));
}

void UserInputSystem::decodeBase(archive::KeyedUnarchiver& coder) {
    // Not yet shared: the fields are set directly. A value of another kind keeps the default.
    if (std::optional<archive::ArchiveValue> value = coder.decodeValue("uniqueIdentifier")) {
        // Replaces the identifier generated at construction, so a system keeps its identity across
        // saving and loading.
        if (const Uuid* identifier = value->asUUID()) _uniqueIdentifier = *identifier;
    }
    _identifier = coder.decodeInteger("identifier");
    if (std::optional<std::string> label = decodeStringIf(coder, "label")) _label = std::move(*label);
    // The first system without the key gets 0, the next 1, and so on across all shows read.
    _order = coder.containsValue("order") ? coder.decodeInteger("order") : gUnorderedSystems.fetch_add(1);
    _type = inputSystemTypeFromRawValue(coder.decodeInteger("type"));
}

}  // namespace pelomar
