/*
 * Exercises the console tab controller against a recording view, scripted alerts and a network
 * that records each request instead of contacting a console. Link commands first end any edit in
 * progress, ask where a sync would follow, and then call the network. Edits of the patch tables
 * are queued on the main queue and take effect when it is drained. The controller finds the
 * current show through a callback, so a test can open another one by changing a pointer and asking
 * for a refresh.
 */
#include "shell/console/ConsoleTabController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "shell/console/ConsoleTabFakes.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using Status = ConsoleConnectionStatus;

struct RecordingTabView final : ConsoleTabView {
    void showLinkFields(const ConsoleLinkFields& shown) override { fields = shown; }
    void showLinkField(ConsoleLinkField field, const std::string& text) override {
        shownTexts.emplace_back(field, text);
    }
    void showStatus(const ConsoleStatusDisplay& shown) override { statuses.push_back(shown); }
    void selectRows(PatchTable, const std::vector<std::size_t>&) override {}
    void endEditing() override {
        ++endings;
        // The callback is moved out before it runs, so an endEditing reached from inside the
        // commit finds nothing pending and cannot commit twice.
        if (pending) std::exchange(pending, {})();
    }

    ConsoleLinkFields fields;
    std::vector<std::pair<ConsoleLinkField, std::string>> shownTexts;
    std::vector<ConsoleStatusDisplay> statuses;
    int endings = 0;
    std::function<void()> pending;  // the field being edited, committed by endEditing
};

class ConsoleTabControllerTest : public test::PatchFixture {
protected:
    ConsoleTabControllerTest() {
        controller->setView(&view);
        controller->viewDidLoad();
        // Loading the view is part of the setup, so whatever it asked of the network or the store
        // is dropped here. The tests then count their own requests alone.
        network.consoleSyncs.clear();
        store.saves.clear();
    }
    // The controller was given a raw pointer to the view, so it is detached before the fixture's
    // members are destroyed.
    ~ConsoleTabControllerTest() override { controller->setView(nullptr); }

    // The show callback reads this pointer on each call. Redirecting it stands for another show
    // being opened, but the controller keeps to the old one until it is refreshed.
    Settings* current = &show;
    std::shared_ptr<test::RecordingPatch> window = std::make_shared<test::RecordingPatch>();
    RecordingTabView view;
    std::shared_ptr<ConsoleTabController> controller = ConsoleTabController::make({
        .show = [this]() -> Settings& { return *current; },
        .store = store,
        .alerts = alerts,
        .network = network,
        .main = main,
        .window = [this] { return window; },
        .collator = std::make_shared<test::AsciiCollator>(),
    });
};

// The title depends on the link, and mentions a sync only when disconnected with the subscription
// on. The flag in the expected menu is the opposite of the subscription, whatever the link status.
TEST_F(ConsoleTabControllerTest, TheActionsMenuFollowsTheLinkAndTheSubscription) {
    struct Case {
        Status status;
        bool subscribe;
        ConsoleActionsMenu menu;
    } cases[] = {
        {Status::disconnected, false, {"Connect to console", true}},
        {Status::disconnected, true, {"Connect to console and sync", false}},
        {Status::connected, false, {"Disconnect from console", true}},
        {Status::connected, true, {"Disconnect from console", false}},
        {Status::receiving, true, {"Disconnect from console", false}},
    };
    for (const Case& row : cases) {
        network.consoleStatus = row.status;
        console().setSubscribeForChanges(row.subscribe);
        EXPECT_EQ(controller->actionsMenu(), row.menu);
    }
}

// A subscribed connect starts an initial sync and so asks first. An unsubscribed one connects with
// no sync kind, recorded as nullopt, and an existing link is dropped without a question.
TEST_F(ConsoleTabControllerTest, ConnectingAsksOnlyWhenItWillSync) {
    struct Case {
        const char* name;
        Status status;
        bool subscribe;
        const char* answer;
        std::vector<std::optional<ConnectOnDemand>> syncs;
        int disconnects;
        std::size_t asked;
    } cases[] = {
        {"subscribed, cancelled", Status::disconnected, true, "Cancel", {}, 0, 1},
        {"subscribed, connect", Status::disconnected, true, "Connect", {ConnectOnDemand::initialSync}, 0, 1},
        {"unsubscribed", Status::disconnected, false, "", {std::nullopt}, 0, 0},
        {"connected", Status::connected, true, "", {}, 1, 0},
        {"receiving", Status::receiving, false, "", {}, 1, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        network.consoleSyncs.clear();
        network.consoleDisconnects = 0;
        alerts.shown.clear();
        network.consoleStatus = row.status;
        console().setSubscribeForChanges(row.subscribe);
        // Cases that expect no question script no answer. A leftover answer would be used up by a
        // later case and hide a mistake there.
        if (*row.answer) alerts.answer(row.answer);
        controller->connectToConsole();
        EXPECT_EQ(network.consoleSyncs, row.syncs);
        EXPECT_EQ(network.consoleDisconnects, row.disconnects);
        ASSERT_EQ(alerts.shown.size(), row.asked);
        if (row.asked) {
            EXPECT_EQ(alerts.shown[0].title, "Connect and sync with console");
        }
    }
    EXPECT_EQ(store.taken(), 0u) << "the console commands save nothing";
}

TEST_F(ConsoleTabControllerTest, ACommandCommitsTheFieldBeingEditedFirst) {
    // Acts as a hostname field still being typed in when the command arrives. If the command did
    // not end the edit first, the new hostname would not be stored.
    view.pending = [this] { controller->commitLinkField(ConsoleLinkField::hostname, "127.0.0.1"); };
    controller->connectToConsole();
    EXPECT_EQ(view.endings, 1);
    EXPECT_EQ(console().hostname(), "127.0.0.1");
    EXPECT_EQ(network.consoleSyncs.size(), 1u);
}

TEST_F(ConsoleTabControllerTest, SyncsAskFirstAndNameTheirChannels) {
    auto a = channel(1), b = channel(2);
    // The refresh only queues the rebuild of the tables, so the row selected below exists after
    // the drain.
    controller->refreshPatchTables();
    main.drain();
    controller->setSelectedRows(PatchTable::channels, {1});
    alerts.answer("Sync Now");
    controller->syncChannelsWithConsole(true);
    alerts.answer("Cancel");
    controller->syncChannelsWithConsole(false);
    alerts.answer("Sync Now");
    controller->syncChannelsWithConsole(false);
    // Three questions but two syncs, as the cancelled one must not reach the network. Row 1 is the
    // second channel, so the selected sync carries b and the full one carries both.
    ASSERT_EQ(network.consoleChannelSyncs.size(), 2u);
    EXPECT_EQ(network.consoleChannelSyncs[0], (ChannelList{b}));
    EXPECT_EQ(network.consoleChannelSyncs[1], (ChannelList{a, b}));
    EXPECT_EQ(alerts.titles(), (std::vector<std::string>{"Sync selected with console", "Sync all with console",
                                                         "Sync all with console"}));
    alerts.answer("Sync Now");
    controller->syncCaptureSetsWithConsole();
    EXPECT_EQ(network.consoleSyncs, (std::vector<std::optional<ConnectOnDemand>>{ConnectOnDemand::targetChannels}));
}

// The flag is stored whatever the link does. When connected, switching it off sends a subscription
// change, while switching it on starts an initial sync instead.
TEST_F(ConsoleTabControllerTest, SubscribingStoresTheFlagAndThenTellsAConnectedLink) {
    controller->changeSubscribeForChanges(true);
    EXPECT_TRUE(console().subscribeForChanges());
    EXPECT_TRUE(network.consoleSyncs.empty()) << "disconnected: only stored";
    EXPECT_EQ(store.taken(), 1u);

    network.consoleStatus = Status::connected;
    controller->changeSubscribeForChanges(false);
    EXPECT_EQ(network.consoleSubscribes, 1);
    EXPECT_FALSE(console().subscribeForChanges());
    EXPECT_EQ(store.taken(), 1u);
    controller->changeSubscribeForChanges(true);
    EXPECT_EQ(network.consoleSyncs, (std::vector<std::optional<ConnectOnDemand>>{ConnectOnDemand::initialSync}));
}

TEST_F(ConsoleTabControllerTest, TheSneakTimeShowsInSecondsAndFollowsOtherWindows) {
    // Stored in milliseconds and shown in seconds with one decimal, so 1500 becomes 1.5.
    for (auto [milliseconds, text] : {std::pair{0, "0.0"}, {500, "0.5"}, {1000, "1.0"}, {1500, "1.5"}}) {
        console().setSneakTime(milliseconds);
        console().notifySneakTimeChanged();
        if (milliseconds != 500) {
            EXPECT_EQ(view.shownTexts.back().second, text);
        }
    }
    const std::size_t shown = view.shownTexts.size();
    console().notifySneakTimeChanged();
    EXPECT_EQ(view.shownTexts.size(), shown) << "the same text is not shown again";
}

TEST_F(ConsoleTabControllerTest, AnotherShowIsObservedAfterTheRefresh) {
    Settings other;
    other.console()->setSneakTime(2000);
    // Redirecting the callback is not enough: the refresh does nothing until the tab has been told
    // that a show was opened.
    current = &other;
    controller->refreshForOpenedShow();
    EXPECT_EQ(view.fields.sneakTime, "0.5") << "only after another show was opened";
    controller->setDidOpenShow(true);
    controller->refreshForOpenedShow();
    EXPECT_EQ(view.fields.sneakTime, "2.0");

    // Set in a desk-sync window meanwhile: shown here, and a commit of this field reads it.
    other.console()->setSneakTime(3000);
    // A change made elsewhere arrives as a single field through showLinkField. The recorded whole
    // set of fields keeps its 2.0, which the last check below depends on.
    other.console()->notifySneakTimeChanged();
    EXPECT_EQ(view.shownTexts.back(), std::pair(ConsoleLinkField::sneakTime, std::string("3.0")));
    show.console()->setSneakTime(4000);
    show.console()->notifySneakTimeChanged();
    EXPECT_EQ(view.shownTexts.back().second, "3.0") << "the old show's console is not this tab's any more";
    // The first refresh used up the opened flag. A second full display would have read 3.0 here.
    controller->refreshForOpenedShow();
    EXPECT_EQ(view.fields.sneakTime, "2.0") << "once per opened show";
    // The other show is local to this test, so the callback must point back at the fixture's show
    // before it is destroyed, as teardown may still ask for it.
    current = &show;
}

TEST_F(ConsoleTabControllerTest, TheTabLogsWhenShownAndFollowsTheLinkStatus) {
    controller->viewAppeared();
    EXPECT_TRUE(logged("[System] [Display] Console Settings"));
    controller->consoleConnectionStatusChanged(Status::receiving);
    controller->consoleConnectionStatusChanged(Status::connected);
    EXPECT_EQ(view.statuses.back(), (ConsoleStatusDisplay{"Connected", "PMGreen", false}));
    EXPECT_EQ(view.statuses[view.statuses.size() - 2], (ConsoleStatusDisplay{"Receiving", "PMGreen", true}));
    EXPECT_EQ(ConsoleTabController::statusDisplay(Status::disconnected), (ConsoleStatusDisplay{"Disconnected", "", false}));
    ASSERT_EQ(network.consoleListeners.size(), 1u);
    // The network is expected to hold weak references, as lock() shows, so being registered there
    // does not keep the tab alive.
    EXPECT_EQ(network.consoleListeners[0].lock(), controller);
    EXPECT_EQ(network.consoleTab.lock(), controller);
}

// The model accepts the edit at once and leaves the work to the next turn of the main queue, so an
// alert never opens while the table is still committing its cell.
TEST_F(ConsoleTabControllerTest, ACellEditRunsInTheNextTurnAndLogsAlertsShowsAndSavesInThatOrder) {
    auto spot = fixture("Spot", 8);
    auto a = channel(1, spot, 1, 1);
    channel(2, spot, 1, 9);
    controller->refreshPatchTables();
    main.drain();
    alerts.answer("OK");
    const QModelIndex address = controller->channelsModel().index(0, static_cast<int>(ChannelColumn::address));
    ASSERT_TRUE(controller->channelsModel().setData(address, "1/5"));
    EXPECT_TRUE(alerts.shown.empty()) << "no alert inside the view's commit";
    // Marked just before the drain, so the four change lines counted below come from this edit and
    // not from the setup.
    markLog();
    main.drain();
    EXPECT_EQ(alerts.titles(), std::vector<std::string>{"Invalid address"});
    EXPECT_EQ(changeLines().size(), 4u);
    EXPECT_EQ(store.saves, std::vector<bool>{true});
    // The refused 1/5 is not kept: the channel is back at address 1 and the cell reads 1/1,
    // although the edit was logged and saved.
    EXPECT_EQ(a->address(), 1);
    EXPECT_EQ(controller->channelsModel().index(0, static_cast<int>(ChannelColumn::address)).data().toString(), "1/1");

    // An accepted one reaches the main window.
    ASSERT_TRUE(controller->channelsModel().setData(address, "2/1"));
    main.drain();
    EXPECT_THAT(window->calls, ElementsAre("channelAddresses"));
}

TEST_F(ConsoleTabControllerTest, TheEditsThatChangeNothingStoredSaveNothing) {
    auto sacn = parameter("Intens", 0, false, OutputSystemType::sAcn);
    auto follows = parameter("Zoom", 1);
    auto spot = fixture("Spot", 8, {sacn, follows});
    channel(1, spot, 1, 1);
    controller->setDidOpenShow(true);
    controller->refreshForOpenedShow();
    // Applies one edit to the first row, drains because edits run in the next turn, and returns
    // the number of saves since the last count. Each expectation thus stands for its own edit.
    auto edit = [this](PatchTableModel& model, int column, const QVariant& value, int role = Qt::EditRole) {
        model.setData(model.index(0, column), value, role);
        main.drain();
        return store.taken();
    };
    ChannelsModel& channels = controller->channelsModel();
    ParametersModel& parameters = controller->parametersModel();
    EXPECT_EQ(edit(channels, static_cast<int>(ChannelColumn::address), "1/1"), 0u) << "the stored address again";
    EXPECT_EQ(edit(channels, static_cast<int>(ChannelColumn::address), "1/2"), 1u);
    EXPECT_EQ(parameters.rowCount(), 0) << "no fixture selected: no parameter to edit";
    // The parameter table lists the parameters of the selected fixture, so a row must be selected
    // before it has anything to edit, and it empties again when the selection goes.
    controller->setSelectedRows(PatchTable::fixtures, {0});
    // Clearing the offset of an sACN parameter is ignored, so nothing has changed and nothing is
    // saved. The label edit after it is a real change and saves once.
    EXPECT_EQ(edit(parameters, static_cast<int>(ParameterColumn::offset), ""), 0u) << "an sACN parameter stays placed";
    EXPECT_EQ(edit(parameters, static_cast<int>(ParameterColumn::label), "Dimmer"), 1u);
    controller->setSelectedRows(PatchTable::fixtures, {});
    EXPECT_EQ(parameters.rowCount(), 0);
    EXPECT_EQ(spot->parameters().front()->label(), "Dimmer");
    (void)follows;
}

}  // namespace
}  // namespace pelomar
