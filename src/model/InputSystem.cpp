/*
 * Holds the settings of the input systems, fills a list up with default systems, and moves the
 * records to and from an archive. Each kind is a thin subclass whose constructor passes its
 * archive class name to the base and sets its type, port and multicast group. On saving,
 * archiveClassChain supplies the names and encode the base keys. On loading, the factory
 * registered under a name builds the matching object, and decodeBase then overwrites the
 * constructor's defaults. The accessors share one mutex per object, held for a single field at a
 * time.
 */
#include "model/InputSystem.h"

#include <algorithm>

#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"

namespace pelomar {

InputSystem::InputSystem() : InputSystem("Pelomar.InputSystem") {}
InputSystem::InputSystem(std::string className) : className_(std::move(className)) {}

// The accessors below copy or replace one field under state_. The mutex is not recursive, so none
// of them may be called while it is held.
InputSystemType InputSystem::type() const {
    std::lock_guard guard(state_);
    return type_;
}
void InputSystem::setType(InputSystemType type) {
    std::lock_guard guard(state_);
    type_ = type;
}
std::vector<std::int64_t> InputSystem::ports() const {
    std::lock_guard guard(state_);
    return ports_;
}
void InputSystem::setPorts(std::vector<std::int64_t> ports) {
    std::lock_guard guard(state_);
    ports_ = std::move(ports);
}
std::vector<std::int64_t> InputSystem::interfaceIdentifiers() const {
    std::lock_guard guard(state_);
    return interfaceIdentifiers_;
}
void InputSystem::setInterfaceIdentifiers(std::vector<std::int64_t> interfaceIdentifiers) {
    std::lock_guard guard(state_);
    interfaceIdentifiers_ = std::move(interfaceIdentifiers);
}
bool InputSystem::enabled() const {
    std::lock_guard guard(state_);
    return enabled_;
}
void InputSystem::setEnabled(bool enabled) {
    std::lock_guard guard(state_);
    enabled_ = enabled;
}
std::string InputSystem::multicastGroup() const {
    std::lock_guard guard(state_);
    return multicastGroup_;
}
void InputSystem::setMulticastGroup(std::string group) {
    std::lock_guard guard(state_);
    multicastGroup_ = std::move(group);
}
std::vector<std::shared_ptr<InputSystemVariable>> InputSystem::variables() const {
    std::lock_guard guard(state_);
    return variables_;
}
void InputSystem::setVariables(std::vector<std::shared_ptr<InputSystemVariable>> variables) {
    std::lock_guard guard(state_);
    variables_ = std::move(variables);
}

std::vector<std::shared_ptr<InputSystem>> InputSystem::addMissingSystems(
    std::vector<std::shared_ptr<InputSystem>> systems) {
    // The search runs over the list as passed in; the defaults appended below need no second look,
    // since each type has one row in the table. Entries must not be null, because type() is called
    // through them.
    const std::vector<std::shared_ptr<InputSystem>> given = systems;
    auto has = [&given](InputSystemType type) {
        return std::any_of(given.begin(), given.end(), [type](const auto& system) { return system->type() == type; });
    };
    // Walking the table fixes the order of the added systems, whatever order the given ones have.
    for (const InputSystemTypeRow& row : inputSystemTypeTable()) {
        const InputSystemType type = row.type;
        if (type == InputSystemType::user || type == InputSystemType::none || has(type)) continue;
        std::shared_ptr<InputSystem> system;
        switch (type) {
            case InputSystemType::foy: system = std::make_shared<InputSystem_Foy>(); break;
            case InputSystemType::mardeck: system = std::make_shared<InputSystem_Mardeck>(); break;
            case InputSystemType::prg: system = std::make_shared<InputSystem_PRG>(); break;
            case InputSystemType::sAcn: system = std::make_shared<InputSystem_SACN>(); break;
            case InputSystemType::otp: system = std::make_shared<InputSystem_OTP>(); break;
            case InputSystemType::psn1:
            case InputSystemType::psn2:
                // One class serves both PosiStageNet versions. Its constructor chooses psn1, so
                // the type is set again here; the port can stay, as both versions use 56565.
                system = std::make_shared<InputSystem_PSN>();
                system->setType(type);
                break;
            default:
                // Types without a class of their own use the base class, which starts as foy with
                // no ports, so both must be set: EN-NET14 gets port 3011. The multicast group
                // stays empty.
                system = std::make_shared<InputSystem>();
                system->setType(type);
                system->setPorts({defaultPort(type)});
                break;
        }
        systems.push_back(std::move(system));
    }
    return systems;
}

std::vector<std::string> InputSystem::archiveClassChain() const {
    // Names run from the most derived class to the root; the separate case keeps the base class
    // from being listed twice. className_ is set only in the constructor, so it is read without
    // the lock.
    if (className_ == "Pelomar.InputSystem") return {className_, "NSObject"};
    return {className_, "Pelomar.InputSystem", "NSObject"};
}

void InputSystem::encode(archive::KeyedArchiver& coder) const {
    // Copied once, so that "ports" and "port" below come from the same state even if another
    // thread sets the ports meanwhile. The getters lock for themselves, so state_ must not be held
    // around them.
    const std::vector<std::int64_t> listening = ports();
    const std::vector<std::int64_t> slots = interfaceIdentifiers();
    coder.encodeInteger("type", static_cast<std::int64_t>(type()));
    coder.encodeIntegers("ports", listening);
    // The single port repeats the first of the list, or 0 for an empty one: ports 6061 and 6062
    // give 6061. decodeBase reads it only when "ports" is absent.
    coder.encodeInteger("port", listening.empty() ? 0 : listening.front());
    coder.encodeIntegers("interfaceIdentifiers", slots);
    coder.encodeBool("enabled", enabled());
    coder.encodeString("multicastGroup", multicastGroup());
}

void InputSystem::decodeBase(InputSystem& system, archive::KeyedUnarchiver& coder) {
    // Fields are written without the lock, which holds only while no other thread can reach the
    // object; the factories below pass one they have just made. The stored type replaces the
    // constructor's, which is how a PSN system comes back as psn2, and an unknown raw value
    // becomes none.
    system.type_ = inputSystemTypeFromRawValue(coder.decodeInteger("type"));
    if (coder.containsValue("ports")) {
        system.ports_ = coder.decodeIntegers("ports").value_or(std::vector<std::int64_t>{});
    } else {
        system.ports_ = {coder.decodeInteger("port")};
    }
    // The list wins over the single identifier; with neither key the result is the one slot 0, the
    // same as a new object has.
    if (coder.containsValue("interfaceIdentifiers")) {
        system.interfaceIdentifiers_ = coder.decodeIntegers("interfaceIdentifiers").value_or(std::vector<std::int64_t>{});
    } else if (coder.containsValue("interfaceIdentifier")) {
        system.interfaceIdentifiers_ = {coder.decodeInteger("interfaceIdentifier")};
    } else {
        system.interfaceIdentifiers_ = {0};
    }
    system.enabled_ = coder.decodeBool("enabled");
    // Without a stored group the text becomes empty, so a default set by the constructor, such as
    // Foy's, does not survive decoding.
    system.multicastGroup_ = decodeStringIf(coder, "multicastGroup").value_or("");
}

namespace {

// Types whose default port is 0, such as sACN and OTP, get a list holding one 0, not an empty
// list.
void setDefaults(InputSystem& system, InputSystemType type, std::string group) {
    system.setType(type);
    system.setPorts({defaultPort(type)});
    system.setMulticastGroup(std::move(group));
}

}  // namespace

InputSystem_Foy::InputSystem_Foy() : InputSystem("Pelomar.InputSystem_Foy") {
    setDefaults(*this, InputSystemType::foy, "239.0.0.50");
}
InputSystem_SACN::InputSystem_SACN() : InputSystem("Pelomar.InputSystem_SACN") {
    setDefaults(*this, InputSystemType::sAcn, "");
}
InputSystem_PSN::InputSystem_PSN() : InputSystem("Pelomar.InputSystem_PSN") {
    setDefaults(*this, InputSystemType::psn1, "236.10.10.10");
}
InputSystem_Mardeck::InputSystem_Mardeck() : InputSystem("Pelomar.InputSystem_Mardeck") {
    setDefaults(*this, InputSystemType::mardeck, "239.195.0.1");
}
InputSystem_PRG::InputSystem_PRG() : InputSystem("Pelomar.InputSystem_PRG") {
    setDefaults(*this, InputSystemType::prg, "");
}
InputSystem_OTP::InputSystem_OTP() : InputSystem("Pelomar.InputSystem_OTP") {
    setDefaults(*this, InputSystemType::otp, "");
}

UserInputSystem::UserInputSystem(std::string className) : className_(std::move(className)) {}

std::vector<std::string> UserInputSystem::archiveClassChain() const {
    if (className_ == "Pelomar.UserInputSystem") return {className_, "NSObject"};
    return {className_, "Pelomar.UserInputSystem", "NSObject"};
}

void UserInputSystem::encode(archive::KeyedArchiver&) const {}

// Each name registered here must equal the one the matching object stores in className_, so that
// what archiveClassChain reports leads back to the same class.
void registerInputSystemClasses(archive::ClassRegistry& registry) {
    registry.registerClass("Pelomar.InputSystem", [](archive::KeyedUnarchiver& coder) {
        auto system = std::make_shared<InputSystem>();
        InputSystem::decodeBase(*system, coder);
        return std::static_pointer_cast<archive::Archivable>(system);
    });
    auto registerKind = [&registry](std::string name, auto make) {
        // The inner lambda keeps its own copy of make, as it may run after registerKind has
        // returned; registry is captured by reference but used only during this call.
        registry.registerClass(std::move(name), [make](archive::KeyedUnarchiver& coder) {
            std::shared_ptr<InputSystem> system = make();
            InputSystem::decodeBase(*system, coder);
            return std::static_pointer_cast<archive::Archivable>(system);
        });
    };
    registerKind("Pelomar.InputSystem_Foy", [] { return std::make_shared<InputSystem_Foy>(); });
    registerKind("Pelomar.InputSystem_SACN", [] { return std::make_shared<InputSystem_SACN>(); });
    registerKind("Pelomar.InputSystem_PSN", [] { return std::make_shared<InputSystem_PSN>(); });
    registerKind("Pelomar.InputSystem_Mardeck", [] { return std::make_shared<InputSystem_Mardeck>(); });
    registerKind("Pelomar.InputSystem_PRG", [] { return std::make_shared<InputSystem_PRG>(); });
    registerKind("Pelomar.InputSystem_OTP", [] { return std::make_shared<InputSystem_OTP>(); });
    // All five names build the same class. The name is passed on to the object, so it is archived
    // again under the name it was read from.
    for (const char* name : {"Pelomar.UserInputSystem", "Pelomar.UserInputSystem_FoyTrilaterate",
                             "Pelomar.UserInputSystem_Revolve", "Pelomar.UserInputSystem_DualPoint",
                             "Pelomar.UserInputSystem_Maths"}) {
        std::string className = name;
        registry.registerClass(className, [className](archive::KeyedUnarchiver&) {
            return std::static_pointer_cast<archive::Archivable>(std::make_shared<UserInputSystem>(className));
        });
    }
}

}  // namespace pelomar
