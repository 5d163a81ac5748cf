#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"
#include "model/OutputSystemType.h"

namespace pelomar {

namespace archive {
class ClassRegistry;
class KeyedUnarchiver;
}
namespace record_reading {
class WrongKinds;
}

// TODO(network runtime issue): stand-ins for the output-system records a show holds, with
// the keys of their records and the defaults a new show needs; the network runtime replaces
// them with its senders' settings.
class OutputSystem : public archive::Archivable {
public:
    OutputSystem();

    OutputSystemType type() const;
    void setType(OutputSystemType type);
    std::int64_t port() const;
    void setPort(std::int64_t port);
    std::int64_t rate() const;
    std::vector<std::int64_t> interfaceIdentifiers() const;
    bool enabled() const;
    void setEnabled(bool enabled);
    std::string destinations() const;

    // One per row of the type table for every type the list lacks, appended in table order:
    // OSC on 3002, UDP on 3004, sACN as an OutputSystem_SACN.
    static std::vector<std::shared_ptr<OutputSystem>> addMissingSystems(
        std::vector<std::shared_ptr<OutputSystem>> systems);

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // False when the record cannot stand (a type without a case).
    static bool decodeBase(OutputSystem& system, archive::KeyedUnarchiver& coder, record_reading::WrongKinds& read);

protected:
    mutable std::mutex state_;  // the output systems keep these on their own queue

private:
    OutputSystemType type_ = OutputSystemType::sAcn;
    std::string destinations_{"255.255.255.255"};
    std::int64_t port_ = 0;
    std::int64_t rate_ = 50;
    std::vector<std::int64_t> interfaceIdentifiers_{0};
    bool enabled_ = false;
};

class OutputSystem_SACN final : public OutputSystem {
public:
    OutputSystem_SACN();

    std::int64_t priority() const;
    std::int64_t perSlotPriority() const;
    bool merge() const;
    bool backupHigherPriority() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    static void decodeOwn(OutputSystem_SACN& system, record_reading::WrongKinds& read);

private:
    std::int64_t priority_ = 50;
    std::int64_t perSlotPriority_ = 150;
    bool merge_ = false;
    bool backupHigherPriority_ = true;
};

void registerOutputSystemClasses(archive::ClassRegistry& registry);

}  // namespace pelomar
