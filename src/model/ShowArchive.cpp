/*
 * Builds the table that maps archived class names to decoders, and writes and reads whole shows
 * with it. The table is made on the first call of showClassRegistry and kept for the life of the
 * process; both unarchiveShow overloads read through it, while archiving needs no table.
 * Registrars from other folders are kept in a list, so they take effect whether they arrive before
 * or after the table is built. One mutex guards the list and the building.
 */
#include "model/ShowArchive.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/Fixture.h"
#include "model/OutputSystem.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"

namespace pelomar {

namespace {

archive::ClassRegistry makeShowClassRegistry() {
    archive::ClassRegistry registry;
    registerShowDecoder<Settings>(registry, "Pelomar.Settings");
    registerShowDecoder<ConversionGroup>(registry, "Pelomar.ConversionGroup");
    registerShowDecoder<Console>(registry, "Pelomar.Console");
    registerShowDecoder<Channel>(registry, "Pelomar.Channel");
    registerShowDecoder<Fixture>(registry, "Pelomar.Fixture");
    registerShowDecoder<Parameter>(registry, "Pelomar.Parameter");
    registerShowDecoder<CaptureSet>(registry, "Pelomar.CaptureSet");
    registerShowDecoder<TargetChannels>(registry, "Pelomar.TargetChannels");
    Conversion::registerArchiveClasses(registry);
    registerOutputSystemClasses(registry);
    registerArchivedClassNames(registry);
    return registry;
}

}  // namespace

void registerArchivedClassNames(archive::ClassRegistry& registry) {
    registry.registerRename("Pelomar.InputSystem_PSN1", "Pelomar.InputSystem_PSN");
}

namespace {

struct ShowClasses {
    std::mutex mutex;
    std::vector<ShowClassRegistrar> registrars;
    std::optional<archive::ClassRegistry> registry;
};

// A function-local static is built on first use, so a registrar can be added even while other
// static objects are still being initialised.
ShowClasses& showClasses() {
    static ShowClasses classes;
    return classes;
}

}  // namespace

// The registrar runs with the mutex held, so it must not call addShowClassRegistrar or
// showClassRegistry itself: std::mutex is not recursive.
void addShowClassRegistrar(ShowClassRegistrar registrar) {
    ShowClasses& classes = showClasses();
    std::lock_guard<std::mutex> guard(classes.mutex);
    if (std::find(classes.registrars.begin(), classes.registrars.end(), registrar) != classes.registrars.end()) return;
    classes.registrars.push_back(registrar);
    // Once the table exists, the loop in showClassRegistry does not run again, so a late registrar
    // is applied here.
    if (classes.registry) registrar(*classes.registry);
}

const archive::ClassRegistry& showClassRegistry() {
    ShowClasses& classes = showClasses();
    std::lock_guard<std::mutex> guard(classes.mutex);
    if (!classes.registry) {
        classes.registry = makeShowClassRegistry();
        for (ShowClassRegistrar registrar : classes.registrars) registrar(*classes.registry);
    }
    // The reference outlives the lock because the table sits in a static object and is not
    // replaced once built.
    return *classes.registry;
}

std::vector<std::uint8_t> archiveShow(const Settings& show) { return archive::KeyedArchiver::archivedData(show); }

void archiveShow(const Settings& show, const archive::ByteSink& sink) { archive::KeyedArchiver::archive(show, sink); }

Result<std::shared_ptr<Settings>, archive::ArchiveError> unarchiveShow(std::span<const std::uint8_t> bytes) {
    return archive::KeyedUnarchiver::unarchive<Settings>(bytes, showClassRegistry());
}

Result<std::shared_ptr<Settings>, archive::ArchiveError> unarchiveShow(std::vector<std::uint8_t>&& bytes) {
    return archive::KeyedUnarchiver::unarchive<Settings>(std::move(bytes), showClassRegistry());
}

}  // namespace pelomar
