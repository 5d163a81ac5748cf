/*
 * Exercises Device: its defaults, its keyed archive, its file on disk, its interface slots and
 * reads during writes. Decoding tests start from one valid Record, replace or drop single keys and
 * look at what Device::fromArchive() makes of the bytes, a fallback or a refusal. File tests use a
 * temporary user data folder and prove a write by loading again: a default device gets a new
 * random cid, so an equal cid means that the stored file was read. A child process that is killed
 * while it saves covers interrupted writes.
 */
#include "model/Device.h"

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ShutdownRunner.h"
#include "app/FileIO.h"
#include "app/System.h"
#include "app/archive/KeyedArchiver.h"
#include "support/DamagedFiles.h"
#include "support/FullDisk.h"
#include "support/LogFolderFixture.h"
#include "support/SavingChild.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using archive::KeyedArchiver;
using test::TemporaryFolder;

// MARK: crafted archives

// An archived object with exactly the keys a test gives it, to write files the program's
// own encoder never would.
class Record final : public archive::Archivable {
public:
    using Encoder = std::function<void(KeyedArchiver&, std::string_view key)>;

    // The keys are a vector and not a map, so they are encoded in the order given here. Nothing
    // checks for duplicates at this point; with() is the way to change a key without adding it
    // twice.
    Record(std::string className, std::vector<std::pair<std::string, Encoder>> keys)
        : className_(std::move(className)), keys_(std::move(keys)) {}

    // Removing a key that is not there does nothing, so a misspelt key leaves the record valid.
    void without(std::string_view key) {
        std::erase_if(keys_, [&](const auto& entry) { return entry.first == key; });
    }
    // An existing key keeps its place in the order and only its encoder is swapped. A new key goes
    // to the end.
    void with(const std::string& key, Encoder encoder) {
        for (auto& entry : keys_) {
            if (entry.first == key) {
                entry.second = std::move(encoder);
                return;
            }
        }
        keys_.emplace_back(key, std::move(encoder));
    }

    // The object's own class comes first, then its base. The first name is what lets a test write
    // a root object of a kind that Device does not accept.
    std::vector<std::string> archiveClassChain() const override { return {className_, "NSObject"}; }
    // The encoders run here, once per archiving, and not when the record is built. Each receives
    // its key as an argument, which is why one encoder such as integer(3) can serve any key.
    void encode(KeyedArchiver& coder) const override {
        for (const auto& [key, encoder] : keys_) encoder(coder, key);
    }

private:
    std::string className_;
    std::vector<std::pair<std::string, Encoder>> keys_;
};

// This and the helpers below capture their argument by value, because the returned encoder runs
// long after the call has ended. A reference to the parameter would dangle by then.
Record::Encoder text(std::string value) {
    return [value](KeyedArchiver& c, std::string_view key) { c.encodeString(key, value); };
}
Record::Encoder integer(std::int64_t value) {
    return [value](KeyedArchiver& c, std::string_view key) { c.encodeInteger(key, value); };
}
Record::Encoder boolean(bool value) {
    return [value](KeyedArchiver& c, std::string_view key) { c.encodeBool(key, value); };
}
Record::Encoder real(double value) {
    return [value](KeyedArchiver& c, std::string_view key) { c.encodeDouble(key, value); };
}
Record::Encoder uuid(Uuid value) {
    return [value](KeyedArchiver& c, std::string_view key) { c.encodeUUID(key, value); };
}
Record::Encoder uuids(std::vector<Uuid> values) {
    return [values](KeyedArchiver& c, std::string_view key) { c.encodeUUIDs(key, values); };
}
Record::Encoder integers(std::vector<std::int64_t> values) {
    return [values](KeyedArchiver& c, std::string_view key) { c.encodeIntegers(key, values); };
}
// Stores an arbitrary archive value, for shapes the typed helpers cannot produce, such as a list
// of texts where integers are expected.
Record::Encoder value(archive::ArchiveValue v) {
    return [v](KeyedArchiver& c, std::string_view key) { c.encodeValue(key, v); };
}
// The vector is copied but the records in it are shared, so a change to a slot still shows as long
// as it is made before archiving.
Record::Encoder objects(std::vector<std::shared_ptr<Record>> records) {
    return [records](KeyedArchiver& c, std::string_view key) { c.encodeObjects(key, records); };
}

std::vector<Uuid> newUuids(std::size_t count) {
    std::vector<Uuid> result;
    for (std::size_t i = 0; i < count; ++i) result.push_back(Uuid::generate());
    return result;
}

std::shared_ptr<Record> interfaceRecord(std::int64_t identifier, std::string name, std::string interface) {
    return std::make_shared<Record>("Pelomar.DeviceInterface",
                                    std::vector<std::pair<std::string, Record::Encoder>>{
                                        {"identifier", integer(identifier)},
                                        {"name", text(std::move(name))},
                                        {"interface", text(std::move(interface))},
                                    });
}

// Slots are numbered from 0 and named to match, "0" with "Stage 0" and so on. "Stage" differs from
// the default name "Interface 0", so a test can tell a stored slot from one that was filled in.
std::vector<std::shared_ptr<Record>> interfaceRecords(std::size_t count) {
    std::vector<std::shared_ptr<Record>> slots;
    for (std::size_t i = 0; i < count; ++i)
        slots.push_back(interfaceRecord(static_cast<std::int64_t>(i), "Stage " + std::to_string(i), ""));
    return slots;
}

// Builds the dictionary entry by entry, in the order given, and converts it to an ArchiveValue on
// return.
archive::ArchiveValue columns(std::vector<std::pair<std::string, archive::ArchiveValue>> entries) {
    archive::ArchiveDictionary dictionary;
    for (auto& [k, v] : entries) dictionary.emplace_back(k, v);
    return dictionary;
}

// A fixed identifier, unlike the random one of a default device. Finding it in a decoded device
// proves that the archive was read and not replaced by defaults.
const Uuid kStoredCid = *Uuid::fromString("0B2F3E4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B");

// A valid device file with every key, in the encoder's order, holding non-default values.
Record validDeviceRecord() {
    // The coarse step is stored under the key "nudgeCourse"; that spelling is part of the file
    // format. The otpCids are generated anew on each call, so two valid records differ in them and
    // a test that compares them has to supply its own list.
    return Record("Pelomar.Device", {
        {"name", text("Stage Left")},
        {"cid", uuid(kStoredCid)},
        {"otpCids", uuids(newUuids(10))},
        {"backupIP", text("10.0.0.9")},
        {"backupInterfaceIdentifier", integer(3)},
        {"captureSelectedConversions", boolean(true)},
        {"runningMode", integer(1)},
        {"nudgeCourse", real(5.0)},
        {"nudgeFine", real(0.5)},
        {"showMode", boolean(true)},
        {"showModeDetailPane", boolean(true)},
        {"saveVersionOnExit", boolean(true)},
        {"displayMode", integer(1)},
        {"sendToBackupOnSave", boolean(true)},
        {"kioskMode", boolean(true)},
        {"delayNetworkStart", boolean(true)},
        {"reopenDisplaysAtLaunch", boolean(true)},
        {"showLogConsole", boolean(false)},
        {"appearance", integer(2)},
        {"showInputSystemInfo", boolean(true)},
        {"showInputInputInfo", boolean(true)},
        {"monitoringDisplays", integers({2, 0})},
        {"interfaces", objects(interfaceRecords(6))},
        {"showFileDirectory", text("/shows")},
        {"showFileName", text("Opening Night")},
        {"fastNetwork", boolean(true)},
        {"editColumns", value(columns({{"notes", true}}))},
        {"showColumns", value(columns({{"label", true}}))},
    });
}

std::vector<std::uint8_t> archived(const Record& record) {
    return KeyedArchiver::archivedData(record);
}

// ADD_FAILURE is used because the fatal ASSERT macros need a function that returns void. The
// default device returned after a failure lets the caller dereference the result, and the test is
// still marked as failed.
std::shared_ptr<Device> decoded(const Record& record) {
    auto device = Device::fromArchive(archived(record));
    if (!device) {
        ADD_FAILURE() << device.error().errorDescription();
        return std::make_shared<Device>();
    }
    return device.value();
}

// Joins identifier and name, as in "4:Interface 4", so that one comparison covers number, name and
// order of the slots.
std::vector<std::string> slotNames(const Device& device) {
    std::vector<std::string> names;
    for (const auto& slot : device.interfaces()) names.push_back(std::to_string(slot->identifier()) + ":" + slot->name());
    return names;
}

// MARK: fixture with a storage folder

class DeviceFileTest : public ::testing::Test {
protected:
    // The folder is set for the whole process and not for one Device, so it must be in place
    // before the first load() of a test and be given back in TearDown(). The TemporaryFolder is a
    // member and lives until after TearDown().
    void SetUp() override { System::setUserDataFolder(data.path()); }
    void TearDown() override { System::setUserDataFolder(std::nullopt); }

    // The path Device is expected to use below the user data folder. It is spelled out here
    // instead of taken from Device, so a change of location makes the tests fail.
    fs::path file() const { return data / "com.ostvale.Pelomar" / "Device.dat"; }

    TemporaryFolder data;
};

TEST(Device, DefaultsMatchAFreshMachine) {
    Device device;
    EXPECT_EQ(device.name(), "Pelomar");
    EXPECT_EQ(device.runningMode(), RunningMode::single);
    EXPECT_EQ(device.backupIP(), "10.0.0.2");
    EXPECT_EQ(device.backupInterfaceIdentifier(), 0);
    EXPECT_EQ(device.nudgeCoarse(), 1.0);
    EXPECT_EQ(device.nudgeFine(), 0.1);
    EXPECT_EQ(device.displayMode(), Device::DisplayMode::edit);
    EXPECT_EQ(device.appearance(), Device::Appearance::automatic);
    EXPECT_TRUE(device.showLogConsole());
    EXPECT_FALSE(device.kioskMode());
    EXPECT_FALSE(device.fastNetwork());
    EXPECT_TRUE(device.monitoringDisplays().empty());
    // There are six slots from the start, each with its index as identifier and in its name.
    EXPECT_EQ(slotNames(device), (std::vector<std::string>{"0:Interface 0", "1:Interface 1", "2:Interface 2",
                                                           "3:Interface 3", "4:Interface 4", "5:Interface 5"}));
    EXPECT_TRUE(device.editColumns().empty());
    EXPECT_EQ(device.showColumns(), (Device::ColumnMap{{"label", false}, {"runningCoordinate", false}, {"notes", false}}));
    EXPECT_FALSE(device.cid().isNil());
    auto otp = device.otpCids();
    EXPECT_EQ(otp.size(), 10u);
    // A set drops duplicates, so a size of 10 shows that the ten identifiers are all different.
    EXPECT_EQ(std::set<Uuid>(otp.begin(), otp.end()).size(), 10u);
    // Two default devices must not share an identifier. The file tests rely on this to tell a
    // reread file from new defaults.
    EXPECT_NE(Device().cid(), device.cid());
}

// The values set here avoid the known defaults, such as "Pelomar", RunningMode::single or a coarse
// step of 1.0. A field lost in encoding or decoding would otherwise come back as the same value
// and go unnoticed. A field added to Device needs a setter call and a check here.
TEST(Device, RoundTripKeepsEveryField) {
    Device device;
    device.setName("FOH");
    device.setRunningMode(RunningMode::primary);
    device.setBackupIP("192.168.1.20");
    device.setBackupInterfaceIdentifier(4);
    device.setCaptureSelectedConversions(true);
    device.setNudgeCoarse(2.5);
    device.setNudgeFine(0.25);
    device.setShowMode(true);
    device.setShowModeDetailPane(true);
    device.setDisplayMode(Device::DisplayMode::active);
    device.setSaveVersionOnExit(true);
    device.setSendToBackupOnSave(true);
    device.setKioskMode(true);
    device.setDelayNetworkStart(true);
    device.setReopenDisplaysAtLaunch(true);
    device.setShowLogConsole(false);
    device.setAppearance(Device::Appearance::dark);
    device.setShowInputSystemInfo(true);
    device.setShowInputInputInfo(true);
    device.setMonitoringDisplays({1, 2});
    // interfaces() hands out the device's own slots, not copies of them: the changes made through
    // the returned pointers must show up in the archive below.
    device.interfaces()[3]->setInterface("eth1");
    device.interfaces()[3]->setName("Show network");
    device.setShowFileDirectory("/home/op/shows");
    device.setShowFileName("Tour");
    device.setFastNetwork(true);
    device.setEditColumns({{"notes", true}, {"label", false}});
    device.setShowColumns({{"label", true}});

    // Goes through bytes in memory only, so no storage folder is needed. The cid and the OTP
    // identifiers were never set, which makes their comparison one of generated values.
    auto back = Device::fromArchive(device.archivedData());
    ASSERT_TRUE(back) << back.error().errorDescription();
    const Device& copy = *back.value();
    EXPECT_EQ(copy.name(), "FOH");
    EXPECT_EQ(copy.cid(), device.cid());
    EXPECT_EQ(copy.otpCids(), device.otpCids());
    EXPECT_EQ(copy.runningMode(), RunningMode::primary);
    EXPECT_EQ(copy.backupIP(), "192.168.1.20");
    EXPECT_EQ(copy.backupInterfaceIdentifier(), 4);
    EXPECT_TRUE(copy.captureSelectedConversions());
    EXPECT_EQ(copy.nudgeCoarse(), 2.5);
    EXPECT_EQ(copy.nudgeFine(), 0.25);
    EXPECT_TRUE(copy.showMode());
    EXPECT_TRUE(copy.showModeDetailPane());
    EXPECT_EQ(copy.displayMode(), Device::DisplayMode::active);
    EXPECT_TRUE(copy.saveVersionOnExit());
    EXPECT_TRUE(copy.sendToBackupOnSave());
    EXPECT_TRUE(copy.kioskMode());
    EXPECT_TRUE(copy.delayNetworkStart());
    EXPECT_TRUE(copy.reopenDisplaysAtLaunch());
    EXPECT_FALSE(copy.showLogConsole());
    EXPECT_EQ(copy.appearance(), Device::Appearance::dark);
    EXPECT_TRUE(copy.showInputSystemInfo());
    EXPECT_TRUE(copy.showInputInputInfo());
    EXPECT_EQ(copy.monitoringDisplays(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(copy.interfaces()[3]->name(), "Show network");
    EXPECT_EQ(copy.interfaces()[3]->interface(), "eth1");
    EXPECT_EQ(copy.showFileDirectory(), "/home/op/shows");
    EXPECT_EQ(copy.showFileName(), "Tour");
    EXPECT_TRUE(copy.fastNetwork());
    EXPECT_EQ(copy.editColumns(), (Device::ColumnMap{{"notes", true}, {"label", false}}));
    EXPECT_EQ(copy.showColumns(), (Device::ColumnMap{{"label", true}}));
}

// Pins the numbers of the file format to their meaning: runningMode 1 is backup, displayMode 1 is
// show and appearance 2 is light. Renumbering one of these enums would make existing files read
// differently.
TEST(DeviceDecoding, AValidFileIsReadAsStored) {
    auto device = decoded(validDeviceRecord());
    EXPECT_EQ(device->name(), "Stage Left");
    EXPECT_EQ(device->cid(), kStoredCid);
    EXPECT_EQ(device->runningMode(), RunningMode::backup);
    EXPECT_EQ(device->nudgeCoarse(), 5.0);
    EXPECT_EQ(device->displayMode(), Device::DisplayMode::show);
    EXPECT_EQ(device->appearance(), Device::Appearance::light);
    EXPECT_FALSE(device->showLogConsole());
    EXPECT_EQ(device->showFileName(), "Opening Night");
    EXPECT_EQ(slotNames(*device)[5], "5:Stage 5");
}

// A missing key does not always give the default of a new device. Without runningMode the result
// is primary, where a new device has single; without nudgeCourse the coarse step is 0.0 and not
// 1.0. A missing showLogConsole does give true, and numbers out of range for appearance and
// displayMode fall back instead of being refused.
TEST(DeviceDecoding, FallbacksForShortOrMissingValues) {
    struct Case {
        std::string_view name;
        std::function<void(Record&)> change;
        std::function<void(const Device&)> check;
    };
    // Declared before the table because its lambdas hold references to these lists, and used again
    // in the checks.
    const std::vector<Uuid> nine = newUuids(9), twelve = newUuids(12);
    const Case cases[] = {
        {"nine OTP identifiers are replaced by ten new ones",
         [&](Record& r) { r.with("otpCids", uuids(nine)); },
         [&](const Device& d) {
             auto otp = d.otpCids();
             // Nine is one short of the ten needed. The stored list is thrown away as a whole and
             // not topped up, so none of the old identifiers may be left.
             EXPECT_EQ(otp.size(), 10u);
             for (const Uuid& old : nine) EXPECT_EQ(std::count(otp.begin(), otp.end(), old), 0);
         }},
        {"twelve OTP identifiers are kept", [&](Record& r) { r.with("otpCids", uuids(twelve)); },
         [&](const Device& d) { EXPECT_EQ(d.otpCids(), twelve); }},
        {"no OTP identifiers", [](Record& r) { r.without("otpCids"); },
         [](const Device& d) { EXPECT_EQ(d.otpCids().size(), 10u); }},
        {"four interface slots are completed to six", [](Record& r) { r.with("interfaces", objects(interfaceRecords(4))); },
         [](const Device& d) {
             // Slots, in contrast to OTP identifiers, are topped up: the four stored ones stay and
             // slots 4 and 5 come with their default names.
             EXPECT_EQ(slotNames(d), (std::vector<std::string>{"0:Stage 0", "1:Stage 1", "2:Stage 2", "3:Stage 3",
                                                               "4:Interface 4", "5:Interface 5"}));
         }},
        {"no interfaces", [](Record& r) { r.without("interfaces"); },
         [](const Device& d) { EXPECT_EQ(slotNames(d)[0], "0:Interface 0"); }},
        {"no showLogConsole shows the console", [](Record& r) { r.without("showLogConsole"); },
         [](const Device& d) { EXPECT_TRUE(d.showLogConsole()); }},
        {"no nudgeCourse gives a coarse step of zero", [](Record& r) { r.without("nudgeCourse"); },
         [](const Device& d) { EXPECT_EQ(d.nudgeCoarse(), 0.0); }},
        {"no kioskMode is false", [](Record& r) { r.without("kioskMode"); },
         [](const Device& d) { EXPECT_FALSE(d.kioskMode()); }},
        {"no runningMode is primary", [](Record& r) { r.without("runningMode"); },
         [](const Device& d) { EXPECT_EQ(d.runningMode(), RunningMode::primary); }},
        {"appearance 7 is automatic", [](Record& r) { r.with("appearance", integer(7)); },
         [](const Device& d) { EXPECT_EQ(d.appearance(), Device::Appearance::automatic); }},
        {"displayMode 2 is active", [](Record& r) { r.with("displayMode", integer(2)); },
         [](const Device& d) { EXPECT_EQ(d.displayMode(), Device::DisplayMode::active); }},
        {"displayMode -1 is edit", [](Record& r) { r.with("displayMode", integer(-1)); },
         [](const Device& d) { EXPECT_EQ(d.displayMode(), Device::DisplayMode::edit); }},
        {"no backupInterfaceIdentifier", [](Record& r) { r.without("backupInterfaceIdentifier"); },
         [](const Device& d) { EXPECT_EQ(d.backupInterfaceIdentifier(), 0); }},
        {"no showColumns", [](Record& r) { r.without("showColumns"); },
         [](const Device& d) {
             EXPECT_EQ(d.showColumns(),
                       (Device::ColumnMap{{"label", false}, {"runningCoordinate", false}, {"notes", false}}));
         }},
        {"no editColumns, file name or fast takeover",
         [](Record& r) {
             r.without("editColumns");
             r.without("showFileName");
             r.without("fastNetwork");
         },
         [](const Device& d) {
             EXPECT_TRUE(d.editColumns().empty());
             EXPECT_EQ(d.showFileName(), "");
             EXPECT_FALSE(d.fastNetwork());
         }},
        {"an interface slot without identifier is slot 0",
         [](Record& r) {
             // Slot 1 loses its number, which then reads as 0. It stays second in the list under
             // its own name, hence "0:Stage 1" at index 1, and two slots now carry the identifier
             // 0.
             auto slots = interfaceRecords(2);
             slots[1]->without("identifier");
             r.with("interfaces", objects(slots));
         },
         [](const Device& d) { EXPECT_EQ(slotNames(d)[1], "0:Stage 1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps one case's change from reaching the next.
        Record record = validDeviceRecord();
        c.change(record);
        auto device = decoded(record);
        c.check(*device);
        EXPECT_EQ(device->cid(), kStoredCid);  // the rest of the file was read
    }
}

// Refusal covers three groups: required keys that are missing (name, cid, backupIP, and name or
// interface of a slot), values of the wrong kind, and values out of bounds such as runningMode 3
// or a seventh slot. A wrong kind is refused even for a key that may be absent: kioskMode may be
// missing but may not be text.
TEST(DeviceDecoding, InvalidFilesAreRefusedWhole) {
    struct Case {
        std::string_view name;
        std::function<void(Record&)> change;
    };
    const Case cases[] = {
        {"no name", [](Record& r) { r.without("name"); }},
        {"no cid", [](Record& r) { r.without("cid"); }},
        {"no backupIP", [](Record& r) { r.without("backupIP"); }},
        {"name as a number", [](Record& r) { r.with("name", integer(5)); }},
        {"cid as text", [](Record& r) { r.with("cid", text(kStoredCid.toString())); }},
        {"backupIP as a number", [](Record& r) { r.with("backupIP", integer(10)); }},
        {"runningMode 3", [](Record& r) { r.with("runningMode", integer(3)); }},
        {"runningMode -1", [](Record& r) { r.with("runningMode", integer(-1)); }},
        {"seven interface slots", [](Record& r) { r.with("interfaces", objects(interfaceRecords(7))); }},
        {"a slot without a name",
         [](Record& r) {
             // Five slots stay intact, so this shows that one incomplete slot is enough to refuse
             // the whole device.
             auto slots = interfaceRecords(6);
             slots[2]->without("name");
             r.with("interfaces", objects(slots));
         }},
        {"a slot without its interface",
         [](Record& r) {
             auto slots = interfaceRecords(6);
             slots[2]->without("interface");
             r.with("interfaces", objects(slots));
         }},
        {"kioskMode as text", [](Record& r) { r.with("kioskMode", text("yes")); }},
        {"showLogConsole as text", [](Record& r) { r.with("showLogConsole", text("true")); }},
        {"appearance as text", [](Record& r) { r.with("appearance", text("dark")); }},
        {"otpCids as text", [](Record& r) { r.with("otpCids", text("none")); }},
        {"monitoringDisplays of texts", [](Record& r) { r.with("monitoringDisplays", value(archive::ArchiveArray{"a"})); }},
        {"editColumns as a list", [](Record& r) { r.with("editColumns", value(archive::ArchiveArray{true})); }},
        {"showColumns with a text value", [](Record& r) { r.with("showColumns", value(columns({{"label", "no"}}))); }},
        {"showFileName as a number", [](Record& r) { r.with("showFileName", integer(1)); }},
        {"interfaces of texts", [](Record& r) { r.with("interfaces", value(archive::ArchiveArray{"eth0"})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record = validDeviceRecord();
        c.change(record);
        EXPECT_FALSE(Device::fromArchive(archived(record)));
    }
    // The remaining inputs fail before a single key of a device matters: no bytes at all, bytes
    // that are no archive, and a readable archive whose root is of another class.
    EXPECT_FALSE(Device::fromArchive(std::vector<std::uint8_t>{}));
    // Starts with the signature of a binary property list, so a check of the first bytes alone
    // would accept it.
    std::string garbage = "bplist00 not really";
    EXPECT_FALSE(Device::fromArchive(std::span(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size())));
    Record otherRoot("Pelomar.Settings", {{"name", text("x")}});
    EXPECT_FALSE(Device::fromArchive(archived(otherRoot)));
}

// MARK: the file

TEST_F(DeviceFileTest, FirstStartWritesDefaultsAndASecondStartReadsTheSameCid) {
    // load() creates the file as a side effect when there is none. If it did not, the second load
    // would make another cid and the comparison below would fail.
    auto first = Device::load();
    ASSERT_TRUE(fs::is_regular_file(file()));
    auto second = Device::load();
    EXPECT_EQ(second->cid(), first->cid());
    EXPECT_EQ(second->otpCids(), first->otpCids());
    EXPECT_EQ(second->name(), "Pelomar");
}

// A damaged file is kept under its own name with an "[Error]" line, and defaults with new
// identifiers are written in its place.
TEST_F(DeviceFileTest, OTPIdentifiersHandedToTheModelsAreStoredFirst) {
    // A short stored list is replaced on load; the new one must reach the file before use.
    Record record = validDeviceRecord();
    record.with("otpCids", uuids(newUuids(9)));
    // Decoding has already replaced the nine identifiers by ten new ones, but in memory only; this
    // device came from bytes and no file exists yet.
    auto device = decoded(record);
    const std::vector<Uuid> cids = device->storedOTPCids(10);
    EXPECT_EQ(cids, device->otpCids());
    // Had the list not been written before it was returned, this load would generate other
    // identifiers, and whoever got the first ones would hold identifiers unknown after a restart.
    EXPECT_EQ(Device::load()->otpCids(), cids) << "the next launch";
    // The argument is a minimum and not a limit: asking for 3 returns all ten, unchanged.
    EXPECT_EQ(device->storedOTPCids(3), cids) << "nothing made twice";

    Device set;
    const std::vector<Uuid> three = newUuids(3);
    set.setOtpCids(three);
    // Three are present and twelve are wanted, so nine are added behind them. This differs from
    // decoding, where a short list is discarded.
    const std::vector<Uuid> padded = set.storedOTPCids(12);
    ASSERT_EQ(padded.size(), 12u);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), padded.begin())) << "the existing ones are kept";
    EXPECT_EQ(Device::load()->otpCids(), padded);
}

TEST_F(DeviceFileTest, ADamagedFileIsKeptAsideAndDefaultsAreWritten) {
    // Well-formed except for a running mode that does not exist, so the archive itself can be read
    // and the refusal comes from Device.
    Record invalid = validDeviceRecord();
    invalid.with("runningMode", integer(9));
    const auto validBytes = archived(validDeviceRecord());
    const auto otherKind = archived(Record("Pelomar.Settings", {{"name", text("x")}}));
    // The shared helper builds its damages from a valid file, a file of another kind and the size
    // limit for settings files. The case only Device can define is added below.
    std::vector<test::DamagedFile> damages = test::damagedFiles(std::string(validBytes.begin(), validBytes.end()),
                                                                std::string(otherKind.begin(), otherKind.end()),
                                                                kMaxSettingsFileSize);
    const auto invalidBytes = archived(invalid);
    damages.push_back({"invalid running mode", [&](const fs::path& path) {
                           test::writeFile(path, std::string(invalidBytes.begin(), invalidBytes.end()));
                       },
                       fs::file_type::regular, std::string(invalidBytes.begin(), invalidBytes.end())});
    // The test puts files into this folder by hand, before any load(), so the folder has to be
    // available first.
    ASSERT_TRUE(System::applicationSupportDirectory());
    const fs::path folder = file().parent_path();
    for (const test::DamagedFile& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Clears what the previous damage left, both the copy set aside and the defaults written
        // in its place. Without this the count of exactly one kept copy would fail from the second
        // damage on.
        for (const fs::path& kept : test::keptCopies(folder, "Device")) fs::remove_all(kept);
        fs::remove_all(file());
        damage.place(file());
        test::LogFolderFixture log;

        auto device = Device::load();
        EXPECT_EQ(device->name(), "Pelomar");
        // The valid bytes used for the damages contain kStoredCid, so a different cid shows that
        // nothing was taken over from the damaged file.
        EXPECT_NE(device->cid(), kStoredCid);

        const std::vector<fs::path> kept = test::keptCopies(folder, "Device");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(test::isKeptCopyName(kept[0], "Device", "dat")) << kept[0];
        // symlink_status does not follow links, so a link that was set aside is seen as a link and
        // not as the file it points to.
        EXPECT_EQ(fs::symlink_status(kept[0]).type(), damage.keptType);
        // Content is compared only for regular files and only where the damage states what to
        // expect; reading other types makes no sense here.
        if (damage.keptType == fs::file_type::regular && damage.keptContent) {
            EXPECT_EQ(test::readFile(kept[0]), *damage.keptContent);
        }
        const std::vector<std::string> messages = log.messages();
        // Other lines may be logged too. The one looked for must name the kept copy, so that a
        // user can find it.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
            return m.starts_with("[File] [Error] ") && m.find(kept[0].filename().string()) != std::string::npos;
        }));
        // The same new cid on a second load means that the first one stored its defaults and that
        // they are readable.
        EXPECT_EQ(Device::load()->cid(), device->cid()) << "the defaults were written";
    }
}

TEST_F(DeviceFileTest, AFailedSaveIsLoggedOnceAndTheChangeIsSavedByTheNextTry) {
    ASSERT_TRUE(System::applicationSupportDirectory());
    auto device = Device::load();
    // A folder full of files where the file belongs: nothing can replace it, as on a full disk.
    fs::remove_all(file());
    // A directory with something in it cannot be replaced by renaming a file over it, which is how
    // this obstacle stands up even to a process with full rights. An empty directory would be a
    // weaker one, hence the file inside.
    fs::create_directory(file());
    test::writeFile(file() / "keep", "");
    test::LogFolderFixture log;
    device->setName("FOH");
    // Two failures in a row, one message: the count of 1 below is what shows that a repeated
    // failure stays quiet.
    EXPECT_FALSE(device->save());
    EXPECT_FALSE(device->save());
    EXPECT_TRUE(device->unsaved());
    const std::vector<std::string> messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.starts_with("[File] [Error] The device settings could not be saved to ") &&
                                       m.ends_with("; the change is kept and saved again with the next one");
                            }),
              1);

    fs::remove_all(file());
    // The name is not set again. The change made before the failures must still be pending, be
    // written now and clear the unsaved state.
    EXPECT_TRUE(device->save());
    EXPECT_FALSE(device->unsaved());
    EXPECT_EQ(Device::load()->name(), "FOH");
}

TEST_F(DeviceFileTest, ASaveOnAFullDiskNamesTheSystemsReason) {
    auto device = Device::load();
    std::string why;
    auto disk = test::FullDisk::mountOver(file().parent_path(), why);
    // Where the disk cannot be mounted the test is skipped with the reason, since that says
    // nothing about Device.
    if (!disk) GTEST_SKIP() << why;
    test::LogFolderFixture log;
    // This save goes to the mounted disk while there is still room. It proves that the folder is
    // writable there, so the failure after fill() can be put down to the lack of space.
    ASSERT_TRUE(device->save()) << "room for the file yet";
    disk->fill();
    device->setName("FOH");
    EXPECT_FALSE(device->save());
    disk.reset();
    const std::vector<std::string> messages = log.messages();
    // The text in brackets is the system's description of ENOSPC. The whole line is compared,
    // including the quoted path.
    const std::string line = "[File] [Error] The device settings could not be saved to \"" + file().string() +
                             "\" (No space left on device); the change is kept and saved again with the next one";
    EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end()) << line;
}

// The counterpart to the damage test: a valid file must not be set aside and must not lead to any
// message of the "[File]" category. Messages of other categories are allowed.
TEST_F(DeviceFileTest, AGoodFileIsReadWithoutALine) {
    ASSERT_TRUE(System::applicationSupportDirectory());
    const auto bytes = archived(validDeviceRecord());
    test::writeFile(file(), std::string(bytes.begin(), bytes.end()));
    test::LogFolderFixture log;
    EXPECT_EQ(Device::load()->cid(), kStoredCid);
    EXPECT_TRUE(test::keptCopies(file().parent_path(), "Device").empty());
    for (const std::string& message : log.messages()) EXPECT_FALSE(message.starts_with("[File]")) << message;
}

// Reads the file with an independent implementation. A round trip through the program's own
// encoder and decoder would not notice a mistake made the same way in both.
TEST_F(DeviceFileTest, PythonsPlistlibReadsTheFileWithEveryKeyAndKind) {
    auto device = Device::load();
    TemporaryFolder work;
    // load() has just written the defaults, so there is a file to read. The script gets that file
    // and the path for its JSON description, which is parsed once the child has ended.
    int pid = spawnProcess({"/usr/bin/python3", PELOMAR_TEST_DIR "/device_dat_kinds.py", file().string(),
                            (work / "kinds.json").string()});
    ASSERT_GT(pid, 0) << "python3 is needed for this check";
    int status = 0;
    // Waiting both collects the child and makes sure that the JSON is complete before it is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED has to come first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "plistlib could not read Device.dat";
    auto described = nlohmann::json::parse(test::readFile(work / "kinds.json"));

    EXPECT_EQ(described["archiver"], "NSKeyedArchiver");
    EXPECT_EQ(described["version"], 100000);
    const auto& root = described["root"];
    EXPECT_EQ(root["class"], "Pelomar.Device");
    EXPECT_EQ(root["classes"], (nlohmann::json{"Pelomar.Device", "NSObject"}));

    const std::pair<std::string, std::string> kKinds[] = {
        {"name", "text"}, {"cid", "uuid"}, {"otpCids", "list"}, {"backupIP", "text"},
        {"backupInterfaceIdentifier", "integer"}, {"captureSelectedConversions", "bool"},
        {"runningMode", "integer"}, {"nudgeCourse", "real"}, {"nudgeFine", "real"}, {"showMode", "bool"},
        {"showModeDetailPane", "bool"}, {"saveVersionOnExit", "bool"}, {"displayMode", "integer"},
        {"sendToBackupOnSave", "bool"}, {"kioskMode", "bool"}, {"delayNetworkStart", "bool"},
        {"reopenDisplaysAtLaunch", "bool"}, {"showLogConsole", "bool"}, {"appearance", "integer"},
        {"showInputSystemInfo", "bool"}, {"showInputInputInfo", "bool"}, {"monitoringDisplays", "list"},
        {"interfaces", "list"}, {"showFileDirectory", "text"}, {"showFileName", "text"}, {"fastNetwork", "bool"},
        {"editColumns", "map"}, {"showColumns", "map"},
    };
    const auto& keys = root["keys"];
    // Equal counts together with the lookup of each key below mean that the file has exactly these
    // keys. A key added to the encoder fails here until it is listed with its kind.
    EXPECT_EQ(keys.size(), std::size(kKinds));
    for (const auto& [key, kind] : kKinds) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(keys.contains(key));
        EXPECT_EQ(keys[key]["kind"], kind);
    }
    // The stored key is "nudgeCourse". Writing the other spelling would leave the value unread by
    // a decoder that looks for the stored one.
    EXPECT_FALSE(keys.contains("nudgeCoarse"));

    EXPECT_EQ(keys["name"]["value"], "Pelomar");
    EXPECT_EQ(keys["cid"]["value"], device->cid().toString());
    EXPECT_EQ(keys["backupIP"]["value"], "10.0.0.2");
    // A new device runs as single, which is stored as 2. Together with backup as 1 and primary as
    // the value of a missing key, this fixes the numbers of the mode.
    EXPECT_EQ(keys["runningMode"]["value"], 2);
    EXPECT_EQ(keys["nudgeCourse"]["value"], 1.0);
    EXPECT_NEAR(keys["nudgeFine"]["value"].get<double>(), 0.1, 1e-9);
    EXPECT_EQ(keys["showLogConsole"]["value"], true);
    ASSERT_EQ(keys["otpCids"]["items"].size(), 10u);
    for (const auto& item : keys["otpCids"]["items"]) EXPECT_EQ(item["kind"], "uuid");
    EXPECT_TRUE(keys["monitoringDisplays"]["items"].empty());
    EXPECT_TRUE(keys["editColumns"]["entries"].empty());
    // JSON objects are compared by key and not by position, so the order of the columns in the
    // file does not matter here.
    EXPECT_EQ(keys["showColumns"]["entries"],
              (nlohmann::json{{"label", {{"kind", "bool"}, {"value", false}}},
                              {"notes", {{"kind", "bool"}, {"value", false}}},
                              {"runningCoordinate", {{"kind", "bool"}, {"value", false}}}}));

    const auto& slots = keys["interfaces"]["items"];
    ASSERT_EQ(slots.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(slots[i]["class"], "Pelomar.DeviceInterface");
        // The identifier equals the position in the list, and the interface of a default slot is
        // stored as an empty text, not left out. The decoder refuses a slot without that key.
        EXPECT_EQ(slots[i]["keys"]["identifier"], (nlohmann::json{{"kind", "integer"}, {"value", i}}));
        EXPECT_EQ(slots[i]["keys"]["name"], (nlohmann::json{{"kind", "text"}, {"value", "Interface " + std::to_string(i)}}));
        EXPECT_EQ(slots[i]["keys"]["interface"], (nlohmann::json{{"kind", "text"}, {"value", ""}}));
    }
}

// These methods write the file themselves; the test never calls save() and still finds each change
// through a new load().
TEST_F(DeviceFileTest, MonitoringDisplaysAreAddedOnceAndEachChangeIsWritten) {
    auto device = Device::load();
    device->addMonitoringDisplay(2);
    device->addMonitoringDisplay(2);
    EXPECT_EQ(device->monitoringDisplays(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(Device::load()->monitoringDisplays(), (std::vector<std::int64_t>{2}));

    // The list is now 2, 0. Taking out 2 leaves 0, and taking out 1, which was never in it, must
    // not disturb that.
    device->addMonitoringDisplay(0);
    device->removeMonitoringDisplay(2);
    device->removeMonitoringDisplay(1);  // absent: nothing happens
    EXPECT_EQ(Device::load()->monitoringDisplays(), (std::vector<std::int64_t>{0}));
}

TEST_F(DeviceFileTest, DeleteFileRemovesIt) {
    auto device = Device::load();
    Device::deleteFile();
    EXPECT_FALSE(fs::exists(file()));
    // With the file gone, load() starts from defaults again and so makes up a different cid.
    EXPECT_NE(Device::load()->cid(), device->cid());  // the next start has new identifiers
}

// Environment variable through which the kill test tells its child which user data folder to save
// into.
constexpr const char* kSavingDeviceFolder = "PELOMAR_SAVING_DEVICE_FOLDER";

// The child of the kill test: saves "Device.dat" for ever, a changed name each time.
[[maybe_unused]] const bool savingDeviceChild = [] {
    // Runs while the program's globals are initialised, before main() and thus before any test. In
    // an ordinary test run it returns false at once; in the child it does not return, so no tests
    // run there.
    const char* folder = std::getenv(kSavingDeviceFolder);
    // Both conditions are needed: the folder selects this loop, and isSavingChild() keeps a stray
    // variable from trapping a normal run in it.
    if (!folder || !test::isSavingChild()) return false;
    System::setUserDataFolder(fs::path(folder));
    auto device = Device::load();
    // Has no exit, since the parent ends the process by killing it. The changing name gives each
    // save something new to write.
    for (std::int64_t n = 0;; ++n) {
        device->setName("Stage " + std::to_string(n));
        device->save();
        // Comes after save() has returned, so a report stands for a finished attempt.
        test::reportSave();
    }
}();

// Killed mid-write, a save leaves its temporary file; the next start clears them all and
// reads the last whole file.
TEST_F(DeviceFileTest, KillingASavingProcessLeavesNoTemporaryFilesAfterTheNextStart) {
    // The identifier from before the first kill. The children load the same file, so it has to
    // survive all rounds.
    const Uuid cid = Device::load()->cid();
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The folder is passed as a "NAME=value" setting for the child's environment. The round
        // and the number of rounds go along, so the helper can treat the rounds differently.
        ASSERT_TRUE(test::killSavingChild({std::string(kSavingDeviceFolder) + "=" + data.path().string()}, round, kRounds));
    }
    const fs::path folder = file().parent_path();
    test::writeFile(folder / ".Device.dat.a1B2c3", "a write cut short");  // at least one, whatever the kills hit
    test::LogFolderFixture log;
    auto device = Device::load();
    // Had any start found a cut-off file, it would have put defaults in its place and the cid
    // would be another one. The name checked next shows that at least one save of a child arrived.
    EXPECT_EQ(device->cid(), cid);
    EXPECT_TRUE(device->name().starts_with("Stage ")) << device->name();
    EXPECT_TRUE(test::temporaryLeftovers(folder, "Device.dat").empty());
    // The children's own starts are covered too: a damaged file found by any of them would have
    // left a kept copy here.
    EXPECT_TRUE(test::keptCopies(folder, "Device").empty());
}

TEST(DeviceFile, WithoutAStorageFolderDefaultsAreUsedAndNothingIsWritten) {
    TemporaryFolder data;
    test::writeFile(data / "file", "");
    // "file" is a regular file, so no folder can be created below it. This makes the storage
    // unavailable regardless of the permissions of the user running the test.
    System::setUserDataFolder(data / "file" / "share");
    EXPECT_EQ(Device::storageURL(), std::nullopt);
    auto device = Device::load();
    EXPECT_EQ(device->name(), "Pelomar");
    device->save();  // silently nothing
    // This test does not use the fixture, so it gives the folder back itself; otherwise later
    // tests in the same process would inherit the unusable path.
    System::setUserDataFolder(std::nullopt);
}

// MARK: interfaces and bindings

TEST(DeviceInterfaces, MenuTitles) {
    Device device;
    EXPECT_EQ(device.interfaceMenuTitles(std::vector<std::int64_t>{0, 2}),
              (std::vector<std::string>{"Default", "2 - Interface 2"}));
    // Slot 0 is shown as "Default" whatever its name; the other slots show identifier and name, as
    // in "2 - Interface 2".
    device.interfaces()[0]->setName("Named anyway");
    EXPECT_EQ(device.interfaceMenuTitles().size(), 6u);
    EXPECT_EQ(device.interfaceMenuTitles()[0], "Default");
    EXPECT_EQ(device.interfaceMenuTitles(std::vector<std::int64_t>{5, 1}),
              (std::vector<std::string>{"1 - Interface 1", "5 - Interface 5"}));  // slot order
}

// A binding holds a port, an optional interface and a flag. A slot with an empty interface gives
// nullopt, and equal interfaces are merged per port. The flag is true in the cases with two slots
// asked for, even when they merge into one binding, and false with a single slot.
TEST(DeviceInterfaces, ReceiverBindings) {
    Device device;
    const std::vector<std::int64_t> port{56565}, twoPorts{56565, 56566};
    using Bindings = std::vector<ReceiverBinding>;

    EXPECT_EQ(device.receiverBindings(port, std::vector<std::int64_t>{0, 1}),
              (Bindings{{56565, std::nullopt, true}}));  // two nones are one binding
    EXPECT_EQ(device.receiverBindings(port, std::vector<std::int64_t>{0}), (Bindings{{56565, std::nullopt, false}}));

    device.interfaces()[1]->setInterface("eth1");
    EXPECT_EQ(device.receiverBindings(port, std::vector<std::int64_t>{0, 1}),
              (Bindings{{56565, std::nullopt, true}, {56565, "eth1", true}}));
    // Ports are the outer loop and slots the inner one. The slots come in device order although 1
    // was asked for before 0: two ports times two interfaces give four bindings.
    EXPECT_EQ(device.receiverBindings(twoPorts, std::vector<std::int64_t>{1, 0}),
              (Bindings{{56565, std::nullopt, true}, {56565, "eth1", true}, {56566, std::nullopt, true},
                        {56566, "eth1", true}}));

    // No slot, no port or a slot number that does not exist each give an empty list and not a
    // binding to some default.
    EXPECT_TRUE(device.receiverBindings(port, std::vector<std::int64_t>{}).empty());
    EXPECT_TRUE(device.receiverBindings(std::vector<std::int64_t>{}, std::vector<std::int64_t>{0}).empty());
    EXPECT_TRUE(device.receiverBindings(port, std::vector<std::int64_t>{9}).empty());
}

TEST(DeviceLogging, FastNetworkAndSlotChangesAreLoggedAsDeviceChanges) {
    test::LogFolderFixture log;
    Device device;
    device.setFastNetwork(true);
    // The setter logs by itself, and the line has to be the latest one.
    EXPECT_EQ(log.messages().back(), "[Settings] [Device] FastNetwork : \"true\"");
    EXPECT_TRUE(device.fastNetwork());

    auto slot = device.interfaces()[2];
    // The expected line is looked for after both the change and the description call. The number
    // in brackets is the slot's identifier, so changes to different slots can be told apart.
    slot->setName("Tracking");
    slot->nameDescription();
    EXPECT_EQ(log.messages().back(), "[Settings] [Device] DeviceInterfaceName [2] : \"Tracking\"");
    slot->setInterface("enp3s0");
    slot->interfaceDescription();
    EXPECT_EQ(log.messages().back(), "[Settings] [Device] DeviceInterfaceInterface [2] : \"enp3s0\"");
}

// One thread reads without pause while the other writes the same fields. The chance of a clash
// depends on timing, so a pass is no proof, but a thread checker run over this test sees the
// accesses.
TEST(DeviceConcurrency, EngineReadsWhileThePaneWrites) {
    Device device;
    // Atomic because both threads use it; with a plain bool the test itself would contain a data
    // race.
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        while (!stop) {
            std::string name = device.name();
            // A name must be the default or one that was set as a whole. A string read in the
            // middle of a change would match neither.
            EXPECT_TRUE(name == "Pelomar" || name.starts_with("Stage Left "));
            (void)device.backupIP();
            (void)device.runningMode();
            (void)device.interfaces();
            (void)device.receiverBindings(std::vector<std::int64_t>{1}, std::vector<std::int64_t>{0, 1});
        }
    });
    for (int i = 0; i < 2000; ++i) {
        device.setName("Stage Left " + std::to_string(i));
        // The remainder keeps the last part of the address between 0 and 249; for i = 499 it is
        // 249.
        device.setBackupIP("10.0.0." + std::to_string(i % 250));
        device.setRunningMode(i % 2 ? RunningMode::primary : RunningMode::backup);
        // Switching slot 1 between "eth1" and empty makes the bindings read by the other thread
        // change between two and one.
        device.interfaces()[1]->setInterface(i % 2 ? "eth1" : "");
    }
    // Must come before join(), since the reading thread leaves its loop on this alone and join()
    // would otherwise wait for ever.
    stop = true;
    engine.join();
}

}  // namespace
}  // namespace pelomar
