#include "model/OutputSystem.h"

#include <algorithm>

#include "app/archive/ArchiveError.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"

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

void OutputSystem::decodeBase(OutputSystem& system, archive::KeyedUnarchiver& coder) {
    const std::int64_t raw = coder.decodeInteger("type");
    if (std::optional<OutputSystemType> type = outputSystemTypeFromRaw(raw)) {
        system.type_ = *type;
    } else {
        coder.failWithError({archive::ArchiveError::Kind::invalidValue, "type"});
    }
    const char* destinationsKey = coder.containsValue("destinations") ? "destinations" : "destinationIP";
    system.destinations_ = decodeStringIf(coder, destinationsKey).value_or("255.255.255.255");
    system.port_ = coder.decodeInteger("port");
    system.rate_ = coder.decodeInteger("rate");
    if (coder.containsValue("interfaceIdentifiers")) {
        system.interfaceIdentifiers_ = coder.decodeIntegers("interfaceIdentifiers").value_or(std::vector<std::int64_t>{});
    } else if (coder.containsValue("interfaceIdentifier")) {
        system.interfaceIdentifiers_ = {coder.decodeInteger("interfaceIdentifier")};
    } else {
        system.interfaceIdentifiers_ = {0};
    }
    system.enabled_ = coder.decodeBool("enabled");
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

void OutputSystem_SACN::decodeOwn(OutputSystem_SACN& system, archive::KeyedUnarchiver& coder) {
    system.priority_ = coder.decodeInteger("priority");
    system.perSlotPriority_ = coder.containsValue("perSlotPriority") ? coder.decodeInteger("perSlotPriority") : 150;
    system.merge_ = coder.decodeBool("mergeOutput");
    system.backupHigherPriority_ = coder.decodeBool("backupHigherPriority");
}

void registerOutputSystemClasses(archive::ClassRegistry& registry) {
    registry.registerClass("Pelomar.OutputSystem", [](archive::KeyedUnarchiver& coder) {
        auto system = std::make_shared<OutputSystem>();
        OutputSystem::decodeBase(*system, coder);
        return std::static_pointer_cast<archive::Archivable>(system);
    });
    registry.registerClass("Pelomar.OutputSystem_SACN", [](archive::KeyedUnarchiver& coder) {
        auto system = std::make_shared<OutputSystem_SACN>();
        OutputSystem_SACN::decodeOwn(*system, coder);
        OutputSystem::decodeBase(*system, coder);
        return std::static_pointer_cast<archive::Archivable>(system);
    });
}

}  // namespace pelomar
