/*
 * Drives the list of device interfaces without a window: recording fakes stand in for the table,
 * the host list popup, the pane and the engine, while the device and its file are real. A choice
 * in the popup goes from the host list to the list controller, which writes the device entry, logs
 * it, saves, and tells the engine through the pane. Row n of the list is entry n + 1 of the
 * device, because entry 0 has no row. Work on the two manual queues runs only when a test drains
 * them.
 */
#include "shell/settings/DeviceInterfacesViewController.h"

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "shell/settings/SettingsEngine.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {
namespace {

using DeviceRows = std::vector<std::size_t>;
using DeviceLines = std::vector<std::string>;

// Binding an entry to another host interface must go through applyInterfaceChange alone, so either
// restart call fails the running test.
class RecordingEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>&) override { ADD_FAILURE() << "input restart"; }
    void restartOutputSystem(const std::shared_ptr<OutputSystem>&) override { ADD_FAILURE() << "output restart"; }
    void applyInterfaceChange(std::int64_t deviceInterface) override { applied.push_back(deviceInterface); }
    std::vector<std::int64_t> applied;
};

// The system pane as the list sees it.
class RecordingPane final : public DeviceInterfacesViewControllerDelegate {
public:
    void deviceInterfaceNamesChanged() override { ++namesChanged; }
    // Passes on whatever the test has set, null included, which is how a pane without an engine is
    // played.
    SettingsEngine* delegate() override { return engine; }
    SettingsEngine* engine = nullptr;
    int namesChanged = 0;
};

// Reloads and selections go into one list, so a test can check their order as well as their
// number.
class RecordingTable final : public DeviceInterfacesView {
public:
    void reloadRows() override { calls.push_back("reload"); }
    void selectRows(const DeviceRows& rows) override {
        std::string call = "select";
        // Rows are appended with a blank before each: {0, 3} gives "select 0 3", and an empty
        // selection gives just "select".
        for (std::size_t row : rows) call += " " + std::to_string(row);
        calls.push_back(call);
    }
    DeviceLines calls;
};

// Keeps the rows selected in order, so back() is the selection made by the latest opening even
// though the popup object is reused.
class RecordingDevicePopup final : public NetworkInterfacesView {
public:
    void reloadRows() override { ++reloads; }
    void selectRow(std::size_t row) override { selected.push_back(row); }
    void dismiss() override { ++dismissals; }
    int reloads = 0;
    DeviceRows selected;
    int dismissals = 0;
};

// Builds a host record that is up, running and has one IPv4 address, which is what the host list
// needs to offer it; tests switch single flags off afterwards.
net::NetworkInterface running(const char* name, const char* address) {
    net::NetworkInterface host;
    host.name = name;
    host.isUp = true;
    host.isRunning = true;
    host.ipv4Addresses = {address};
    return host;
}

// The list controller is declared last because its services refer to the device, the queues and
// the hosts above it. The hosts are read through a lambda at each listing, so a test may change
// them until the host queue is drained.
class DeviceInterfacesViewControllerTest : public ::testing::Test {
protected:
    DeviceInterfacesViewControllerTest() {
        // The folder is a process-wide setting: it has to point at the temporary folder before
        // anything is saved, and the destructor resets it so that later tests do not inherit it.
        System::setUserDataFolder(data.path());
        pane.engine = &engine;
        list->setDelegate(&pane);
        list->setView(&table);
        hosts = {running("lo", "127.0.0.1"), running("eth0", "192.168.1.20")};
        // Drops the lines logged during the set-up, so the first check in a test sees its own
        // lines only.
        newLines();
    }
    ~DeviceInterfacesViewControllerTest() override { System::setUserDataFolder(std::nullopt); }

    // The user and settings lines since the last call.
    DeviceLines newLines() {
        // The whole log is read each time and seen marks where the previous call stopped. Calling
        // this therefore consumes the lines: a second call without new activity returns nothing.
        const auto all = log.messages();
        DeviceLines fresh;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (all[i].starts_with("[User]") || all[i].starts_with("[Settings]")) fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }
    // "Device.dat" as the next launch reads it.
    std::shared_ptr<DeviceInterface> storedEntry(std::size_t index) {
        // Decodes the bytes on disk instead of asking the live device, so a change that was made
        // but not saved shows up as a difference.
        const std::string bytes = readFile(data / System::kFolderName / Device::kFileName);
        auto stored = Device::fromArchive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        // Null stands for an archive that cannot be read as well as for an index past the last
        // entry; tests check for it before they use the entry.
        if (!stored) return nullptr;
        const auto entries = stored.value()->interfaces();
        return index < entries.size() ? entries[index] : nullptr;
    }
    // Opens the host list from the row's button and lets its refresh answer.
    std::shared_ptr<NetworkInterfacesViewController> openHostList(std::size_t row) {
        auto opened = list->changeInterface(row);
        if (!opened) return nullptr;
        opened->setView(&popup);
        opened->viewDidLoad();
        // The host queue goes first, since the listing done there is what leads to the answer on
        // main; drained the other way round, the popup would still be waiting.
        hostQueue.drain();
        main.drain();
        return opened;
    }

    LogFolderFixture log;
    TemporaryFolder data;
    std::size_t seen = 0;
    Device device;
    int saves = 0;
    std::vector<net::NetworkInterface> hosts;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue hostQueue{"hosts", clock};
    RecordingEngine engine;
    RecordingPane pane;
    RecordingTable table;
    RecordingDevicePopup popup;
    std::shared_ptr<DeviceInterfacesViewController> list = std::make_shared<DeviceInterfacesViewController>(
        DeviceInterfacesViewController::Services{
            .device = device,
            .saveDevice =
                [this] {
                    ++saves;
                    device.save();
                },
            .hostList = {.main = main, .hostQueue = hostQueue, .listHostInterfaces = [this] { return hosts; }},
        });
};

TEST_F(DeviceInterfacesViewControllerTest, ANewDeviceShowsEntriesOneToFiveEachOnTheDefault) {
    ASSERT_EQ(list->rowCount(), 5u);
    for (std::size_t row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list->identifierText(row), std::to_string(row + 1));
        EXPECT_EQ(list->name(row), "Interface " + std::to_string(row + 1));
        EXPECT_EQ(list->interfaceTitle(row), "Default");
    }
    // Entry 0 is the host's default and is never a row, even when it is the only entry.
    device.setInterfaces({DeviceInterface::makeDefault(0)});
    // The row count is the entry count less one, and with no entries at all it has to stay at 0
    // instead of wrapping below it.
    EXPECT_EQ(list->rowCount(), 0u);
    device.setInterfaces({});
    EXPECT_EQ(list->rowCount(), 0u);
    // Asking for a row that does not exist yields an empty text, not a failure.
    EXPECT_EQ(list->name(0), "");
}

TEST_F(DeviceInterfacesViewControllerTest, ChoosingAHostInterfaceWritesTheEntryTellsTheEngineAndRewritesTheFile) {
    device.setBackupInterfaceIdentifier(1);
    // Two rows are selected, but the button belongs to row 0, so opening the host list narrows the
    // selection to that row, seen below as "select 0".
    list->setSelectedRows({0, 3});
    auto hostList = openHostList(0);
    ASSERT_NE(hostList, nullptr);
    EXPECT_EQ(newLines(), DeviceLines{"[User] [Button] Interface"});
    EXPECT_EQ(table.calls, DeviceLines{"select 0"});
    EXPECT_EQ(hostList->presentingRow(), 0u);
    EXPECT_EQ(hostList->currentInterface(), "");
    ASSERT_EQ(hostList->rowCount(), 3u);  // Default, lo, eth0
    EXPECT_EQ(popup.selected, DeviceRows{0});

    table.calls.clear();
    // Row 0 of the popup is Default, so row 2 is the second host, eth0. The list was opened from
    // row 0, so the answer goes to entry 1.
    hostList->selectInterface(2);
    const auto entry1 = device.interfaces()[1];
    EXPECT_EQ(entry1->interface(), "eth0");
    EXPECT_EQ(list->interfaceTitle(0), "eth0");
    EXPECT_EQ(newLines(), DeviceLines{"[Settings] [Device] DeviceInterfaceInterface [1] : \"eth0\""});
    // The selection is put back after the reload, not before it.
    EXPECT_EQ(table.calls, (DeviceLines{"reload", "select 0"}));
    // Entry 1 is also the backup here, yet the engine hears of it just once.
    EXPECT_EQ(engine.applied, std::vector<std::int64_t>{1});
    EXPECT_EQ(popup.dismissals, 1);
    EXPECT_EQ(saves, 1);
    ASSERT_NE(storedEntry(1), nullptr);
    EXPECT_EQ(storedEntry(1)->interface(), "eth0");

    // "Default" stores the empty text; the button reads "Default" again.
    hostList = openHostList(0);
    EXPECT_EQ(popup.selected.back(), 2u);  // the bound eth0
    newLines();
    hostList->selectInterface(0);
    EXPECT_EQ(entry1->interface(), "");
    EXPECT_EQ(list->interfaceTitle(0), "Default");
    EXPECT_EQ(newLines(), DeviceLines{"[Settings] [Device] DeviceInterfaceInterface [1] : \"\""});
    // Going back to Default counts as a change too, so the engine is told about entry 1 a second
    // time.
    EXPECT_EQ(engine.applied, (std::vector<std::int64_t>{1, 1}));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(storedEntry(1)->interface(), "");
    // Binding an interface leaves the entry names alone, so the pane is not asked to refill its
    // popup.
    EXPECT_EQ(pane.namesChanged, 0);
}

TEST_F(DeviceInterfacesViewControllerTest, WithoutAPaneOrWithoutItsEngineTheChangeIsStillStoredAndLogged) {
    // The first round has no pane, the second has a pane whose engine is null; both links in the
    // chain to the engine may be missing.
    for (bool withPane : {false, true}) {
        SCOPED_TRACE(withPane);
        list->setDelegate(withPane ? &pane : nullptr);
        pane.engine = nullptr;
        const int before = saves;
        // Calls the answer directly, without a popup: row 4 means entry 5.
        list->networkInterfaceSelected(HostInterface{.name = "lo"}, 4);
        EXPECT_EQ(device.interfaces()[5]->interface(), "lo");
        EXPECT_EQ(newLines(), DeviceLines{"[Settings] [Device] DeviceInterfaceInterface [5] : \"lo\""});
        EXPECT_EQ(saves, before + 1);
    }
    EXPECT_TRUE(engine.applied.empty());
}

TEST_F(DeviceInterfacesViewControllerTest, AnAnswerForAnEntryThatIsGoneChangesNothing) {
    auto hostList = openHostList(4);
    // The popup was opened for row 4, entry 5, and the device now ends at entry 1. The answer
    // finds no entry, so the popup closes but nothing is written, logged or saved.
    device.setInterfaces({DeviceInterface::makeDefault(0), DeviceInterface::makeDefault(1)});
    newLines();
    hostList->selectInterface(1);
    EXPECT_EQ(popup.dismissals, 1);
    EXPECT_TRUE(newLines().empty());
    EXPECT_TRUE(engine.applied.empty());
    EXPECT_EQ(saves, 0);
}

TEST_F(DeviceInterfacesViewControllerTest, AHostInterfaceThatHasGoneSelectsDefaultAndTheEntryKeepsIt) {
    device.interfaces()[2]->setInterface("eth1");
    net::NetworkInterface down = running("eth1", "10.0.0.7");
    // The interface is up but not running, which keeps it out of the host list: the popup still
    // has three rows, Default, lo and eth0.
    down.isRunning = false;
    hosts.push_back(down);
    auto hostList = openHostList(1);
    EXPECT_EQ(hostList->currentInterface(), "eth1");
    EXPECT_EQ(hostList->rowCount(), 3u);
    // The stored eth1 matches no row, so the selection falls back to Default for display. The
    // entry itself changes only when the user picks something.
    EXPECT_EQ(popup.selected, DeviceRows{0});
    EXPECT_EQ(device.interfaces()[2]->interface(), "eth1");
    EXPECT_EQ(list->interfaceTitle(1), "eth1");
    EXPECT_EQ(saves, 0);
}

TEST_F(DeviceInterfacesViewControllerTest, ARenameWritesTheFieldsOwnRowLogsAndRefillsThePanesPopup) {
    // Another row stays selected while the name of entry 3 is typed: entry 3 gets the
    // name, and an empty name is stored as it is.
    list->setSelectedRows({4});
    EXPECT_TRUE(list->commitName(2, ""));
    EXPECT_EQ(device.interfaces()[3]->name(), "");
    EXPECT_EQ(device.interfaces()[5]->name(), "Interface 5");
    EXPECT_EQ(newLines(), DeviceLines{"[Settings] [Device] DeviceInterfaceName [3] : \"\""});
    EXPECT_EQ(pane.namesChanged, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(storedEntry(3)->name(), "");
    // The menu title is built from number and name, so an empty name leaves the separator at its
    // end.
    EXPECT_EQ(device.interfaceMenuTitles()[3], "3 - ");

    // Nothing selected: the field's row still says which entry it is.
    list->setSelectedRows({});
    // The blanks at both ends are kept as typed, in the entry and in the log line.
    EXPECT_TRUE(list->commitName(0, " Stage Left "));
    EXPECT_EQ(device.interfaces()[1]->name(), " Stage Left ");
    EXPECT_EQ(newLines(), DeviceLines{"[Settings] [Device] DeviceInterfaceName [1] : \" Stage Left \""});
    EXPECT_TRUE(engine.applied.empty());

    // A row without an entry keeps the field editing and writes nothing.
    EXPECT_FALSE(list->commitName(5, "Nowhere"));
    // Row 5 would be entry 6, one past the last. The counters below stay at the two renames that
    // succeeded.
    EXPECT_TRUE(newLines().empty());
    EXPECT_EQ(pane.namesChanged, 2);
    EXPECT_EQ(saves, 2);
}

TEST_F(DeviceInterfacesViewControllerTest, AnInterfaceButtonOutsideTheRowsOpensNothing) {
    EXPECT_EQ(list->changeInterface(std::nullopt), nullptr);
    EXPECT_EQ(list->changeInterface(5), nullptr);
    // The press is logged before the row is checked, so both refused presses leave a line.
    EXPECT_EQ(newLines(), (DeviceLines{"[User] [Button] Interface", "[User] [Button] Interface"}));
    EXPECT_TRUE(table.calls.empty());
    // No listing of the host's interfaces was started either.
    EXPECT_EQ(hostQueue.pendingCount(), 0u);
}

}  // namespace
}  // namespace pelomar::test
