/*
 * Holds this machine's settings in memory and keeps them in one archive file. The first call of
 * shared() runs load(), which decodes the file or, when it cannot be read, starts from defaults
 * and tries to move the file aside. The settings live in two groups with separate guards: fields_
 * under fieldsMutex_ and queued_ on the device's serial queue, while each interface slot has a
 * lock of its own. save() archives both groups whole and replaces the file under a process-wide
 * lock. A lock on the fields must be let go before save(), because archiving takes it again.
 */
#include "model/Device.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "app/FileIO.h"
#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/System.h"
#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

namespace pelomar {

namespace fs = std::filesystem;
using archive::ArchiveError;
using archive::KeyedArchiver;
using archive::KeyedUnarchiver;

namespace {

// Every write of "Device.dat" in the process happens under this lock, so a freeze waits for
// a write under way and no later one starts.
struct FileState {
    std::mutex mutex;
    // Set by freezeFile() and never reset, so it lasts for the rest of the process. While it is
    // true storageURLLocked() gives no path, which makes save() return false and load() give
    // unsaved defaults.
    bool frozen = false;
};

FileState& fileState() {
    // Allocated once and never freed, so a save that runs while static objects are being destroyed
    // at exit still finds the lock.
    static FileState* state = new FileState;
    return *state;
}

std::vector<Uuid> newOTPCids() {
    std::vector<Uuid> cids;
    for (std::size_t i = 0; i < Device::kOTPCidCount; ++i) cids.push_back(Uuid::generate());
    return cids;
}

archive::ArchiveValue columnsValue(const Device::ColumnMap& columns) {
    archive::ArchiveDictionary dictionary;
    for (const auto& [column, hidden] : columns) dictionary.emplace_back(column, hidden);
    return dictionary;
}

// A map of text to Boolean; anything else is a value of another kind.
std::optional<Device::ColumnMap> columnsFrom(const archive::ArchiveValue& value) {
    const archive::ArchiveDictionary* dictionary = value.asDictionary();
    if (!dictionary) return std::nullopt;
    Device::ColumnMap columns;
    for (const auto& [column, hidden] : *dictionary) {
        const std::string* name = column.asString();
        if (!name) return std::nullopt;
        // The flag may be stored as a Boolean or as the integer 0 or 1; an integer 2 rejects the
        // whole map, not just its own entry.
        if (const bool* flag = hidden.asBool()) {
            columns[*name] = *flag;
        } else if (const std::int64_t* number = hidden.asInteger(); number && (*number == 0 || *number == 1)) {
            columns[*name] = *number == 1;
        } else {
            return std::nullopt;
        }
    }
    return columns;
}

// Records the failure in the coder and returns, so the decoders go on reading and must test
// hasFailed() before they use a value that may be absent or hand out the object.
void refuse(KeyedUnarchiver& coder, ArchiveError::Kind kind, std::string_view key) {
    coder.failWithError({kind, std::string(key)});
}

}  // namespace

// MARK: DeviceInterface

DeviceInterface::DeviceInterface(std::int64_t identifier, std::string name, std::string interface)
    : identifier_(identifier), name_(std::move(name)), interface_(std::move(interface)) {}

std::shared_ptr<DeviceInterface> DeviceInterface::makeDefault(std::int64_t identifier) {
    return std::make_shared<DeviceInterface>(identifier, "Interface " + std::to_string(identifier));
}

std::int64_t DeviceInterface::identifier() const {
    std::lock_guard lock(mutex_);
    return identifier_;
}

std::string DeviceInterface::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

std::string DeviceInterface::interface() const {
    std::lock_guard lock(mutex_);
    return interface_;
}

void DeviceInterface::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void DeviceInterface::setInterface(std::string interface) {
    std::lock_guard lock(mutex_);
    interface_ = std::move(interface);
}

std::string DeviceInterface::menuTitle() const {
    std::lock_guard lock(mutex_);
    if (identifier_ == kDefaultIdentifier) return "Default";
    return std::to_string(identifier_) + " - " + name_;
}

void DeviceInterface::nameDescription() const {
    logDeviceChange("DeviceInterfaceName [" + std::to_string(identifier()) + "]", name());
}

void DeviceInterface::interfaceDescription() const {
    logDeviceChange("DeviceInterfaceInterface [" + std::to_string(identifier()) + "]", interface());
}

std::vector<std::string> DeviceInterface::archiveClassChain() const {
    return {"Pelomar.DeviceInterface", "NSObject"};
}

void DeviceInterface::encode(KeyedArchiver& coder) const {
    // Held across all three writes, so no setter can change the slot halfway through.
    std::lock_guard lock(mutex_);
    coder.encodeInteger("identifier", identifier_);
    coder.encodeString("name", name_);
    coder.encodeString("interface", interface_);
}

std::shared_ptr<DeviceInterface> DeviceInterface::decode(KeyedUnarchiver& coder) {
    std::int64_t identifier = coder.decodeInteger("identifier");
    auto name = coder.decodeString("name");
    auto interface = coder.decodeString("interface");
    if (!name) refuse(coder, ArchiveError::Kind::missingKey, "name");
    if (!interface) refuse(coder, ArchiveError::Kind::missingKey, "interface");
    if (coder.hasFailed()) return nullptr;
    return std::make_shared<DeviceInterface>(identifier, std::move(*name), std::move(*interface));
}

// MARK: Device

Device::Device() : queue_(std::make_unique<dispatch::SerialQueue>(kQueueLabel)) {
    fields_.cid = Uuid::generate();
    fields_.otpCids = newOTPCids();
    for (std::size_t i = 0; i < kInterfaceCount; ++i)
        queued_._interfaces.push_back(DeviceInterface::makeDefault(static_cast<std::int64_t>(i)));
}

Device& Device::shared() {
    // The static initialiser runs load() once even when several threads arrive together. The
    // pointer is never freed.
    static std::shared_ptr<Device>* instance = new std::shared_ptr<Device>(load());
    return **instance;
}

std::shared_ptr<Device> Device::load() {
    auto url = storageURL();
    // No path can mean that the file is frozen, that there is no support folder, or that no
    // default file could be written. The defaults then live in memory only and nothing is logged
    // here.
    if (!url) return std::make_shared<Device>();
    // A write cut short by a crash leaves its temporary file behind.
    removeLeftoverTemporaryFiles(*url);
    std::string reason;
    if (auto bytes = readWholeFile(*url, kMaxSettingsFileSize)) {
        auto device = fromArchive(*bytes);
        if (device) return device.value();
        reason = device.error().errorDescription();
    } else {
        reason = bytes.error().errorDescription();
    }
    // A damaged file is kept for the user, never silently replaced: it may be the only
    // record of this machine's identifiers and running mode.
    auto device = std::make_shared<Device>();
    const fs::path kept = keepUnreadableFile(*url, "Device", std::chrono::system_clock::now());
    // An empty path means the file is still in place. The defaults are not saved here, because
    // save() would overwrite it.
    if (kept.empty()) {
        fileInfo("[Error] The device settings \"" + url->string() + "\" could not be read (" + reason +
                 ") nor moved aside; the defaults are used");
        return device;
    }
    fileInfo("[Error] The device settings \"" + url->string() + "\" could not be read (" + reason +
             "); they were kept as \"" + kept.filename().string() + "\" and the defaults were written");
    // With the old file out of the way, save() has storageURLLocked() write a default file first
    // and then replaces that with this device's archive, so the file holds the identifiers in
    // memory.
    device->save();
    return device;
}

std::optional<fs::path> Device::storageURL() {
    std::lock_guard lock(fileState().mutex);
    return storageURLLocked();
}

// The caller holds the file lock; storageURL() is the form that takes it. A returned path normally
// names an existing file, since a missing one is written from defaults first; the link loop below
// is the exception.
std::optional<fs::path> Device::storageURLLocked() {
    if (fileState().frozen) return std::nullopt;
    auto folder = System::applicationSupportDirectory();
    if (!folder) return std::nullopt;
    const fs::path path = *folder / kFileName;
    std::error_code ec;
    // A loop of symbolic links holds no settings: load keeps it aside, a save replaces it.
    if (!fs::exists(path, ec) && ec == std::errc::too_many_symbolic_link_levels) return path;
    if (!fs::exists(path, ec)) {
        // This object has a queue of its own that nothing else uses, so archiving it while the
        // file lock is held cannot wait on another thread's work.
        Device defaults;
        auto bytes = defaults.archivedData();
        if (bytes.empty() || !replaceFile(path, bytes)) return std::nullopt;
    }
    if (!fs::exists(path, ec)) return std::nullopt;
    return path;
}

void Device::deleteFile() {
    std::lock_guard lock(fileState().mutex);
    // Found without storageURL, which would write a default file first (or, frozen, none).
    auto folder = System::applicationSupportDirectory();
    if (!folder) return;
    std::error_code ec;
    // The error code form does not throw: a file that is not there, or cannot be removed, is
    // passed over silently.
    fs::remove(*folder / kFileName, ec);
}

void Device::freezeFile() {
    std::lock_guard lock(fileState().mutex);
    fileState().frozen = true;
}

bool Device::fileFrozen() {
    std::lock_guard lock(fileState().mutex);
    return fileState().frozen;
}

void Device::registerClasses(archive::ClassRegistry& registry) {
    // Both names are needed to read one file, because the slots are stored inside the device as
    // objects. Each matches the first entry of its class's archiveClassChain().
    registry.registerClass("Pelomar.Device", [](KeyedUnarchiver& coder) { return decode(coder); });
    registry.registerClass("Pelomar.DeviceInterface", [](KeyedUnarchiver& coder) { return DeviceInterface::decode(coder); });
}

Result<std::shared_ptr<Device>, ArchiveError> Device::fromArchive(std::span<const std::uint8_t> bytes) {
    archive::ClassRegistry registry;
    registerClasses(registry);
    return KeyedUnarchiver::unarchive<Device>(bytes, registry);
}

std::vector<std::uint8_t> Device::archivedData() const {
    return KeyedArchiver::archivedData(*this);
}

std::vector<Uuid> Device::storedOTPCids(std::size_t count) {
    std::vector<Uuid> cids = otpCids();
    // Asking for fewer than kOTPCidCount still gives that many. A larger count extends the list at
    // its end, so identifiers handed out earlier keep their places.
    const std::size_t wanted = std::max(count, kOTPCidCount);
    // Length alone does not end the call: a further save is tried for identifiers that have not
    // reached the file yet.
    if (cids.size() >= wanted && !otpCidsUnsaved_) return cids;
    while (cids.size() < wanted) cids.push_back(Uuid::generate());
    setOtpCids(cids);
    // After a failed save the flag stays set while the identifiers stay in memory, so the next
    // call tries to write the same ones instead of generating others.
    otpCidsUnsaved_ = !save();
    return cids;
}

bool Device::save() const {
    // Archived first: it reads through the device's queue, which must not wait on the file lock.
    auto bytes = archivedData();
    if (bytes.empty()) return false;
    std::lock_guard lock(fileState().mutex);
    auto url = storageURLLocked();
    if (!url) return false;
    const auto written = replaceFile(*url, bytes);
    if (written) {
        unsaved_ = false;
        return true;
    }
    // The change stays in memory, and every save writes all of it: the next one, or the one at
    // termination, tries again. Said once until a save works again.
    if (!unsaved_.exchange(true))
        fileInfo("[Error] The device settings could not be saved to \"" + url->string() + "\" (" +
                 written.error().errorDescription() + "); the change is kept and saved again with the next one");
    return false;
}

// encode() stores the enumerator's own number, so these cases must agree with the enum's values. A
// stored 7 gives none, and decode() turns that into edit.
std::optional<Device::DisplayMode> Device::displayModeFromRaw(std::int64_t raw) {
    switch (raw) {
    case 0: return DisplayMode::edit;
    case 1: return DisplayMode::show;
    case 2: return DisplayMode::active;
    default: return std::nullopt;
    }
}

std::optional<Device::Appearance> Device::appearanceFromRaw(std::int64_t raw) {
    switch (raw) {
    case 0: return Appearance::automatic;
    case 1: return Appearance::dark;
    case 2: return Appearance::light;
    default: return std::nullopt;
    }
}

std::vector<std::shared_ptr<DeviceInterface>> Device::interfaces() const {
    // The list is a copy but the slots are shared: a change made to a slot through it is seen by
    // everyone holding that slot and is guarded by the slot's own lock, not by this queue.
    return queue_->sync([this] { return queued_._interfaces; });
}

void Device::setInterfaces(std::vector<std::shared_ptr<DeviceInterface>> value) {
    // Capturing the argument by reference works only because sync() returns after the block has
    // run; with async() it would dangle. This changes memory only, and the caller has to call
    // save() to reach the file.
    queue_->sync([this, &value] { queued_._interfaces = std::move(value); });
}

std::string Device::showFileDirectory() const {
    return queue_->sync([this] { return queued_._showFileDirectory; });
}

void Device::setShowFileDirectory(std::string value) {
    queue_->sync([this, &value] { queued_._showFileDirectory = std::move(value); });
}

std::string Device::showFileName() const {
    return queue_->sync([this] { return queued_._showFileName; });
}

void Device::setShowFileName(std::string value) {
    queue_->sync([this, &value] { queued_._showFileName = std::move(value); });
}

bool Device::fastNetwork() const {
    return queue_->sync([this] { return queued_._fastNetwork; });
}

void Device::setFastNetwork(bool value) {
    logDeviceChange("FastNetwork", value);
    queue_->sync([this, value] { queued_._fastNetwork = value; });
}

Device::ColumnMap Device::editColumns() const {
    return queue_->sync([this] { return queued_._editColumns; });
}

void Device::setEditColumns(ColumnMap value) {
    queue_->sync([this, &value] { queued_._editColumns = std::move(value); });
}

Device::ColumnMap Device::showColumns() const {
    return queue_->sync([this] { return queued_._showColumns; });
}

void Device::setShowColumns(ColumnMap value) {
    queue_->sync([this, &value] { queued_._showColumns = std::move(value); });
}

void Device::addMonitoringDisplay(std::int64_t display) {
    {
        std::lock_guard lock(fieldsMutex_);
        auto& displays = fields_.monitoringDisplays;
        if (std::find(displays.begin(), displays.end(), display) != displays.end()) return;
        displays.push_back(display);
    }
    // The block above has released fieldsMutex_ by now. save() reaches encode(), which locks the
    // same mutex, so with an ordinary mutex a call inside the block would make the thread wait on
    // itself.
    save();
}

void Device::removeMonitoringDisplay(std::int64_t display) {
    {
        std::lock_guard lock(fieldsMutex_);
        auto& displays = fields_.monitoringDisplays;
        auto it = std::find(displays.begin(), displays.end(), display);
        if (it == displays.end()) return;
        displays.erase(it);
    }
    save();
}

std::vector<std::string> Device::interfaceMenuTitles(const std::optional<std::vector<std::int64_t>>& filter) const {
    std::vector<std::string> titles;
    for (const auto& slot : interfaces()) {
        // No filter lets every slot through, while an empty filter lets none through. Titles keep
        // the order of the slots, not that of the filter.
        if (filter && std::find(filter->begin(), filter->end(), slot->identifier()) == filter->end()) continue;
        titles.push_back(slot->menuTitle());
    }
    return titles;
}

std::vector<ReceiverBinding> Device::receiverBindings(std::span<const std::int64_t> ports,
                                                      std::span<const std::int64_t> interfaceIdentifiers) const {
    std::vector<std::optional<std::string>> hostInterfaces;
    for (const auto& slot : interfaces()) {
        if (std::find(interfaceIdentifiers.begin(), interfaceIdentifiers.end(), slot->identifier()) ==
            interfaceIdentifiers.end())
            continue;
        std::string host = slot->interface();
        // An empty interface name becomes no value, so unnamed slots count as the same interface
        // when duplicates are dropped.
        hostInterfaces.push_back(host.empty() ? std::nullopt : std::optional<std::string>(std::move(host)));
    }
    const bool multiple = hostInterfaces.size() > 1;
    std::vector<ReceiverBinding> bindings;
    // Ports 8000 and 8001 with three chosen slots set to "en0", "en0" and nothing give four
    // bindings: each port once with "en0" and once without an interface, all marked multiple. No
    // port or no matching slot gives an empty list.
    for (std::int64_t port : ports) {
        for (const auto& host : hostInterfaces) {
            ReceiverBinding binding{port, host, multiple};
            auto same = [&](const ReceiverBinding& b) { return b.port == port && b.interface == host; };
            if (std::none_of(bindings.begin(), bindings.end(), same)) bindings.push_back(std::move(binding));
        }
    }
    return bindings;
}

std::vector<std::string> Device::archiveClassChain() const {
    return {"Pelomar.Device", "NSObject"};
}

void Device::encode(KeyedArchiver& coder) const {
    // Both groups are copied out first, so neither the mutex nor the queue is held while
    // archiving. The copies are taken one after the other, so a change made in between is archived
    // only if it concerns the queued fields.
    Fields fields;
    {
        std::lock_guard lock(fieldsMutex_);
        fields = fields_;
    }
    QueueFields queued = queue_->sync([this] { return queued_; });

    coder.encodeString("name", fields.name);
    coder.encodeUUID("cid", fields.cid);
    coder.encodeUUIDs("otpCids", fields.otpCids);
    coder.encodeString("backupIP", fields.backupIP);
    coder.encodeInteger("backupInterfaceIdentifier", fields.backupInterfaceIdentifier);
    coder.encodeBool("captureSelectedConversions", fields.captureSelectedConversions);
    coder.encodeInteger("runningMode", rawValue(fields.runningMode));
    coder.encodeDouble("nudgeCourse", fields.nudgeCoarse);  // the stored key has always been spelled so
    coder.encodeDouble("nudgeFine", fields.nudgeFine);
    coder.encodeBool("showMode", fields.showMode);
    coder.encodeBool("showModeDetailPane", fields.showModeDetailPane);
    coder.encodeBool("saveVersionOnExit", fields.saveVersionOnExit);
    coder.encodeInteger("displayMode", static_cast<int>(fields.displayMode));
    coder.encodeBool("sendToBackupOnSave", fields.sendToBackupOnSave);
    coder.encodeBool("kioskMode", fields.kioskMode);
    coder.encodeBool("delayNetworkStart", fields.delayNetworkStart);
    coder.encodeBool("reopenDisplaysAtLaunch", fields.reopenDisplaysAtLaunch);
    coder.encodeBool("showLogConsole", fields.showLogConsole);
    coder.encodeInteger("appearance", static_cast<int>(fields.appearance));
    coder.encodeBool("showInputSystemInfo", fields.showInputSystemInfo);
    coder.encodeBool("showInputInputInfo", fields.showInputInputInfo);
    coder.encodeIntegers("monitoringDisplays", fields.monitoringDisplays);
    coder.encodeObjects("interfaces", queued._interfaces);
    coder.encodeString("showFileDirectory", queued._showFileDirectory);
    coder.encodeString("showFileName", queued._showFileName);
    coder.encodeBool("fastNetwork", queued._fastNetwork);
    coder.encodeValue("editColumns", columnsValue(queued._editColumns));
    coder.encodeValue("showColumns", columnsValue(queued._showColumns));
}

std::shared_ptr<Device> Device::decode(KeyedUnarchiver& coder) {
    using Kind = ArchiveError::Kind;
    // Starts from a complete default object, so a key that is guarded below and absent from the
    // archive keeps its default.
    auto device = std::make_shared<Device>();
    Fields& f = device->fields_;
    QueueFields& q = device->queued_;  // not shared yet: no other thread can reach it

    auto name = coder.decodeString("name");
    auto cid = coder.decodeUUID("cid");
    auto backupIP = coder.decodeString("backupIP");
    if (!name) refuse(coder, Kind::missingKey, "name");
    if (!cid) refuse(coder, Kind::missingKey, "cid");
    if (!backupIP) refuse(coder, Kind::missingKey, "backupIP");
    // These three must be present. The test comes before the dereferences, and a coder that had
    // already failed stops here as well.
    if (coder.hasFailed()) return nullptr;
    f.name = std::move(*name);
    f.cid = *cid;
    f.backupIP = std::move(*backupIP);

    std::optional<std::vector<Uuid>> cids;
    if (coder.containsValue("otpCids")) cids = coder.decodeUUIDs("otpCids");
    // A list that is absent or too short is dropped whole, not filled up: the fresh identifiers
    // from the constructor stay, and the flag makes the next storedOTPCids() call try to write
    // them to the file.
    if (cids && cids->size() >= kOTPCidCount)
        f.otpCids = std::move(*cids);
    else
        device->otpCidsUnsaved_ = true;
    if (coder.containsValue("backupInterfaceIdentifier"))
        f.backupInterfaceIdentifier = coder.decodeInteger("backupInterfaceIdentifier");

    f.captureSelectedConversions = coder.decodeBool("captureSelectedConversions");
    f.nudgeCoarse = coder.decodeDouble("nudgeCourse");
    f.nudgeFine = coder.decodeDouble("nudgeFine");
    f.showMode = coder.decodeBool("showMode");
    f.showModeDetailPane = coder.decodeBool("showModeDetailPane");
    f.saveVersionOnExit = coder.decodeBool("saveVersionOnExit");
    f.kioskMode = coder.decodeBool("kioskMode");
    f.delayNetworkStart = coder.decodeBool("delayNetworkStart");

    // An unknown running mode makes the whole decode fail, unlike an unknown display mode or
    // appearance, which has a fallback.
    auto runningMode = runningModeFromRaw(coder.decodeInteger("runningMode"));
    if (!runningMode) refuse(coder, Kind::invalidValue, "runningMode");
    else f.runningMode = *runningMode;

    // A stored 1 or 2 is kept; any other number falls back to the first case.
    if (coder.containsValue("displayMode"))
        f.displayMode = displayModeFromRaw(coder.decodeInteger("displayMode")).value_or(DisplayMode::edit);
    if (coder.containsValue("appearance"))
        f.appearance = appearanceFromRaw(coder.decodeInteger("appearance")).value_or(Appearance::automatic);

    auto guardedBool = [&](std::string_view key, bool& field) {
        if (coder.containsValue(key)) field = coder.decodeBool(key);
    };
    guardedBool("sendToBackupOnSave", f.sendToBackupOnSave);
    guardedBool("reopenDisplaysAtLaunch", f.reopenDisplaysAtLaunch);
    guardedBool("showInputSystemInfo", f.showInputSystemInfo);
    guardedBool("showInputInputInfo", f.showInputInputInfo);
    guardedBool("fastNetwork", q._fastNetwork);
    guardedBool("showLogConsole", f.showLogConsole);

    if (coder.containsValue("monitoringDisplays")) {
        auto displays = coder.decodeIntegers("monitoringDisplays");
        if (displays) f.monitoringDisplays = std::move(*displays);
    }

    if (coder.containsValue("interfaces")) {
        auto slots = coder.decodeObjects<DeviceInterface>("interfaces");
        if (!slots) {
            // "$null": the default slots
        } else if (slots->size() > kInterfaceCount) {
            refuse(coder, Kind::invalidValue, "interfaces");
        } else {
            // A shorter list is filled up to kInterfaceCount with defaults named by position:
            // after two stored slots, the first one added has identifier 2. The stored slots keep
            // the identifiers they had.
            for (std::size_t i = slots->size(); i < kInterfaceCount; ++i)
                slots->push_back(DeviceInterface::makeDefault(static_cast<std::int64_t>(i)));
            q._interfaces = std::move(*slots);
        }
    }

    auto guardedText = [&](std::string_view key, std::string& field) {
        if (!coder.containsValue(key)) return;
        auto text = coder.decodeString(key);
        if (text) field = std::move(*text);
    };
    guardedText("showFileDirectory", q._showFileDirectory);
    guardedText("showFileName", q._showFileName);

    auto guardedColumns = [&](std::string_view key, ColumnMap& field) {
        if (!coder.containsValue(key)) return;
        auto value = coder.decodeValue(key);
        // A stored null counts as absent. A value that is there but is no map of text to flags is
        // refused, and so fails the decode.
        if (!value || value->isNull()) return;
        auto columns = columnsFrom(*value);
        if (columns) field = std::move(*columns);
        else refuse(coder, Kind::wrongKind, key);
    };
    guardedColumns("editColumns", q._editColumns);
    guardedColumns("showColumns", q._showColumns);

    // Refusals since the first test take effect here: the half-filled device is dropped instead of
    // being returned with a mix of stored values and defaults.
    if (coder.hasFailed()) return nullptr;
    return device;
}

}  // namespace pelomar
