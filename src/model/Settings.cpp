/*
 * Holds the contents of a show behind one mutex and replaces, archives and decodes them. Accessors
 * lock for a single field, so two calls in a row may see different moments. The conversion list is
 * an immutable vector behind a shared pointer, swapped whole on a change, while the other lists
 * are copied out. Decoding fills the fields of a fresh object directly; reset and opening go
 * through the setters of the existing one. Work on the disk is handed to SettingsStorage.
 */
#include "model/Settings.h"

#include <algorithm>

#include "app/General/LogLines.h"
#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/ConversionGroupTree.h"
#include "model/GatingLogicAction.h"
#include "model/Locked.h"
#include "model/OutputSystem.h"
#include "model/SettingsStorage.h"
#include "model/ShowCoordinate.h"

namespace pelomar {

namespace {

// Keeps the order of the list, which becomes the order of the root group's children. Elements must
// not be null.
std::vector<Uuid> identifiersOf(const Settings::ConversionList& conversions) {
    std::vector<Uuid> identifiers;
    identifiers.reserve(conversions.size());
    for (const std::shared_ptr<Conversion>& conversion : conversions) identifiers.push_back(conversion->identifier());
    return identifiers;
}

}  // namespace

// Both completion functions get an empty list here, so they supply the whole default set; decode
// uses the same two to fill gaps in what a file holds. The conversion pointer starts at an empty
// list rather than null because the getters dereference it unchecked.
Settings::Settings()
    : _rootGroup(std::make_shared<ConversionGroup>()),
      _conversions(std::make_shared<const ConversionList>()),
      _inputSystems(completeInputSystems({})),
      _outputSystems(OutputSystem::addMissingSystems({})),
      _console(std::make_shared<Console>()) {}

// The first call can block: takeStartedLoad waits for a load already running on a queue, or reads
// the working copy on the calling thread when none was started. Later calls only return the same
// object.
Settings& Settings::current() {
    // Never replaced: new and opened shows change this object's contents.
    static const std::shared_ptr<Settings> show = SettingsStorage::shared().takeStartedLoad();
    return *show;
}

Settings::ConversionList Settings::sortedConversions(ConversionList conversions) {
    // The list A, shadow of A, B becomes A, B, shadow of A. The argument is a copy, so the
    // caller's own list keeps its order.
    std::stable_partition(conversions.begin(), conversions.end(),
                          [](const std::shared_ptr<Conversion>& conversion) { return !conversion->shadow(); });
    return conversions;
}

std::shared_ptr<ConversionGroup> Settings::rootGroup() const { return readLocked(mutex, _rootGroup); }
void Settings::setRootGroup(std::shared_ptr<ConversionGroup> group) {
    // A null group is accepted and logged as "None".
    logGeneralChange("RootGroup", group ? group->identifier.toString() : std::string("None"));
    writeLocked(mutex, _rootGroup, std::move(group));
}
bool Settings::autoStart() const { return readLocked(mutex, _autoStart); }
void Settings::setAutoStart(bool autoStart) { writeLocked(mutex, _autoStart, autoStart); }

std::shared_ptr<const Settings::ConversionList> Settings::conversionsSnapshot() const {
    return readLocked(mutex, _conversions);
}

Settings::ConversionList Settings::conversions() const {
    // The copy of the list is made outside the lock: the critical section is one reference.
    std::shared_ptr<const ConversionList> list = readLocked(mutex, _conversions);
    return *list;
}
void Settings::setConversions(ConversionList conversions) {
    // The shadow flag never changes, so sorting before the lock gives the same order.
    auto sorted = std::make_shared<const ConversionList>(sortedConversions(std::move(conversions)));
    writeLocked(mutex, _conversions, std::move(sorted));
    // Comes after the store, so whatever this wakes finds the new list and not the old one.
    ringEditWakes();
}

Settings::ConversionGroupList Settings::conversionGroups() const { return readLocked(mutex, _conversionGroups); }
void Settings::setConversionGroups(ConversionGroupList groups) {
    writeLocked(mutex, _conversionGroups, std::move(groups));
}
Settings::InputSystemList Settings::inputSystems() const { return readLocked(mutex, _inputSystems); }
void Settings::setInputSystems(InputSystemList systems) { writeLocked(mutex, _inputSystems, std::move(systems)); }
Settings::UserInputSystemList Settings::userInputSystems() const { return readLocked(mutex, _userInputSystems); }
void Settings::setUserInputSystems(UserInputSystemList systems) {
    writeLocked(mutex, _userInputSystems, std::move(systems));
}
Settings::CoordinateList Settings::coordinates() const { return readLocked(mutex, _coordinates); }
void Settings::setCoordinates(CoordinateList coordinates) {
    writeLocked(mutex, _coordinates, std::move(coordinates));
}
Settings::LogicActionList Settings::logicActions() const { return readLocked(mutex, _logicActions); }
void Settings::setLogicActions(LogicActionList actions) { writeLocked(mutex, _logicActions, std::move(actions)); }
Settings::OutputSystemList Settings::outputSystems() const { return readLocked(mutex, _outputSystems); }
void Settings::setOutputSystems(OutputSystemList systems) {
    writeLocked(mutex, _outputSystems, std::move(systems));
    // As with the conversions, rung only after the new list is in place. The other setters here do
    // not ring.
    ringEditWakes();
}
std::shared_ptr<Console> Settings::console() const { return readLocked(mutex, _console); }
bool Settings::needsSave() const { return readLocked(mutex, _needsSave); }
void Settings::setNeedsSave(bool needsSave) { writeLocked(mutex, _needsSave, needsSave); }
std::optional<std::string> Settings::showFileDirectory() const { return readLocked(mutex, _showFileDirectory); }
void Settings::setShowFileDirectory(std::optional<std::string> directory) {
    writeLocked(mutex, _showFileDirectory, std::move(directory));
}
std::optional<std::string> Settings::showFileName() const { return readLocked(mutex, _showFileName); }
void Settings::setShowFileName(std::optional<std::string> name) {
    writeLocked(mutex, _showFileName, std::move(name));
}

namespace {

// An enabled pan/tilt conversion, its shadow and a disabled conversion of another type give all =
// 2 + 0 + 1 = 3 and enabled = 2. The shadow's own enabled flag plays no part, as it is skipped
// before the flag is read.
Settings::ChannelCounts channelCounts(const Settings::ConversionList& conversions) {
    Settings::ChannelCounts counts;
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        if (conversion->shadow()) continue;
        const std::int64_t channels = conversion->conversionType() == ConversionType::sourceTargetPanTilt ? 2 : 1;
        counts.all += channels;
        if (conversion->enabled()) counts.enabled += channels;
    }
    return counts;
}

}  // namespace

// The temporary snapshot lives until the call returns, so the list stays valid during the count
// even if another thread replaces it.
Settings::ChannelCounts Settings::conversionChannelCounts() const { return channelCounts(*conversionsSnapshot()); }

// Follows the identifier in the 3D settings to the first conversion that carries it. The result is
// null when there are no 3D settings, when they name no shadow, or when the named one is not in
// this show, so callers must check it.
std::shared_ptr<Conversion> Settings::conversion(const Conversion& shadowedBy) const {
    const std::shared_ptr<Conversion3D> settings = shadowedBy.conversion3D();
    if (!settings) return nullptr;
    const std::optional<Uuid> shadow = settings->shadowConversionIdentifier();
    if (!shadow) return nullptr;
    // Read in place: a copy of a large show's list would cost more than the search.
    const std::shared_ptr<const ConversionList> all = conversionsSnapshot();
    if (!all) return nullptr;
    for (const std::shared_ptr<Conversion>& conversion : *all) {
        if (conversion->identifier() == *shadow) return conversion;
    }
    return nullptr;
}

void Settings::resetToNewShow() {
    // Logged here because setAutoStart, unlike setRootGroup, writes no log line itself.
    logGeneralChange("AutoStart", false);
    setAutoStart(false);
    setConversions({});
    auto root = std::make_shared<ConversionGroup>();
    // The conversions must be replaced before this point: the children are read back from the
    // stored list, now empty, so the new root does not name conversions of the old show.
    root->setChildren(identifiersOf(conversions()));
    setRootGroup(std::move(root));
    setConversionGroups({});
    setInputSystems(completeInputSystems({}));
    setUserInputSystems({});
    setCoordinates({});
    setLogicActions({});
    setOutputSystems(OutputSystem::addMissingSystems({}));
    // The console has no setter, so it is stored through the same locked write the setters use.
    writeLocked(mutex, _console, std::make_shared<Console>());
}

// Copies the lists but not their elements: afterwards both shows point to the same conversions,
// groups, systems and console, and a change made through one is seen through the other. Each
// getter returns before the matching setter runs, so the two shows' locks are not held together.
void Settings::applyOpenedShow(const Settings& other) {
    // Read once, so that the logged value and the stored one agree even if the other show changes
    // in between.
    const bool otherAutoStart = other.autoStart();
    logGeneralChange("AutoStart", otherAutoStart);
    setAutoStart(otherAutoStart);
    setRootGroup(other.rootGroup());
    setConversions(other.conversions());
    setConversionGroups(other.conversionGroups());
    setInputSystems(other.inputSystems());
    setUserInputSystems(other.userInputSystems());
    setCoordinates(other.coordinates());
    setLogicActions(other.logicActions());
    setOutputSystems(other.outputSystems());
    writeLocked(mutex, _console, other.console());
    // The show is now what its file holds: the edits of the show it replaced went with it.
    setNeedsSave(other.needsSave());
}

void Settings::saveToPersistentStorage(bool changed) { SettingsStorage::shared().save(*this, changed); }
std::optional<std::filesystem::path> Settings::storageURL() { return SettingsStorage::shared().storageURL(); }
void Settings::deleteStorageFile() { SettingsStorage::shared().deleteStorageFile(); }

std::vector<std::string> Settings::archiveClassChain() const { return {"Pelomar.Settings", "NSObject"}; }

// Reads through the getters, one lock per field, so the archive is not a snapshot of a single
// moment. needsSave is not written; a decoded show therefore starts with it false.
void Settings::encode(archive::KeyedArchiver& coder) const {
    coder.encodeBool("autoStart", autoStart());
    coder.encodeObject("rootGroup", std::shared_ptr<const archive::Archivable>(rootGroup()));
    coder.encodeObjects("conversions", conversions());
    coder.encodeObjects("conversionGroups", conversionGroups());
    coder.encodeObjects("inputSystems", inputSystems());
    coder.encodeObjects("userInputSystems", userInputSystems());
    coder.encodeObjects("coordinates", coordinates());
    coder.encodeObjects("logicActions", logicActions());
    coder.encodeObjects("outputSystems", outputSystems());
    coder.encodeObject("console", std::shared_ptr<const archive::Archivable>(console()));
    const std::optional<std::string> directory = showFileDirectory();
    const std::optional<std::string> name = showFileName();
    // The directory and name are written as a pair: with only one of them set, neither key appears
    // and both read back as absent.
    if (directory && name) {
        coder.encodeString("showFileDirectory", *directory);
        coder.encodeString("showFileName", *name);
    }
}

namespace {

// A file without one of these lists is not a show; one holding something else reads as empty.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> requiredList(archive::KeyedUnarchiver& coder,
                                                            record_reading::WrongKinds& read, std::string_view key) {
    // Three outcomes follow: a missing key fails the whole decode, a value of the wrong kind
    // becomes an empty list, and a proper list is returned, even an empty one.
    const record_reading::Read<std::vector<std::shared_ptr<T>>> list = record_reading::readObjects<T>(coder, key);
    if (!list.present) {
        // An error already recorded is kept, so the first cause is reported rather than a missing
        // key that may only result from it.
        if (!coder.hasFailed()) coder.failWithError({archive::ArchiveError::Kind::missingKey, std::string(key)});
        return std::nullopt;
    }
    return read.valueOr(list, key, std::vector<std::shared_ptr<T>>{});
}

}  // namespace

// Returns null on failure, with the reason left in the coder. The fields are written without the
// mutex because no other thread can reach the new object yet; going around the setters also avoids
// their log lines and wakes.
std::shared_ptr<Settings> Settings::decode(archive::KeyedUnarchiver& coder) {
    using namespace record_reading;
    WrongKinds read(coder, "settings");
    auto show = std::make_shared<Settings>();
    show->_autoStart = read.boolean("autoStart");

    std::optional<ConversionList> conversions = requiredList<Conversion>(coder, read, "conversions");
    if (!conversions) return nullptr;
    show->_conversions = std::make_shared<const ConversionList>(sortedConversions(std::move(*conversions)));

    // Files of older versions have no root group: one holding every conversion stands in.
    std::shared_ptr<ConversionGroup> root =
        read.valueOr(readObject<ConversionGroup>(coder, "rootGroup"), "rootGroup", std::shared_ptr<ConversionGroup>());
    // Checked before the null test, so a root group that failed to read is not mistaken for an
    // older file without one.
    if (coder.hasFailed()) return nullptr;
    if (!root) {
        root = std::make_shared<ConversionGroup>();
        root->setChildren(identifiersOf(*show->_conversions));
    }
    show->_rootGroup = std::move(root);

    show->_conversionGroups = read.valueOr(readObjects<ConversionGroup>(coder, "conversionGroups"),
                                           "conversionGroups", ConversionGroupList{});
    // Takes the root and the group list together, so both have to be read by now.
    repairConversionGroupTree(show->_rootGroup, show->_conversionGroups);
    std::optional<UserInputSystemList> userInputs = requiredList<ShowUserInputSystem>(coder, read, "userInputSystems");
    std::optional<CoordinateList> coordinates = requiredList<ShowCoordinate>(coder, read, "coordinates");
    if (!userInputs || !coordinates) return nullptr;
    show->_userInputSystems = std::move(*userInputs);
    show->_coordinates = std::move(*coordinates);
    show->_logicActions =
        read.valueOr(readObjects<GatingLogicAction>(coder, "logicActions"), "logicActions", LogicActionList{});

    std::optional<InputSystemList> inputs = requiredList<ShowInputSystem>(coder, read, "inputSystems");
    if (!inputs) return nullptr;
    // A type this reader does not know reads as none; such systems are dropped and every
    // missing type gets its default system.
    std::erase_if(*inputs, [](const std::shared_ptr<ShowInputSystem>& system) {
        return system->type() == InputSystemType::none;
    });
    // Unknown systems have to be gone first, so that completion works only on types this reader
    // knows.
    show->_inputSystems = completeInputSystems(std::move(*inputs));

    std::optional<OutputSystemList> outputs = requiredList<OutputSystem>(coder, read, "outputSystems");
    if (!outputs) return nullptr;
    // An empty list is accepted here and ends up with the same default systems as a new show.
    show->_outputSystems = OutputSystem::addMissingSystems(std::move(*outputs));

    // With no usable console in the file, the default one made by the constructor stays.
    if (std::shared_ptr<Console> console = read.valueOr(readObject<Console>(coder, "console"), "console", {}))
        show->_console = std::move(console);
    show->_showFileDirectory = read.text("showFileDirectory");
    show->_showFileName = read.text("showFileName");
    // The optional reads above, such as groups, logic actions, console and file names, do not
    // return early; this last check catches a failure in them before a partly read show is handed
    // out.
    if (coder.hasFailed()) return nullptr;
    return show;
}

}  // namespace pelomar
