#include "model/OutputSystem.h"

#include <algorithm>

#include "app/archive/ArchiveError.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"

namespace pelomar {

OutputSystem::OutputSystem() = default;

OutputSystemType OutputSystem::type() const {
    std::lock_guard guard(state_);
    return type_;
}
void OutputSystem::setType(OutputSystemType type) {
    std::lock_guard guard(state_);
    type_ = type;
}
std::int64_t OutputSystem::port() const {
    std::lock_guard guard(state_);
    return port_;
}
void OutputSystem::setPort(std::int64_t port) {
    std::lock_guard guard(state_);
    port_ = port;
}
std::int64_t OutputSystem::rate() const {
    std::lock_guard guard(state_);
    return rate_;
}
std::vector<std::int64_t> OutputSystem::interfaceIdentifiers() const {
    std::lock_guard guard(state_);
    return interfaceIdentifiers_;
}
bool OutputSystem::enabled() const {
    std::lock_guard guard(state_);
    return enabled_;
}
void OutputSystem::setEnabled(bool enabled) {
    std::lock_guard guard(state_);
    enabled_ = enabled;
}
std::string OutputSystem::destinations() const {
    std::lock_guard guard(state_);
    return destinations_;
}

std::vector<std::shared_ptr<OutputSystem>> OutputSystem::addMissingSystems(
    std::vector<std::shared_ptr<OutputSystem>> systems) {
    const std::vector<std::shared_ptr<OutputSystem>> given = systems;
    for (const OutputSystemTypeRow& row : outputSystemTypeTable()) {
        const bool present = std::any_of(given.begin(), given.end(),
                                         [&row](const auto& system) { return system->type() == row.type; });
        if (present) continue;
        switch (row.type) {
            case OutputSystemType::osc:
            case OutputSystemType::udp: {
                auto system = std::make_shared<OutputSystem>();
                system->setType(row.type);
                system->setPort(row.type == OutputSystemType::osc ? 3002 : 3004);
                systems.push_back(std::move(system));
                break;
            }
            case OutputSystemType::sAcn: systems.push_back(std::make_shared<OutputSystem_SACN>()); break;
        }
    }
    return systems;
}

std::vector<std::string> OutputSystem::archiveClassChain() const { return {"Pelomar.OutputSystem", "NSObject"}; }

void OutputSystem::encode(archive::KeyedArchiver& coder) const {
    const std::vector<std::int64_t> slots = interfaceIdentifiers();
    coder.encodeInteger("type", static_cast<std::int64_t>(type()));
    coder.encodeString("destinations", destinations());
    coder.encodeString("destinationIP", "255.255.255.255");
    coder.encodeInteger("port", port());
    coder.encodeInteger("rate", rate());
    coder.encodeIntegers("interfaceIdentifiers", slots);
    coder.encodeInteger("interfaceIdentifier", slots.empty() ? 0 : slots.front());
    coder.encodeBool("enabled", enabled());
}

bool OutputSystem::decodeBase(OutputSystem& system, archive::KeyedUnarchiver& coder, record_reading::WrongKinds& read) {
    const std::optional<OutputSystemType> type = outputSystemTypeFromRaw(read.integer("type"));
    if (!type) return false;
    system.type_ = *type;
    const char* destinationsKey = coder.containsValue("destinations") ? "destinations" : "destinationIP";
    system.destinations_ = read.text(destinationsKey).value_or("255.255.255.255");
    system.port_ = read.integer("port");
    system.rate_ = read.integer("rate");
    if (coder.containsValue("interfaceIdentifiers")) {
        system.interfaceIdentifiers_ = read.valueOr(record_reading::readIntegers(coder, "interfaceIdentifiers"),
                                                    "interfaceIdentifiers", std::vector<std::int64_t>{});
    } else if (coder.containsValue("interfaceIdentifier")) {
        system.interfaceIdentifiers_ = {read.integer("interfaceIdentifier")};
    } else {
        system.interfaceIdentifiers_ = {0};
    }
    system.enabled_ = read.boolean("enabled");
    return true;
}

OutputSystem_SACN::OutputSystem_SACN() {
    setType(OutputSystemType::sAcn);
    setPort(0);
}

std::int64_t OutputSystem_SACN::priority() const {
    std::lock_guard guard(state_);
    return priority_;
}
std::int64_t OutputSystem_SACN::perSlotPriority() const {
    std::lock_guard guard(state_);
    return perSlotPriority_;
}
bool OutputSystem_SACN::merge() const {
    std::lock_guard guard(state_);
    return merge_;
}
bool OutputSystem_SACN::backupHigherPriority() const {
    std::lock_guard guard(state_);
    return backupHigherPriority_;
}

std::vector<std::string> OutputSystem_SACN::archiveClassChain() const {
    return {"Pelomar.OutputSystem_SACN", "Pelomar.OutputSystem", "NSObject"};
}

void OutputSystem_SACN::encode(archive::KeyedArchiver& coder) const {
    coder.encodeInteger("priority", priority());
    coder.encodeInteger("perSlotPriority", perSlotPriority());
    coder.encodeBool("mergeOutput", merge());
    coder.encodeBool("backupHigherPriority", backupHigherPriority());
    OutputSystem::encode(coder);
}

void OutputSystem_SACN::decodeOwn(OutputSystem_SACN& system, record_reading::WrongKinds& read) {
    system.priority_ = read.integer("priority");
    system.perSlotPriority_ = read.integer("perSlotPriority", 150);
    system.merge_ = read.boolean("mergeOutput");
    system.backupHigherPriority_ = read.boolean("backupHigherPriority");
}

void registerOutputSystemClasses(archive::ClassRegistry& registry) {
    registry.registerClass("Pelomar.OutputSystem", [](archive::KeyedUnarchiver& coder) {
        record_reading::WrongKinds read(coder, "output system");
        auto system = std::make_shared<OutputSystem>();
        if (!OutputSystem::decodeBase(*system, coder, read)) return std::shared_ptr<archive::Archivable>(read.leaveOut("type"));
        return std::static_pointer_cast<archive::Archivable>(system);
    });
    registry.registerClass("Pelomar.OutputSystem_SACN", [](archive::KeyedUnarchiver& coder) {
        record_reading::WrongKinds read(coder, "output system");
        auto system = std::make_shared<OutputSystem_SACN>();
        OutputSystem_SACN::decodeOwn(*system, read);
        if (!OutputSystem::decodeBase(*system, coder, read)) return std::shared_ptr<archive::Archivable>(read.leaveOut("type"));
        return std::static_pointer_cast<archive::Archivable>(system);
    });
}

}  // namespace pelomar
