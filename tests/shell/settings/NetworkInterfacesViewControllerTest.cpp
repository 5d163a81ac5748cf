/*
 * Drives the interface chooser's controller against recording fakes. Both queues are manual, so a
 * refresh stays pending until a test drains the host queue, where the lister runs, and then the
 * main queue, where the rows and the selection reach the popup. The lister returns the fixture's
 * own vector, so a test fills that before it drains. Clicks are checked by what the delegate and
 * the popup recorded.
 */
#include "shell/settings/NetworkInterfacesViewController.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"

namespace pelomar::test {
namespace {

using Column = NetworkInterfacesViewController::Column;
using Rows = std::vector<std::size_t>;

class RecordingPopup final : public NetworkInterfacesView {
public:
    void reloadRows() override { ++reloads; }
    void selectRow(std::size_t row) override { selected.push_back(row); }
    void dismiss() override { ++dismissals; }
    int reloads = 0;
    Rows selected;
    int dismissals = 0;
};

class RecordingList final : public NetworkInterfacesViewControllerDelegate {
public:
    // An empty host stands for the "Default" row and is recorded as "(default)", which no listed
    // interface here is named. The row is the one set with setPresentingRow, not the row that was
    // clicked.
    void networkInterfaceSelected(const std::optional<HostInterface>& host, std::size_t row) override {
        answers.emplace_back(host ? host->name : "(default)", row);
    }
    std::vector<std::pair<std::string, std::size_t>> answers;
};

// Gives the record one address, one mask and one broadcast entry, so the three lists stay the same
// length. The broadcast entry is an empty string, which its cell shows as empty text and not as a
// missing value.
net::NetworkInterface listedInterface(const char* name, bool up, bool running, const char* address = "10.0.0.1") {
    net::NetworkInterface record;
    record.name = name;
    record.isUp = up;
    record.isRunning = running;
    record.ipv4Addresses = {address};
    record.ipv4Netmasks = {"255.255.255.0"};
    record.ipv4BroadcastAddresses = {""};
    return record;
}

class NetworkInterfacesViewControllerTest : public ::testing::Test {
protected:
    NetworkInterfacesViewControllerTest() {
        controller->setView(&popup);
        controller->setDelegate(delegate);
        controller->setPresentingRow(3);
    }
    // The order matters: the host queue runs the lister, and that posts the answer to the main
    // queue. Drained the other way round, the answer would still be waiting on main when this
    // returns.
    void answer() {
        hostQueue.drain();
        main.drain();
    }

    std::vector<net::NetworkInterface> hosts;
    int listings = 0;
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    dispatch::ManualQueue hostQueue{"hosts", clock};
    RecordingPopup popup;
    std::shared_ptr<RecordingList> delegate = std::make_shared<RecordingList>();
    // Declared after the queues and the popup, so it is destroyed before them; the popup is handed
    // over as a plain pointer and the lister captures the fixture.
    std::shared_ptr<NetworkInterfacesViewController> controller =
        std::make_shared<NetworkInterfacesViewController>(NetworkInterfacesViewController::Services{
            .main = main, .hostQueue = hostQueue, .listHostInterfaces = [this] {
                ++listings;
                return hosts;
            }});
};

TEST_F(NetworkInterfacesViewControllerTest, ListsTheRunningIPv4InterfacesAfterDefaultAndSelectsTheCurrentOne) {
    // lo and eth0 up and running, eth1 down, a bridge and a tunnel up and running.
    hosts = {listedInterface("lo", true, true, "127.0.0.1"), listedInterface("eth0", true, true, "192.168.1.20"),
             listedInterface("eth1", false, false), listedInterface("docker0", true, true),
             listedInterface("tun0", true, true)};
    // Only eth0 gets multicast and a broadcast address, so its row differs from lo's in both.
    hosts[1].supportsMulticast = true;
    hosts[1].ipv4BroadcastAddresses = {"192.168.1.255"};
    controller->setCurrentInterface("eth0");
    controller->viewDidLoad();
    // "Default" alone until the lister has answered on its own queue.
    EXPECT_EQ(popup.reloads, 1);
    EXPECT_EQ(controller->rowCount(), 1u);
    // Still zero: loading the view only queues the lister and does not run it on the caller.
    EXPECT_EQ(listings, 0);
    answer();
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(popup.reloads, 2);
    // "Default" is row 0, lo row 1 and eth0 row 2. The other three are left out: eth1 is down, and
    // docker0 and tun0 are dropped although they are up and running.
    EXPECT_EQ(popup.selected, Rows{2});
    ASSERT_EQ(controller->rowCount(), 3u);

    using Cells = std::vector<std::optional<std::string>>;
    // Reads one whole row as text. The multicast column has no text on any row; its value comes
    // from multicast() instead.
    auto row = [&](std::size_t at) {
        Cells cells;
        for (Column column : {Column::name, Column::version, Column::address, Column::mask, Column::broadcast, Column::multicast})
            cells.push_back(controller->text(at, column));
        return cells;
    };
    const auto none = std::nullopt;
    EXPECT_EQ(row(0), (Cells{"Default", none, none, none, none, none}));
    EXPECT_EQ(row(1), (Cells{"lo", "IPv4", "127.0.0.1", "255.255.255.0", "", none}));
    EXPECT_EQ(row(2), (Cells{"eth0", "IPv4", "192.168.1.20", "255.255.255.0", "192.168.1.255", none}));
    // Row 3 is one past the end and gives no text in any column instead of failing.
    EXPECT_EQ(row(3), (Cells{none, none, none, none, none, none}));
    // Three answers are possible: none for "Default", otherwise the interface's own flag.
    EXPECT_EQ(controller->multicast(0), std::nullopt);
    EXPECT_EQ(controller->multicast(1), false);
    EXPECT_EQ(controller->multicast(2), true);

    // A refresh lists again; a current interface that is gone selects "Default".
    hosts.erase(hosts.begin() + 1);
    controller->refreshInterfaces();
    answer();
    EXPECT_EQ(controller->rowCount(), 2u);
    // The popup keeps every selection, so the 2 of the first load stays in front of the new 0.
    EXPECT_EQ(popup.selected, (Rows{2, 0}));
}

// On the first pass eth0 is listed but nothing is current; on the second the only host is a
// tunnel, which is dropped, so "Default" stands alone.
TEST_F(NetworkInterfacesViewControllerTest, NoCurrentInterfaceOrNoUsableHostSelectsDefault) {
    for (bool usable : {true, false}) {
        SCOPED_TRACE(usable);
        hosts = {listedInterface(usable ? "eth0" : "tun0", true, true)};
        controller->refreshInterfaces();
        answer();
        EXPECT_EQ(controller->rowCount(), usable ? 2u : 1u);
        EXPECT_EQ(popup.selected.back(), 0u);
    }
}

TEST_F(NetworkInterfacesViewControllerTest, AClickReportsTheRowAndDismissesAClickBelowTheRowsDoesNothing) {
    hosts = {listedInterface("eth0", true, true)};
    controller->viewDidLoad();
    answer();

    controller->selectInterface(std::nullopt);
    // The rows are 0 for "Default" and 1 for eth0, so 2 is the first invalid index.
    controller->selectInterface(2);  // past the last row
    EXPECT_TRUE(delegate->answers.empty());
    EXPECT_EQ(popup.dismissals, 0);

    controller->selectInterface(1);
    controller->selectInterface(0);
    using Answers = std::vector<std::pair<std::string, std::size_t>>;
    EXPECT_EQ(delegate->answers, (Answers{{"eth0", 3}, {"(default)", 3}}));
    EXPECT_EQ(popup.dismissals, 2);

    // The list that opened it is gone: the popup still closes.
    delegate.reset();
    // The recorder went with the delegate, so only the dismissal can be counted: the third after
    // the two above.
    controller->selectInterface(1);
    EXPECT_EQ(popup.dismissals, 3);
}

TEST_F(NetworkInterfacesViewControllerTest, AClosedPopupDropsTheListersAnswer) {
    hosts = {listedInterface("eth0", true, true)};
    controller->refreshInterfaces();
    // Shows that the queued refresh does not keep the controller alive once its owner lets go.
    std::weak_ptr<NetworkInterfacesViewController> weak = controller;
    controller.reset();
    answer();
    EXPECT_EQ(listings, 0);
    EXPECT_TRUE(weak.expired());

    // Closed after the lister ran, before its answer reached the main queue.
    controller = std::make_shared<NetworkInterfacesViewController>(NetworkInterfacesViewController::Services{
        .main = main, .hostQueue = hostQueue, .listHostInterfaces = [this] {
            ++listings;
            return hosts;
        }});
    controller->setView(&popup);
    controller->refreshInterfaces();
    // Only the host queue is drained, which leaves the finished answer waiting on main.
    hostQueue.drain();
    EXPECT_EQ(listings, 1);
    controller.reset();
    main.drain();
    // Zero for both controllers: unlike viewDidLoad, refreshInterfaces does not reload the rows
    // before an answer arrives.
    EXPECT_EQ(popup.reloads, 0);
    EXPECT_TRUE(popup.selected.empty());
}

}  // namespace
}  // namespace pelomar::test
