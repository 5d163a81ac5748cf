/*
 * Opens the window that lists a device's network interfaces and checks, through its real widgets,
 * what an edit does to the device, the engine, the pane that opened it and the count of saves. The
 * fixture supplies a made-up host list and queues that run when drained, so a test decides when
 * that list reaches the popup. The first two tests make the window directly from services(); the
 * others reach it through SettingsWindows, which keeps one window and points it at its latest
 * opener.
 */
#include "ui/settings/DeviceInterfacesWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "shell/settings/SettingsEngine.h"
#include "shell/settings/SystemPane.h"
#include "support/OwnStorageFolder.h"
#include "support/LogFolderFixture.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/SystemPage.h"

namespace pelomar {
namespace {

QString interfacesScreenshotPath(const char* name) { return QDir(QStringLiteral(PELOMAR_BINARY_DIR)).filePath(name); }

class RecordingEngine final : public SettingsEngine {
public:
    void restartInputSystem(const std::shared_ptr<InputSystem>&) override {}
    void restartOutputSystem(const std::shared_ptr<OutputSystem>&) override {}
    void applyInterfaceChange(std::int64_t deviceInterface) override { applied.push_back(deviceInterface); }
    std::vector<std::int64_t> applied;
};

// Takes the place of the pane that opens the list: it counts rename notices and gives the window
// its way to the engine through delegate(). The engine stays null unless a test sets it.
class RecordingPane final : public DeviceInterfacesViewControllerDelegate {
public:
    void deviceInterfaceNamesChanged() override { ++namesChanged; }
    SettingsEngine* delegate() override { return engine; }
    SettingsEngine* engine = nullptr;
    int namesChanged = 0;
};

net::NetworkInterface running(const char* name, const char* address, const char* mask, const char* broadcast) {
    net::NetworkInterface host;
    host.name = name;
    host.isUp = true;
    host.isRunning = true;
    // The view compares the characters, where == on the two char pointers would compare addresses.
    // Only lo is left without multicast.
    host.supportsMulticast = std::string_view(name) != "lo";
    host.ipv4Addresses = {address};
    host.ipv4Netmasks = {mask};
    host.ipv4BroadcastAddresses = {broadcast};
    return host;
}

class DeviceInterfacesWindowTest : public ::testing::Test {
protected:
    test::OwnStorageFolder storageFolder;  // first: the windows made below keep their frames there
    // Entry 1 is named but bound to nothing, entry 2 is bound to an interface in hosts and entry 4
    // to one that is not there, so all three cases occur. The entries are pointers, and a change
    // made through this copy of the list reaches the device.
    void SetUp() override {
        pane.engine = &engine;
        const auto entries = device.interfaces();
        entries[1]->setName("Show Network");
        entries[2]->setName("Lighting Control");
        entries[2]->setInterface("eth0");
        entries[4]->setInterface("eth9");  // gone from this host
    }
    // Runs after the test's own windows are destroyed, so a warning from that counts too.
    // Comparing with an empty vector prints the messages on failure.
    void TearDown() override { EXPECT_EQ(test::QtWarnings::messages(), std::vector<std::string>{}); }
    // The callbacks capture the fixture, so a window made from these must not outlive it. The host
    // list is read when the lister is called, not when the services are built.
    DeviceInterfacesViewController::Services services() {
        return {.device = device,
                .saveDevice = [this] { ++saves; },
                .hostList = {.main = main, .hostQueue = hostQueue, .listHostInterfaces = [this] { return hosts; }}};
    }
    // The popup class has no meta-object of its own, so findChild cannot tell it from a QFrame.
    NetworkInterfacesPopup* openPopup(DeviceInterfacesWindow& window) {
        for (QFrame* frame : window.findChildren<QFrame*>())
            if (auto* popup = dynamic_cast<NetworkInterfacesPopup*>(frame)) return popup;
        return nullptr;
    }
    // The button sits inside a wrapper widget in column 2. Rows count from 0 and entry 0 has no
    // row, so row 1 is entry 2.
    QPushButton* interfaceButton(DeviceInterfacesWindow& window, int row) {
        return window.table()->cellWidget(row, 2)->findChild<QPushButton*>();
    }

    QApplication& application = test::qtApplication();
    test::QtWarnings warnings;  // after the application, which warns of its own set-up
    test::LogFolderFixture log;
    Device device;
    int saves = 0;
    std::vector<net::NetworkInterface> hosts{running("lo", "127.0.0.1", "255.0.0.0", ""),
                                             running("eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"),
                                             running("docker0", "172.17.0.1", "255.255.0.0", "172.17.255.255")};
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue hostQueue{"hosts", clock};
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegates{"displayDelegates", clock};
    Display display{displayQueue, displayDelegates};
    RecordingEngine engine;
    RecordingPane pane;
};

TEST_F(DeviceInterfacesWindowTest, TheListShowsEntriesOneOnAndItsPopupBindsAHostInterface) {
    DeviceInterfacesWindow window(services());
    window.setDelegate(&pane);
    window.show();
    QTableWidget* table = window.table();
    // Each row stands for the entry one higher: rows 0 to 4 show entries 1 to 5. So row 3 below
    // reads eth9, the name given to entry 4.
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->item(0, 0)->text(), "1");
    EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(table->item(1, 1)->text(), "Lighting Control");
    EXPECT_TRUE(table->item(1, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(interfaceButton(window, 0)->text(), "Default");
    EXPECT_EQ(interfaceButton(window, 1)->text(), "eth0");
    EXPECT_EQ(interfaceButton(window, 3)->text(), "eth9");
    EXPECT_EQ(interfaceButton(window, 1)->objectName(), "interface");
    EXPECT_TRUE(window.grab().save(interfacesScreenshotPath("settings_device_interfaces.png")));

    // The row's button opens the host list for that row, selected alone.
    table->selectRow(4);
    // Row 4 was selected just before, so finding row 1 alone afterwards shows that the click moved
    // the selection instead of adding to it.
    interfaceButton(window, 1)->click();
    auto* popup = openPopup(window);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(window.controller().selectedRows(), std::vector<std::size_t>{1});
    EXPECT_EQ(popup->table()->rowCount(), 1);  // "Default" until the lister answers
    // Host queue first, then main: one drain runs the lister, the other delivers its answer to the
    // popup. The other way round, the answer would still be waiting on main.
    hostQueue.drain();
    main.drain();
    QTableWidget* hostTable = popup->table();
    // Default, lo and eth0, in that order; docker0 is in hosts too but gets no row.
    ASSERT_EQ(hostTable->rowCount(), 3);
    EXPECT_EQ(hostTable->item(0, 0)->text(), "Default");
    EXPECT_EQ(hostTable->item(0, 1), nullptr);
    EXPECT_EQ(hostTable->item(2, 0)->text(), "eth0");
    EXPECT_EQ(hostTable->item(2, 1)->text(), "IPv4");
    EXPECT_EQ(hostTable->item(2, 4)->text(), "192.168.1.255");
    auto* multicast = hostTable->cellWidget(2, 5)->findChild<QCheckBox*>();
    EXPECT_TRUE(multicast->isChecked());
    EXPECT_FALSE(multicast->isEnabled());
    EXPECT_FALSE(hostTable->cellWidget(1, 5)->findChild<QCheckBox*>()->isChecked());
    EXPECT_EQ(hostTable->selectionModel()->selectedRows().front().row(), 2);
    popup->resize(620, 220);
    EXPECT_TRUE(popup->grab().save(interfacesScreenshotPath("settings_host_interfaces.png")));

    // Choosing lo binds entry 2, tells the engine and closes the popup.
    QPointer<NetworkInterfacesPopup> open = popup;
    emit hostTable->cellClicked(1, 0);
    EXPECT_EQ(device.interfaces()[2]->interface(), "lo");
    EXPECT_EQ(interfaceButton(window, 1)->text(), "lo");
    // The engine gets the entry number, 2, not the table row, 1.
    EXPECT_EQ(engine.applied, std::vector<std::int64_t>{2});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(window.table()->selectionModel()->selectedRows().front().row(), 1);
    // The closed popup is deleted through a posted event, and no event loop runs here to deliver
    // it; sending it by hand lets the QPointer turn null within the test.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());

    // The bound host interface that is gone: the popup opens on "Default".
    popup = window.openHostList(3);
    hostQueue.drain();
    main.drain();
    // No host row matches eth9, so the selection falls back to row 0. That is display only:
    // closing without a click must leave eth9 stored, or an interface that is away for a while
    // would lose its binding.
    EXPECT_EQ(popup->table()->selectionModel()->selectedRows().front().row(), 0);
    popup->close();
    EXPECT_EQ(device.interfaces()[4]->interface(), "eth9");
}

TEST_F(DeviceInterfacesWindowTest, ANameTypedIntoARowRenamesThatEntry) {
    DeviceInterfacesWindow window(services());
    window.setDelegate(&pane);
    // Row 0 is selected while row 2 is edited, to show that the rename follows the edited cell:
    // row 2 is entry 3, and entry 1 keeps its name.
    window.table()->selectRow(0);
    window.table()->item(2, 1)->setText("Video");  // as the editor commits it
    EXPECT_EQ(device.interfaces()[3]->name(), "Video");
    EXPECT_EQ(device.interfaces()[1]->name(), "Show Network");
    // A rename is told to the pane and saved, once each, but it is not an interface change, so the
    // engine hears nothing.
    EXPECT_EQ(pane.namesChanged, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(engine.applied.empty());
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[Settings] [Device] DeviceInterfaceName [3] : \"Video\""), 1);
}

TEST_F(DeviceInterfacesWindowTest, TheSettingsWindowMakesOneListAndHandsItToWhoeverOpensIt) {
    int made = 0;
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeDeviceInterfacesWindow = [&] {
                                 ++made;
                                 return std::make_unique<DeviceInterfacesWindow>(services());
                             }});
    windows.showDeviceInterfaces(&pane);
    DeviceInterfacesWindow* list = windows.deviceInterfacesWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // Closing hides the window without destroying it, so the pointer in list still holds for the
    // comparison below.
    list->close();

    // Opened again by another pane: the same list, now telling that pane.
    RecordingPane systemPane;
    windows.showDeviceInterfaces(&systemPane);
    EXPECT_EQ(windows.deviceInterfacesWindow(), list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(made, 1);
    list->table()->item(0, 1)->setText("Renamed");
    EXPECT_EQ(systemPane.namesChanged, 1);
    EXPECT_EQ(pane.namesChanged, 0);

    // Without a maker there is no list to open.
    SettingsWindows without({.main = main, .display = display});
    without.showDeviceInterfaces(&pane);
    EXPECT_EQ(without.deviceInterfacesWindow(), nullptr);
}

class UnusedReset final : public FactoryReset {
public:
    void freezeStorage() override {}
    void readyToTerminate() override {}
    void deleteDeviceFile() override {}
    void deleteWorkingCopy() override {}
    void terminate() override {}
};

TEST_F(DeviceInterfacesWindowTest, TheSystemTabOpensTheListAsItsDelegateAndShowsItsRenames) {
    test::ScriptedAlerts alerts;
    UnusedReset reset;
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeDeviceInterfacesWindow = [&] {
                                 auto list = std::make_unique<DeviceInterfacesWindow>(services());
                                 // The list starts with another delegate, which the system pane
                                 // must replace on opening; otherwise the rename below would be
                                 // counted by pane.
                                 list->setDelegate(&pane);
                                 return list;
                             },
                             .makeSystemPane = [&] {
                                 return std::make_unique<SystemPane>(SystemPane::Services{
                                     .device = device, .engine = &engine, .alerts = alerts, .reset = reset,
                                     .saveDevice = [this] { ++saves; }});
                             }});
    device.setName("FOH Tracking");
    device.setRunningMode(RunningMode::primary);
    device.setBackupInterfaceIdentifier(1);
    device.setSaveVersionOnExit(true);
    windows.showSettings();
    auto* page = dynamic_cast<SystemPage*>(windows.window()->tabs()->widget(0));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->deviceInterfacesButton()->isEnabled());
    windows.window()->resize(820, 520);
    EXPECT_TRUE(windows.window()->grab().save(interfacesScreenshotPath("settings_system.png")));
    page->deviceInterfacesButton()->click();
    DeviceInterfacesWindow* list = windows.deviceInterfacesWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());

    list->table()->item(1, 1)->setText("Renamed");  // entry 2
    // The popup also holds entry 0, so an item's index is its entry number: row 1 of the list and
    // item 2 here are the same interface.
    EXPECT_EQ(page->backupInterfacePopup()->itemText(2), "2 - Renamed");
    EXPECT_EQ(pane.namesChanged, 0);
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "[User] [Button] Device Interfaces"), 1);
}


// Opened from the system tab, the list is the settings window's own: it stays in front of it.
TEST_F(DeviceInterfacesWindowTest, TheListOpensInFrontOfTheSettingsWindowItBelongsTo) {
    test::ScriptedAlerts alerts;
    UnusedReset reset;
    SettingsWindows windows({.main = main,
                             .display = display,
                             .makeDeviceInterfacesWindow = [&] { return std::make_unique<DeviceInterfacesWindow>(services()); },
                             .makeSystemPane = [&] {
                                 return std::make_unique<SystemPane>(SystemPane::Services{
                                     .device = device, .engine = &engine, .alerts = alerts, .reset = reset});
                             }});
    windows.showSettings();
    // A maximized owner would cover a list that opened behind it.
    windows.window()->showMaximized();
    auto* page = dynamic_cast<SystemPage*>(windows.window()->tabs()->widget(0));
    ASSERT_NE(page, nullptr);
    page->deviceInterfacesButton()->click();
    DeviceInterfacesWindow* list = windows.deviceInterfacesWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->isWindow()) << "a window of its own, not a page inside the settings";
    EXPECT_EQ(list->parentWidget(), windows.window());
    ASSERT_NE(list->windowHandle(), nullptr);
    // Having a parent widget settles ownership; the transient parent is what asks the window
    // system to keep the list above the settings.
    EXPECT_EQ(list->windowHandle()->transientParent(), windows.window()->windowHandle());

    // Closed and opened again it is the same window, still in front of its owner.
    list->close();
    page->deviceInterfacesButton()->click();
    EXPECT_EQ(windows.deviceInterfacesWindow(), list);
    // The link has to survive the close, because the second opening reuses the window instead of
    // making another.
    EXPECT_EQ(list->windowHandle()->transientParent(), windows.window()->windowHandle());
}

}  // namespace
}  // namespace pelomar
