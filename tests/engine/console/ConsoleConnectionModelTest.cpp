/*
 * Plays the console's side of a ConsoleConnectionModel and checks what the model sends, stores and
 * reports. A test hands connection events and replies to the model through ConsoleClientEvents,
 * drains the queues by hand, then reads the sent addresses from the fake client's record. Time is
 * virtual and moves with runFor, so timeouts are checked to the millisecond. Work the model has
 * queued shows its effect only after a drain or runFor, so the helpers drain before a test looks.
 * Later tests cover the gathering of lists that arrive in several messages and the limits on it.
 */
#include "engine/console/ConsoleConnectionModel.h"

#include <gtest/gtest.h>

#include "FakeConsoleClient.h"
#include "engine/ManualQueues.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Status = ConsoleConnectionStatus;
using Arguments = std::vector<osc::OSCArgument>;

// Keeps the statuses in order of arrival, so a test can tell a repeated or skipped report from a
// correct one, which the final status alone would not show.
struct RecordingObserver final : ConsoleConnectionModelDelegate {
    std::vector<Status> statuses;
    int updates = 0;
    void consoleConnectionStatusChanged(Status status) override { statuses.push_back(status); }
    void consoleConnectionModelUpdated() override { ++updates; }
};

std::shared_ptr<Channel> channel(std::int64_t number) {
    auto made = std::make_shared<Channel>();
    made->setNumber(number);
    return made;
}

// A map capture set: every target it holds is asked for.
std::shared_ptr<CaptureSet> captureSet(std::optional<CaptureSetTarget> target, std::vector<std::string> numbers) {
    // The targets start with no channels, so channels found in them later must have come from a
    // console reply.
    auto made = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
    made->setTarget(target);
    CaptureSet::TargetList targets;
    for (std::string& number : numbers) targets.push_back(std::make_shared<TargetChannels>(std::move(number), std::vector<std::int64_t>{}));
    made->setTargets(std::move(targets));
    return made;
}

// Returns the channels of the first target with that number. An unknown number and a target
// without channels both give an empty list, so an empty result does not prove that the target
// exists.
std::vector<std::int64_t> channelsOf(const CaptureSet& set, std::string_view number) {
    for (const auto& target : set.targets())
        if (target->target() == number) return target->channels();
    return {};
}

// The link on hand-drained queues and virtual time, its client played by the test.
class ConsoleConnectionModelTest : public ::testing::Test, protected test::ManualQueues {
protected:
    ConsoleConnectionModelTest() {
        console->setHostname("10.101.0.7");
        console->setOSCStreamFraming(OSCStreamFraming::PLH);
        console->setSubscribeForChanges(true);
        fixture->setParameters({std::make_shared<Parameter>()});
        // Of the three channels only number 12 gets a fixture, so it is the one whose address
        // change can be reported together with parameters.
        channels[1]->setFixture(fixture);
        console->setChannels(channels);
        console->setCaptureSets(captureSets);
        auto fake = std::make_unique<test::FakeConsoleClient>();
        // The record is shared, so it is taken before the fake moves into the model. Afterwards
        // the test has no other way to see what was sent.
        client = fake->record;
        // The services hand the model its surroundings: the show, the queues and the client. The
        // callbacks do nothing but count or store, so a test can compare exact numbers of saves
        // and reports.
        model = std::make_unique<ConsoleConnectionModel>(ConsoleConnectionModel::Services{
            .show = [this]() -> Settings& { return show; },
            .main = main,
            .makeQueue = [this](const std::string& label) { return queue(label); },
            .client = std::move(fake),
            .save = [this](Settings&) { ++saves; },
            .channelAddressesChanged =
                [this](ConsoleConnectionModel::ParameterList parameters, ConsoleConnectionModel::ChannelList list) {
                    addressReports.push_back({std::move(parameters), std::move(list)});
                },
            .channelsChanged = [this](std::shared_ptr<Channel> changed) { channelReports.push_back(std::move(changed)); },
            .patchChanged = [this] { ++patchRefreshes; },
        });
        model->addDelegate(observer);
        drain();
        // The record holds the event receiver weakly. Locking it here gives the fixture its own
        // share, through which the tests play the console.
        events = client->events.lock();
    }

    ConsoleClientEvents& peer() { return *events; }
    // Asks for a full sync with the console's own channels and sets and no particular target
    // numbers. It does not bring the link up: until linkUp runs, the request is merely pending.
    void initialSync() {
        model->requestSync(ConnectOnDemand::initialSync, console->channels(), console->captureSets(),
                           CaptureSetTarget::all, std::nullopt);
        drain();
    }
    void linkUp() {
        peer().handleConnected();
        drain();
    }
    // Delivers one message as if from the console and drains, so its effects are visible on
    // return. The virtual clock is not moved, so timers started by the reply are still running.
    void reply(std::string address, Arguments arguments = {}) {
        peer().handleConsoleReply({std::move(address), std::move(arguments)});
        drain();
    }
    // Returns the addresses sent since the last call and empties the record, so each check covers
    // one step. Arguments are dropped; a test that needs them reads client->sent first.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const osc::OSCMessage& message : client->sent) out.push_back(message.address);
        client->sent.clear();
        return out;
    }
    // The usual starting point: link up, initial sync sent, and both the requests and the status
    // reports so far thrown away. The list of connects is not cleared and already holds one entry.
    void connected() {
        initialSync();
        linkUp();
        sent();
        observer->statuses.clear();
    }

    Settings show;
    // Taken from the show, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    std::shared_ptr<Console> console = show.console();
    std::shared_ptr<Fixture> fixture = std::make_shared<Fixture>();
    std::vector<std::shared_ptr<Channel>> channels = {channel(5), channel(12), channel(7)};
    // The repetitions are deliberate. "3" stands twice in one set and "4" in two sets, so the
    // tests can see that a target is asked for once but updated wherever it is held.
    std::vector<std::shared_ptr<CaptureSet>> captureSets = {
        captureSet(CaptureSetTarget::focus, {"3", "3.5", "3"}),
        captureSet(CaptureSetTarget::all, {"4"}),
        captureSet(std::nullopt, {"9"}),  // no target: never synced
        captureSet(CaptureSetTarget::all, {"4", "6"}),
    };
    std::shared_ptr<test::FakeConsoleClient::Record> client;
    std::shared_ptr<ConsoleClientEvents> events;  // the link's side, as the client sees it
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    int saves = 0;
    int patchRefreshes = 0;  // the console tab's tables asked to redraw
    std::vector<std::pair<ConsoleConnectionModel::ParameterList, ConsoleConnectionModel::ChannelList>> addressReports;
    std::vector<std::shared_ptr<Channel>> channelReports;
    // Declared last and therefore destroyed first: the callbacks given to the model refer to the
    // members above, which must still exist while it shuts down.
    std::unique_ptr<ConsoleConnectionModel> model;
};

TEST_F(ConsoleConnectionModelTest, InitialSyncConnectsThenSendsPatchListAndSubscribeRequestsInOrder) {
    initialSync();
    // The client is given the host with port 3032 and the framing chosen in the settings.
    EXPECT_EQ(client->connects, std::vector<std::string>{"10.101.0.7:3032 PLH"});
    EXPECT_TRUE(sent().empty());
    // Asking for a connection does not change the status, which stays disconnected until the
    // client reports the link.
    EXPECT_EQ(model->connectionStatus(), Status::disconnected);

    linkUp();
    // Patch requests follow the console's own channel order, 5, 12, 7, without sorting. Presets
    // come before focus palettes, and the doubled "3" and "4" appear once. The subscription is
    // sent last.
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/get/patch/5/1", "/eos/get/patch/12/1", "/eos/get/patch/7/1",
                                                "/eos/get/preset/4", "/eos/get/preset/6", "/eos/get/fp/3",
                                                "/eos/get/fp/3.5", "/eos/subscribe"}));
    EXPECT_EQ(model->connectionStatus(), Status::connected);
    EXPECT_EQ(observer->statuses, std::vector<Status>{Status::connected});

    // The reason was used up: a link that comes up again asks nothing.
    peer().handleDisconnected("");
    linkUp();
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConsoleConnectionModelTest, WithoutSubscribingOnlyTheSubscriptionIsSent) {
    console->setSubscribeForChanges(false);
    initialSync();
    linkUp();
    // With subscribing turned off the initial sync shrinks to one message, whose argument 0
    // switches notifications off. Neither patch nor lists are asked for.
    ASSERT_EQ(client->sent.size(), 1u);
    EXPECT_EQ(client->sent[0], (osc::OSCMessage{"/eos/subscribe", {std::int32_t{0}}}));

    // subscribe() while disconnected sends nothing.
    peer().handleDisconnected("");
    drain();
    // The record is emptied so that the check after subscribe() sees that call alone.
    client->sent.clear();
    model->subscribe();
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConsoleConnectionModelTest, ARequestWhileConnectedIsSentAtOnce) {
    connected();
    // No channels or sets are passed, just a kind and a number, so the set that holds focus
    // palette 3 is found among the console's own.
    model->requestSync(ConnectOnDemand::targetChannels, std::nullopt, std::nullopt, CaptureSetTarget::focus,
                       std::vector<std::string>{"3"});
    drain();
    EXPECT_EQ(sent(), std::vector<std::string>{"/eos/get/fp/3"});
    // The same number with another kind: none of the sets targets beam, so nothing is asked for.
    model->requestSync(ConnectOnDemand::targetChannels, std::nullopt, std::nullopt, CaptureSetTarget::beam,
                       std::vector<std::string>{"3"});
    drain();
    EXPECT_TRUE(sent().empty());
    model->requestSync(ConnectOnDemand::channelInfo, ConsoleConnectionModel::ChannelList{channels[2]}, std::nullopt,
                       CaptureSetTarget::all, std::nullopt);
    drain();
    EXPECT_EQ(sent(), std::vector<std::string>{"/eos/get/patch/7/1"});
    // The three requests used the existing link; the single connect dates from the setup.
    EXPECT_EQ(client->connects.size(), 1u);
}

TEST_F(ConsoleConnectionModelTest, TargetTextsThatWouldChangeTheRequestAreNotSent) {
    // Puts an unusable text next to a good one in the same set, to show that the bad entry is
    // skipped without taking its neighbour along.
    captureSets[1]->setTargets({std::make_shared<TargetChannels>("4/#/Chan/1/Full", std::vector<std::int64_t>{}),
                                std::make_shared<TargetChannels>("8", std::vector<std::int64_t>{})});
    connected();
    // With no numbers given, "all" covers every kind of target and not just presets, so the focus
    // palettes are asked for too. Preset 4 is still requested because the last set holds it as
    // well.
    model->requestTargets(CaptureSetTarget::all, std::nullopt);
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/get/preset/8", "/eos/get/preset/4", "/eos/get/preset/6",
                                                "/eos/get/fp/3", "/eos/get/fp/3.5"}));
    // The user text is checked for commands too: both calls must send nothing, and the plain "99"
    // below shows that the link itself works.
    model->sendLive("99/Chan/1/Full/#");
    model->sneakRelease({1}, "0.5", "99/Chan/1/Full/#");
    EXPECT_TRUE(sent().empty());
    model->sendLive("99");
    EXPECT_EQ(sent(), std::vector<std::string>{"/eos/user/99/newcmd/Live/#"});
}

TEST_F(ConsoleConnectionModelTest, RepliesKeepTheStatusReceivingUntilHalfASecondAfterTheLast) {
    // Timeline: the first reply comes at 0 ms and the second at 300 ms, so the status must last
    // until 800 ms. The checks stand at 799 and 800 ms. Counted from the first reply it would
    // already have fallen back at 500 ms.
    connected();
    reply("/eos/out/get/preset/4/channels/list/0/3", {std::int32_t{4}, std::string("id"), std::string("1")});
    EXPECT_EQ(model->connectionStatus(), Status::receiving);
    EXPECT_EQ(observer->statuses, std::vector<Status>{Status::receiving});
    runFor(300ms);
    reply("/eos/out/get/patch/5/1/list/0/6", {0, 0, std::string("Wash"), 0, 0, std::int32_t{20}});
    runFor(499ms);
    EXPECT_EQ(model->connectionStatus(), Status::receiving);
    // Saving waits until the replies have stopped, so a burst of them costs one save instead of
    // one each.
    EXPECT_EQ(saves, 0);
    runFor(1ms);
    EXPECT_EQ(model->connectionStatus(), Status::connected);
    EXPECT_EQ(saves, 1);
    // Two replies, yet one "receiving": the observer hears of changes, not of every reply.
    EXPECT_EQ(observer->statuses, (std::vector<Status>{Status::receiving, Status::connected}));
    runFor(2s);
    EXPECT_EQ(saves, 1);
}

TEST_F(ConsoleConnectionModelTest, ALinkDropClearsTheSyncStateAndALateTimerLeavesItDisconnected) {
    connected();
    // Announces nine arguments but brings two, so the gathering stays open and there is something
    // for the link drop to clear.
    reply("/eos/out/notify/patch/list/0/9", {std::int32_t{7}, std::string("1")});
    reply("/eos/out/get/patch/5/1/list/0/6", {0, 0, std::string("Wash"), 0, 0, std::int32_t{20}});
    ASSERT_EQ(model->sequence(), 7);
    ASSERT_EQ(model->unactionedTargets().size(), 1u);
    peer().handleDisconnected("The connection was closed by the peer.");
    // Runs past the half-second timer that the patch reply started. If it still acted after the
    // drop, it would report connected and save, and the checks below rule out both.
    runFor(1s);
    EXPECT_EQ(model->connectionStatus(), Status::disconnected);
    // With the sequence forgotten, the first notification after a new connection cannot be
    // mistaken for a gap.
    EXPECT_EQ(model->sequence(), std::nullopt);
    EXPECT_TRUE(model->unactionedTargets().empty());
    EXPECT_EQ(observer->statuses, (std::vector<Status>{Status::receiving, Status::disconnected}));
    EXPECT_EQ(saves, 0);
}

TEST_F(ConsoleConnectionModelTest, AFailedConnectionIsReportedAndTheNextRequestTriesAgain) {
    initialSync();
    peer().handleConnectFailed("The connection timed out.");
    drain();
    EXPECT_EQ(model->connectionStatus(), Status::disconnected);
    // The status was disconnected all along and is still reported: without that, an observer would
    // not learn that the attempt had failed.
    EXPECT_EQ(observer->statuses, std::vector<Status>{Status::disconnected});
    // Leaving out the channel list asks for the patch of all the console's channels. The reason
    // kept from the failed attempt is replaced, so neither lists nor a subscription follow.
    model->requestSync(ConnectOnDemand::channelInfo, std::nullopt, std::nullopt, CaptureSetTarget::all, std::nullopt);
    drain();
    EXPECT_EQ(client->connects.size(), 2u);
    linkUp();
    // The later reason holds.
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/get/patch/5/1", "/eos/get/patch/12/1", "/eos/get/patch/7/1"}));
}

TEST_F(ConsoleConnectionModelTest, APatchReplyMapsTheAbsoluteAddressToUniverseAndAddress) {
    struct Case {
        std::int32_t absolute;
        std::int64_t universe;
        std::int64_t address;
    };
    // Universes hold 512 addresses and both numbers count from 1. For 1030, take off 1 to get
    // 1029, which is 2 * 512 + 5, hence universe 3, address 6. The pairs 512/513 and 1024/1030 lie
    // around the universe borders, and the last row is the highest address accepted.
    const Case cases[] = {
        {1, 1, 1}, {512, 1, 512}, {513, 2, 1}, {1024, 2, 512}, {1030, 3, 6}, {63999 * 512, 63999, 512},
    };
    connected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.absolute);
        // The label is the third argument and the absolute address the sixth; the others do not
        // matter here.
        reply("/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("Spot 1"), 0, 0, c.absolute});
        EXPECT_EQ(channels[1]->universe(), c.universe);
        EXPECT_EQ(channels[1]->address(), c.address);
        EXPECT_EQ(channels[1]->label(), "Spot 1");
    }
    // Channel 12 has a fixture: the main window heard of each change with its parameters.
    ASSERT_EQ(addressReports.size(), std::size(cases));
    // Compares shared pointers, so the report must carry the fixture's own parameter objects, not
    // equal copies.
    EXPECT_EQ(addressReports[0].first, fixture->parameters());
    EXPECT_EQ(addressReports[0].second, ConsoleConnectionModel::ChannelList{channels[1]});
    EXPECT_EQ(patchRefreshes, static_cast<int>(std::size(cases)));

    // The same data again changes and reports nothing.
    reply("/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("Spot 1"), 0, 0, std::int32_t{63999 * 512}});
    EXPECT_EQ(addressReports.size(), std::size(cases));
    EXPECT_EQ(patchRefreshes, static_cast<int>(std::size(cases)));
}

TEST_F(ConsoleConnectionModelTest, PatchRepliesThatNameNoSlotOrAreNotTheFirstPartChangeNothing) {
    connected();
    // Each row breaks one thing in a reply that would otherwise patch channel 12: the address
    // value or its type, the label's type, the number of arguments, the message index, the part
    // after the channel number, the announced count, the channel, or the start of the path.
    const std::pair<const char*, Arguments> replies[] = {
        {"/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{0}}},
        {"/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{-5}}},
        {"/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{63999 * 512 + 1}}},
        {"/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0, 1.5f}},
        {"/eos/out/get/patch/12/1/list/0/6", {0, 0, std::int32_t{3}, 0, 0, std::int32_t{20}}},
        {"/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0}},
        {"/eos/out/get/patch/12/1/list/1/6", {0, 0, std::string("X"), 0, 0, std::int32_t{20}}},
        {"/eos/out/get/patch/12/2/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{20}}},
        {"/eos/out/get/patch/12/1/list/0/5", {0, 0, std::string("X"), 0, 0, std::int32_t{20}}},
        {"/eos/out/get/patch/99/1/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{20}}},
        {"/eos/in/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{20}}},
        {"/other/out/get/patch/12/1/list/0/6", {0, 0, std::string("X"), 0, 0, std::int32_t{20}}},
    };
    for (const auto& [address, arguments] : replies) {
        SCOPED_TRACE(address);
        reply(address, arguments);
        // Checking the label as well shows that a reply is taken whole or not at all: a usable
        // name next to an unusable address must not get through on its own.
        EXPECT_EQ(channels[1]->universe(), 0);
        EXPECT_EQ(channels[1]->label(), "");
    }
    EXPECT_TRUE(addressReports.empty());
    EXPECT_EQ(patchRefreshes, 0);
}

TEST_F(ConsoleConnectionModelTest, NotificationsFollowTheSequenceAndReadAgainAfterAGap) {
    connected();
    // The first notification sets the sequence and cannot reveal a gap. It names channels 1 to 3
    // and 5, yet the patch of all three channels is read again: a patch notice is not narrowed
    // down to its numbers.
    reply("/eos/out/notify/patch/list/0/3", {std::int32_t{7}, std::string("1-3"), std::string("5")});
    EXPECT_EQ(model->sequence(), 7);
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/get/patch/5/1", "/eos/get/patch/12/1", "/eos/get/patch/7/1"}));

    // 8 was missed: everything is read again.
    reply("/eos/out/notify/cue/list/0/2", {std::int32_t{9}, std::string("1")});
    EXPECT_EQ(model->sequence(), 9);
    // The same requests as in the initial sync, but without a subscription, which is still in
    // force.
    EXPECT_EQ(sent(), (std::vector<std::string>{"/eos/get/patch/5/1", "/eos/get/patch/12/1", "/eos/get/patch/7/1",
                                                "/eos/get/preset/4", "/eos/get/preset/6", "/eos/get/fp/3",
                                                "/eos/get/fp/3.5"}));
    // 10 follows 9 directly, so there is no gap, and a cue list is nothing the model reads.
    reply("/eos/out/notify/cue/list/0/2", {std::int32_t{10}, std::string("1")});
    EXPECT_TRUE(sent().empty());

    // A notified target list asks for the notified numbers that the synced sets hold.
    reply("/eos/out/notify/preset/list/0/3", {std::int32_t{11}, std::string("1-5"), std::string("8")});
    // Of the notified numbers, 4 is held by preset sets. 3 is held only as a focus palette, 8 by
    // no set, and 6 lies outside the range.
    EXPECT_EQ(sent(), std::vector<std::string>{"/eos/get/preset/4"});

    // Without subscribing a gap is only recorded.
    console->setSubscribeForChanges(false);
    reply("/eos/out/notify/cue/list/0/2", {std::int32_t{20}, std::string("1")});
    // The number is stored even though nothing is requested, so a later notification is measured
    // against 20.
    EXPECT_EQ(model->sequence(), 20);
    EXPECT_TRUE(sent().empty());
    // Notifications alone do not count as receiving; the status changes with replies to requests.
    EXPECT_EQ(model->connectionStatus(), Status::connected);
}

TEST_F(ConsoleConnectionModelTest, ATargetListRebuildsTheSetsThatHoldTheTarget) {
    connected();
    // The announced 5 counts arguments, not channels: two header values and three items. Items may
    // be numbers, texts or ranges, and "1-3" expands to three channels.
    reply("/eos/out/get/preset/4/channels/list/0/5",
          {std::int32_t{4}, std::string("id"), std::string("1-3"), std::int32_t{10}, std::string("12")});
    const std::vector<std::int64_t> expected = {1, 2, 3, 10, 12};
    EXPECT_EQ(channelsOf(*captureSets[1], "4"), expected);
    EXPECT_EQ(channelsOf(*captureSets[3], "4"), expected);
    // The reply concerns one target of the set; its neighbour 6 and focus palette 3 stay as they
    // were.
    EXPECT_TRUE(channelsOf(*captureSets[3], "6").empty());
    EXPECT_TRUE(channelsOf(*captureSets[0], "3").empty());
    // Two sets were rebuilt but the observer is told once for the reply.
    EXPECT_EQ(observer->updates, 1);
    // A target no set holds is not added.
    reply("/eos/out/get/preset/77/channels/list/0/3", {std::int32_t{77}, std::string("id"), std::string("1")});
    EXPECT_FALSE(captureSets[1]->indexOfTarget("77"));
    EXPECT_EQ(observer->updates, 1);
}

TEST_F(ConsoleConnectionModelTest, AListSplitOverMessagesCompletesWhenItsCountIsReached) {
    // Builds consecutive channel numbers. The argument type is named explicitly so that each value
    // is stored as a 32-bit integer.
    auto items = [](int first, int count) {
        Arguments list;
        for (int i = 0; i < count; ++i) list.emplace_back(std::in_place_type<std::int32_t>, first + i);
        return list;
    };
    // Only the first message of a list starts with the target number and the id; later parts are
    // items throughout.
    auto withHeader = [](Arguments list) {
        list.insert(list.begin(), {std::int32_t{3}, std::string("id")});
        return list;
    };
    connected();
    // Announced: 102 arguments, the 100 items after the first message's two.
    reply("/eos/out/get/fp/3/channels/list/0/102", withHeader(items(1, 60)));
    EXPECT_TRUE(channelsOf(*captureSets[0], "3").empty());
    // 2.9 s between two parts is still within the time allowed for a gathering, while the 3.5 s
    // used below is not.
    runFor(2900ms);
    reply("/eos/out/get/fp/3/channels/list/1/102", items(61, 40));
    EXPECT_EQ(channelsOf(*captureSets[0], "3").size(), 100u);
    EXPECT_TRUE(model->unactionedTargets().empty());

    // A list reply 3.5 s after the first one starts the gathering again.
    reply("/eos/out/get/fp/3.5/channels/list/0/102", withHeader(items(1, 60)));
    runFor(3500ms);
    // If the 60 old items had been kept, these 40 would make up the 100 and finish the list. That
    // it is still empty proves that the gathering began anew.
    reply("/eos/out/get/fp/3.5/channels/list/1/102", items(201, 40));
    EXPECT_TRUE(channelsOf(*captureSets[0], "3.5").empty());
    // More than announced still completes it, with the announced count.
    reply("/eos/out/get/fp/3.5/channels/list/2/102", items(241, 70));
    const std::vector<std::int64_t> got = channelsOf(*captureSets[0], "3.5");
    // 40 items from 201 and 70 from 241 make 110. The surplus ten are cut off, so the list ends at
    // 300.
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.front(), 201);
    EXPECT_EQ(got.back(), 300);
    EXPECT_TRUE(model->unactionedTargets().empty());
}

TEST_F(ConsoleConnectionModelTest, GatheringIsBoundedWhateverTheCountsSay) {
    connected();
    // None of these lists can complete, since each announces 50 arguments and brings two. The
    // sequence numbers rise by one, so no gap sets off a new read.
    for (int i = 0; i < 100; ++i)
        reply("/eos/out/notify/list" + std::to_string(i) + "/list/0/50", {std::int32_t{i}, std::string("1")});
    EXPECT_EQ(model->unactionedTargets().size(), ConsoleConnectionModel::kMaxUnactionedTargets);
    // The oldest gatherings are dropped first: with list36 in front, list36 to list99 remain,
    // which is 64 entries.
    EXPECT_EQ(model->unactionedTargets().front().targetId, "list36");
    // A count beyond any console list is no reply.
    reply("/eos/out/get/fp/3/channels/list/0/2000000000", {std::int32_t{3}, std::string("id"), std::string("1")});
    EXPECT_EQ(model->unactionedTargets().size(), ConsoleConnectionModel::kMaxUnactionedTargets);
}

TEST_F(ConsoleConnectionModelTest, GatheringIsBoundedByWhatItsTextsTake) {
    connected();
    // About a million characters in a single item: a limit on the number of gatherings or items
    // would not notice it, so the bytes have to be counted.
    const std::string longText(1 << 20, '7');
    // Adds up the characters and the string objects themselves, so that many short items count as
    // well.
    auto gathered = [this] {
        std::size_t bytes = 0;
        for (const MultiPacketTarget& entry : model->unactionedTargets())
            for (const std::string& item : entry.items) bytes += sizeof(std::string) + item.size();
        return bytes;
    };
    // Many gatherings of long texts: the oldest go, the newest stays.
    for (int i = 0; i < 20; ++i)
        reply("/eos/out/notify/list" + std::to_string(i) + "/list/0/50", {std::int32_t{i}, longText});
    EXPECT_LE(gathered(), ConsoleConnectionModel::kMaxGatheredBytes);
    ASSERT_FALSE(model->unactionedTargets().empty());
    // The newest gathering has to survive, otherwise a list just begun could not be completed
    // while old ones take up the space.
    EXPECT_EQ(model->unactionedTargets().back().targetId, "list19");

    // One list whose parts alone outgrow the bound is no reply: it is dropped.
    reply("/eos/out/get/fp/3/channels/list/0/100002", {std::int32_t{3}, std::string("id"), longText});
    // With the first message this makes eight long texts for one list. Dropping other gatherings
    // cannot make room for it, so the list itself has to go.
    for (int i = 1; i < 8; ++i) reply("/eos/out/get/fp/3/channels/list/" + std::to_string(i) + "/100002", {longText});
    for (const MultiPacketTarget& entry : model->unactionedTargets()) EXPECT_NE(entry.targetType, "fp");
    EXPECT_LE(gathered(), ConsoleConnectionModel::kMaxGatheredBytes);
    EXPECT_TRUE(channelsOf(*captureSets[0], "3").empty());
}

TEST(ConsoleReplyItems, ExpandsRangesAndDropsWhatIsNoRange) {
    struct Case {
        std::vector<std::string> items;
        std::vector<std::string> expanded;
    };
    // An item with a decimal passes through unchanged, and equal ends give one number. Descending
    // ranges and texts with a missing, negative or non-numeric end are dropped without affecting
    // the items beside them.
    const Case cases[] = {
        {{"1-3", "7"}, {"1", "2", "3", "7"}},
        {{"3.5", "12"}, {"3.5", "12"}},
        {{"4-4"}, {"4"}},
        {{"5-3", "9"}, {"9"}},  // descending
        {{"-3", "1-2-3", "a-b", "2-"}, {}},
        {{"-2--1"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(expandItems(c.items), c.expanded);
    // Capped: a range the console never sends cannot fill memory.
    EXPECT_EQ(expandItems({"1-9223372036854775807"}, 3), (std::vector<std::string>{"1", "2", "3"}));
    // The cap applies to the whole result and not to each range: 1, 2 and 8 leave room for one
    // more, so the last range contributes just 10.
    EXPECT_EQ(expandItems({"1-2", "8", "10-20"}, 4), (std::vector<std::string>{"1", "2", "8", "10"}));
    // The range ends at the largest 64-bit value. Counting one step past it would overflow, so the
    // expansion must stop on reaching the end.
    EXPECT_EQ(expandItems({"9223372036854775806-9223372036854775807"}).size(), 2u);
}

TEST_F(ConsoleConnectionModelTest, A3DPositionReplySetsThePoseAndRotationScheme) {
    connected();
    // The first two arguments are skipped, and 1, 2, 3, 0 and 90 become the first five values of
    // the pose.
    reply("/eos/out/get/patch/12/1/augment3d/position", {0, 0, 1.0f, 2.0f, 3.0f, 0.0f, 90.0f, std::int32_t{4}});
    EXPECT_EQ(channels[1]->pose(), (Pose{1, 2, 3, 0, 90, 0}));
    EXPECT_EQ(channels[1]->rotationScheme(), RotationScheme::zxy);
    EXPECT_EQ(channelReports, std::vector<std::shared_ptr<Channel>>{channels[1]});
    EXPECT_EQ(model->connectionStatus(), Status::receiving);

    // Three near misses for channel 5: too few values, another word at the end of the path, and a
    // 2 where the accepted reply has a 1. Its pose must stay at the default, and the one report
    // counted below belongs to channel 12.
    reply("/eos/out/get/patch/5/1/augment3d/position", {0, 0, 1.0f, 2.0f});
    reply("/eos/out/get/patch/5/1/augment3d/beam", {0, 0, 1.0f, 2.0f, 3.0f, 0.0f, 90.0f, 0.0f});
    reply("/eos/out/get/patch/5/2/augment3d/position", {0, 0, 1.0f, 2.0f, 3.0f, 0.0f, 90.0f, 0.0f});
    EXPECT_EQ(channels[0]->pose(), Pose{});
    EXPECT_EQ(channelReports.size(), 1u);
}

// A console that sends the same replies again and again: each change of the channel is
// logged once, not once a reply.
TEST_F(ConsoleConnectionModelTest, RepeatedRepliesLogEachChangeOnce) {
    connected();
    test::LogFolderFixture log;
    // 200 replies in all, of which the first of each kind brings something new.
    for (int i = 0; i < 100; ++i) {
        reply("/eos/out/get/patch/12/1/list/0/6", {0, 0, std::string("Spot 1"), 0, 0, std::int32_t{20}});
        reply("/eos/out/get/patch/12/1/augment3d/position", {0, 0, 1.0f, 2.0f, 3.0f, 0.0f, 90.0f, std::int32_t{4}});
    }
    std::vector<std::string> keys;
    for (const std::string& message : log.messages()) {
        // Other parts of the program write to the same log, so only lines about a channel's
        // settings are counted.
        if (!message.starts_with("[Settings] [Channel] ")) continue;
        // "[Settings] [Channel] <context> : <key> : "<value>""
        const std::size_t key = message.find(" : ") + 3;
        // Cuts out the text between the first and the second " : ", so a line with the key Label
        // yields "Label" whatever its value is.
        keys.push_back(message.substr(key, message.find(" : ", key) - key));
    }
    // The list fixes the order as well: the patch reply accounts for the first three keys and the
    // position reply for the last two.
    EXPECT_EQ(keys, (std::vector<std::string>{"Universe", "Address", "Label", "Pose", "RotationScheme"}));
    EXPECT_EQ(channels[1]->address(), 20);
}

}  // namespace
}  // namespace pelomar
