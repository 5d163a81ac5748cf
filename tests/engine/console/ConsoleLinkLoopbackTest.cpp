/*
 * Plays the lighting console over real loopback TCP and checks what the link sends, how it acts on
 * replies and how it reports the connection going up and down. In most tests the model hands work
 * to a client on its own serial queue, and results come back through a main queue that moves only
 * when the test thread drains it. A listener has to be in place before a sync is requested if the
 * connection is to succeed; the test then accepts, waits for the connected status and talks
 * through the raw descriptor. One test drives the client without the model, and the last uses the
 * oscdump tool as the far end.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <numeric>
#include <thread>

#include "app/General/Log.h"
#include "app/General/RepeatedLines.h"
#include "app/dispatch/Queue.h"
#include "app/net/TcpClient.h"
#include "engine/Oscdump.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/console/OSCStreamCodec.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "support/FakeConsole.h"
#include "support/LogFolderFixture.h"
#include "support/LoopbackListener.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using Status = ConsoleConnectionStatus;
using Bytes = std::vector<std::uint8_t>;
using test::FakeConsole;

// The port is fixed, so the listener or oscdump of one pass has to be gone before the next pass
// binds it; that is why they are created inside the loops.
constexpr std::uint16_t kConsolePort = 3032;
// An upper limit only: waits return as soon as their condition holds, so a large value costs time
// just when something fails.
constexpr int kWaitMs = 5000;

// Keeps the whole history of statuses, since one such as receiving may come and go within a single
// drain and be missed by asking the model.
struct RecordingObserver final : ConsoleConnectionModelDelegate {
    std::vector<Status> statuses;
    void consoleConnectionStatusChanged(Status status) override { statuses.push_back(status); }
    void consoleConnectionModelUpdated() override {}
};

// The link on its real client and queues; the test thread is the main queue.
class ConsoleLinkLoopbackTest : public ::testing::Test {
protected:
    // Builds a new model for each framing, so sequence, observer and save count start afresh,
    // while the settings, console and channel objects live on through the whole test. The old
    // model is destroyed first, before the console it was given is changed.
    void makeLink(OSCStreamFraming framing) {
        model.reset();
        saves = 0;
        console->setHostname("127.0.0.1");
        console->setOSCStreamFraming(framing);
        console->setSubscribeForChanges(true);
        channel->setNumber(12);
        console->setChannels({channel});
        auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
        set->setTarget(CaptureSetTarget::focus);
        set->setTargets({std::make_shared<TargetChannels>("3", std::vector<std::int64_t>{})});
        console->setCaptureSets({set});
        // Queues made here run on their own, unlike main, which is pumped by hand. This lets a
        // connect or write block without stopping the test thread.
        auto serial = [](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
            return std::make_shared<dispatch::SerialQueue>(label);
        };
        model = std::make_unique<ConsoleConnectionModel>(ConsoleConnectionModel::Services{
            .show = [this]() -> Settings& { return show; },
            .main = main,
            .makeQueue = serial,
            .client = std::make_unique<ConsoleTcpClient>(serial("consoleConnectionQueue"), main),
            .save = [this](Settings&) { ++saves; },
            .channelAddressesChanged = {},
            .channelsChanged = {},
        });
        observer = std::make_shared<RecordingObserver>();
        model->addDelegate(observer);
        // Runs whatever set-up has queued on main, so that the test's own request starts from an
        // empty queue.
        main.drain();
    }
    // With the set-up above this leads to three requests: the patch of channel 12, focus palette 3
    // and the subscription. Without a listener the same call is how a refused connection is
    // provoked.
    void initialSync() {
        model->requestSync(ConnectOnDemand::initialSync, console->channels(), console->captureSets(),
                           CaptureSetTarget::all, std::nullopt);
        main.drain();
    }
    // Runs the main queue until `done` holds or the wait is over.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(kWaitMs)) {
        // The condition is tested after a drain and before the deadline, so even a zero limit
        // gives one full try. A timeout returns false and fails nothing by itself; the caller has
        // to assert on it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            main.drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    // Searches everything reported since makeLink or since the list was last cleared. Clear the
    // list first when the same status may already be in it from an earlier step.
    bool heard(Status status) {
        return std::find(observer->statuses.begin(), observer->statuses.end(), status) != observer->statuses.end();
    }

    // Member order matters: members are destroyed in reverse, so the model goes first, while the
    // queue, settings and save count that its services refer to still exist. The console below is
    // also taken from show, which must therefore be declared before it.
    dispatch::ManualQueue main{"main"};
    Settings show;
    std::shared_ptr<Console> console = show.console();
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::shared_ptr<RecordingObserver> observer;
    int saves = 0;
    std::unique_ptr<ConsoleConnectionModel> model;
};

const OSCStreamFraming kFramings[] = {OSCStreamFraming::PLH, OSCStreamFraming::SLIP};

const char* name(OSCStreamFraming framing) { return framing == OSCStreamFraming::PLH ? "PLH" : "SLIP"; }

TEST_F(ConsoleLinkLoopbackTest, SyncsPatchesAndSneaksWithAConsoleInEitherFraming) {
    for (OSCStreamFraming framing : kFramings) {
        SCOPED_TRACE(name(framing));
        test::LoopbackListener listener(8, kConsolePort);
        makeLink(framing);
        initialSync();
        const int fd = listener.acceptWithin(kWaitMs);
        ASSERT_GE(fd, 0);
        // The requests go out once the main queue has heard that the link is up.
        ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::connected; }));
        FakeConsole peer(fd, framing);
        // Reading exactly three checks the order as well: patch first, then the palette, then the
        // subscription.
        const std::vector<osc::OSCMessage> first = peer.read(3);
        ASSERT_EQ(first.size(), 3u);
        EXPECT_EQ(first[0], (osc::OSCMessage{"/eos/get/patch/12/1", {}}));
        EXPECT_EQ(first[1], (osc::OSCMessage{"/eos/get/fp/3", {}}));
        EXPECT_EQ(first[2], (osc::OSCMessage{"/eos/subscribe", {std::int32_t{1}}}));

        // The reply arrives cut in two, its second half in one read with a bundle, which is
        // not acted on, and a notification.
        auto patchReply = [](std::int32_t absolute) { return FakeConsole::patchReply(12, "Spot 1", absolute); };
        // Absolute address 1024 is the last slot of a universe: (1024 - 1) / 512 + 1 gives
        // universe 2 and (1024 - 1) % 512 + 1 gives address 512. Dividing without the subtraction
        // would give universe 3, address 0.
        const Bytes patch = peer.framed(patchReply(1024));
        // The bundled reply carries absolute address 1, so acting on it would move the channel to
        // universe 1, address 1.
        const Bytes element = osc::encodeOSCMessage(patchReply(1)).value();
        // An OSC bundle by hand: the eight-byte tag, an eight-byte time tag of 1, then the element
        // size as a big-endian 32-bit number. Only the lowest size byte is filled, so the element
        // must stay under 256 bytes.
        Bytes bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1,
                        0, 0, 0, static_cast<std::uint8_t>(element.size())};
        bundle.insert(bundle.end(), element.begin(), element.end());
        // On the length-prefixed link ten bytes are the four-byte length and six bytes of the
        // packet, so the receiver must keep a partial packet between reads.
        Bytes rest(patch.begin() + 10, patch.end());
        for (const Bytes& more : {frameOSCPacket(bundle, framing),
                                  peer.framed({"/eos/out/notify/cue/list/0/2", {std::int32_t{1}, std::string("1")}})})
            rest.insert(rest.end(), more.begin(), more.end());
        peer.write(Bytes(patch.begin(), patch.begin() + 10));
        // Gives the client time to read the first piece alone; written back to back, the two could
        // arrive as one read.
        std::this_thread::sleep_for(20ms);
        peer.write(rest);
        ASSERT_TRUE(waitFor([&] { return model->sequence() == 1; }));
        EXPECT_EQ(channel->universe(), 2);
        EXPECT_EQ(channel->address(), 512);
        EXPECT_EQ(channel->label(), "Spot 1");
        EXPECT_TRUE(heard(Status::receiving));
        // Receiving is a passing state: the link has to fall back to connected, with the settings
        // saved once for the reply.
        ASSERT_TRUE(waitFor([&] { return saves == 1 && model->connectionStatus() == Status::connected; }));

        // The channels are given out of order and the expected command lists them as 1, 2, 3. Main
        // is not drained before the peer reads, so these sends must not depend on a task there.
        model->sneakToPreset({3, 1, 2}, CaptureSetTarget::focus, "2", "0.5", "99");
        model->sneakRelease({2, 1}, "0.5", "99");
        model->sendLive("99");
        EXPECT_EQ(peer.readAddresses(3), (std::vector<std::string>{
                                             "/eos/user/99/newcmd/Chan/1/+/2/+/3/Focus_Palette/2/Sneak/0.5/#",
                                             "/eos/user/99/newcmd/Chan/1/+/2/Sneak/0.5/#",
                                             "/eos/user/99/newcmd/Live/#",
                                         }));
        model->disconnect();
        // Waits for the end of this link before the listener goes away and the next framing
        // starts.
        EXPECT_TRUE(waitFor([&] { return heard(Status::disconnected); }));
    }
}

TEST_F(ConsoleLinkLoopbackTest, AConsoleThatDropsTheLinkIsReportedAndTheNextRequestReconnects) {
    test::LoopbackListener listener(8, kConsolePort);
    makeLink(OSCStreamFraming::SLIP);
    initialSync();
    const int fd = listener.acceptWithin(kWaitMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::connected; }));
    ::shutdown(fd, SHUT_RDWR);
    ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::disconnected; }));
    // The exact list shows that each change is reported once. Receiving is absent because the peer
    // sent no reply.
    EXPECT_EQ(observer->statuses, (std::vector<Status>{Status::connected, Status::disconnected}));

    model->requestSync(ConnectOnDemand::channelInfo, std::nullopt, std::nullopt, CaptureSetTarget::all, std::nullopt);
    main.drain();
    // A second accept proves that a new connection was made; the first descriptor belongs to the
    // dropped one.
    const int again = listener.acceptWithin(kWaitMs);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::connected; }));
    FakeConsole peer(again, OSCStreamFraming::SLIP);
    // The request named no channels, so the 12 comes from what the model already knows.
    EXPECT_EQ(peer.readAddresses(1), std::vector<std::string>{"/eos/get/patch/12/1"});
}

TEST_F(ConsoleLinkLoopbackTest, AStreamThatIsNotOSCEndsTheLink) {
    const std::string http = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    Bytes notOSC;
    // Each group is a well-formed SLIP frame holding just "hi", which is no OSC packet: those
    // start with a slash or a hash sign and have a length divisible by four. One bad frame is not
    // the case under test, so the frame is repeated up to the client's limit.
    for (int i = 0; i < ConsoleTcpClient::kUndecodableLimit; ++i) notOSC.insert(notOSC.end(), {0xC0, 'h', 'i', 0xC0});
    struct Case {
        const char* name;
        OSCStreamFraming framing;
        Bytes stream;
    };
    // The cases fail at different layers. Read as a big-endian length, "HTTP" is 1213486160, over
    // a gigabyte. In SLIP, 0xDB must be followed by 0xDC or 0xDD, so 'A' breaks the framing
    // itself. The last stream unframes well and fails only as OSC.
    const Case cases[] = {
        {"text on a length-prefixed link", OSCStreamFraming::PLH, Bytes(http.begin(), http.end())},
        {"a broken SLIP escape", OSCStreamFraming::SLIP, Bytes{0xC0, '/', 0xDB, 'A'}},
        {"SLIP frames that are not OSC", OSCStreamFraming::SLIP, notOSC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackListener listener(8, kConsolePort);
        makeLink(c.framing);
        initialSync();
        const int fd = listener.acceptWithin(kWaitMs);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::connected; }));
        FakeConsole(fd, c.framing).write(c.stream);
        EXPECT_TRUE(waitFor([&] { return model->connectionStatus() == Status::disconnected; }));
        EXPECT_TRUE(heard(Status::disconnected));
    }
}

TEST_F(ConsoleLinkLoopbackTest, AConsoleThatRefusesOrNeverAnswersLeavesTheLinkDisconnectedAndTheMainQueueRunning) {
    // No listener exists yet, so the loopback connection is refused at once rather than timing
    // out.
    makeLink(OSCStreamFraming::SLIP);
    initialSync();
    ASSERT_TRUE(waitFor([&] { return heard(Status::disconnected); }));
    EXPECT_EQ(model->connectionStatus(), Status::disconnected);

    // A full accept queue: the kernel drops the link's SYNs, as a silent host would.
    test::LoopbackListener listener(0, kConsolePort);
    // The clients are kept so that their connections go on occupying the accept queue, which
    // nobody empties. The first one that cannot connect within 200 ms shows that the queue is
    // full.
    std::vector<std::unique_ptr<net::TcpClient>> fillers;
    for (int i = 0; i < 8; ++i) {
        auto filler = std::make_unique<net::TcpClient>();
        const bool up = filler->connect("127.0.0.1", kConsolePort, 200ms).ok();
        fillers.push_back(std::move(filler));
        if (!up) break;
    }
    // The refused attempt has already left a disconnected entry, which would satisfy the wait
    // below at once.
    observer->statuses.clear();
    const auto started = std::chrono::steady_clock::now();
    initialSync();
    // The attempt waits on the link's own queue; the main queue goes on at once.
    bool ran = false;
    main.async([&ran] { ran = true; });
    main.drain();
    EXPECT_TRUE(ran);
    // The status reads disconnected during the attempt too, so only a new entry in the observer's
    // list tells that it has ended.
    EXPECT_EQ(model->connectionStatus(), Status::disconnected);
    ASSERT_TRUE(waitFor([&] { return heard(Status::disconnected); }, 8000ms));
    // The lower bound tells a real timeout from a quick refusal; the 100 ms allow for timer
    // inaccuracy. The 8000 ms limit above must stay longer than the connect timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - started, ConsoleTcpClient::kConnectTimeout - 100ms);
    EXPECT_EQ(model->connectionStatus(), Status::disconnected);
}

TEST_F(ConsoleLinkLoopbackTest, AConsoleThatStopsReadingEndsTheLinkOnceAWriteTimesOut) {
    test::LoopbackListener listener(8, kConsolePort);
    makeLink(OSCStreamFraming::PLH);
    initialSync();
    // The accepted descriptor is deliberately not kept: nothing reads from it, so sent data piles
    // up in the kernel buffers until a write blocks.
    ASSERT_GE(listener.acceptWithin(kWaitMs), 0);
    ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::connected; }));
    // More than the kernel buffers of both ends hold (loopback autotuning stays below 16 MB).
    std::vector<std::int64_t> channels(2000);
    std::iota(channels.begin(), channels.end(), 1);
    for (int i = 0; i < 800; ++i) model->sneakToPreset(channels, CaptureSetTarget::all, "1", "0.5", "99");
    // The write timeout can only start to run once the buffers are full, hence the ten extra
    // seconds.
    EXPECT_TRUE(waitFor([&] { return model->connectionStatus() == Status::disconnected; },
                        ConsoleTcpClient::kWriteTimeout + 10000ms));
    EXPECT_TRUE(heard(Status::disconnected));
}

// Counts the replies the main queue hears and checks they come in order.
struct CountingEvents final : ConsoleClientEvents {
    bool up = false;
    std::int32_t replies = 0;
    bool inOrder = true;
    void handleConnected() override { up = true; }
    void handleDisconnected(const std::string&) override { up = false; }
    void handleConnectFailed(const std::string&) override {}
    void handleConsoleReply(const osc::OSCMessage& message) override {
        const auto* index = message.arguments.empty() ? nullptr : std::get_if<std::int32_t>(&message.arguments[0]);
        // The count doubles as the next index expected, starting at 0. The flag stays false once
        // cleared: after 0, 1, 3 the third reply is compared with 2, and later matches cannot hide
        // the gap. A reply without a leading integer also clears it.
        inOrder = inOrder && index && *index == replies;
        ++replies;
    }
};

TEST_F(ConsoleLinkLoopbackTest, AConsoleThatAnswersFasterThanTheMainQueueIsHeldBackAndNothingIsLost) {
    test::LoopbackListener listener(8, kConsolePort);
    auto events = std::make_shared<CountingEvents>();
    ConsoleTcpClient client(std::make_shared<dispatch::SerialQueue>("consoleConnectionQueue"), main);
    // Set before connecting, so that the connected event finds its receiver.
    client.setEvents(events);
    client.connect("127.0.0.1", kConsolePort, OSCStreamFraming::SLIP);
    const int fd = listener.acceptWithin(kWaitMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return events->up; }));

    // More than loopback's buffers on both sides hold, as valid replies.
    constexpr std::int32_t kReplies = 64 * 1024;
    // Counts frames handed over in full; atomic because the sender thread writes it while the test
    // thread watches it for a stall.
    std::atomic<std::int32_t> written = 0;
    std::thread sender([fd, &written] {
        FakeConsole peer(fd, OSCStreamFraming::SLIP);
        for (std::int32_t i = 0; i < kReplies; ++i) {
            // The index goes first, where the counter looks for it. With 1000 bytes of filler
            // each, 65536 replies come to more than 65 MB.
            const Bytes frame = peer.framed({"/eos/out/get/patch/12/1/augment3d/position", {i, std::string(1000, 'x')}});
            if (!test::sendWaiting(fd, frame)) return;
            written = i + 1;
        }
    });
    // The main queue is not run until the console stalls: it holds one task of replies at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    // Two looks 100 ms apart with the same count mean the sender is stuck. Starting from -1 keeps
    // the first look from matching even when nothing has been written.
    for (std::int32_t last = -1;;) {
        std::this_thread::sleep_for(100ms);
        if (written == last || std::chrono::steady_clock::now() > deadline) break;
        last = written;
    }
    // Stopping short of the total shows that the back-pressure reached the sender through TCP
    // instead of the replies piling up in memory.
    EXPECT_LT(written.load(), kReplies);
    EXPECT_LE(main.pendingCount(), 1u);

    // Draining main is what lets the client read on, so the join has to come after this wait: the
    // sender cannot finish while main stands still.
    EXPECT_TRUE(waitFor([&] { return events->replies == kReplies; }, 20000ms));
    sender.join();
    EXPECT_EQ(events->replies, kReplies);
    EXPECT_TRUE(events->inOrder);
    client.disconnect();
    EXPECT_TRUE(waitFor([&] { return !events->up; }));
}

// A console that moves and renames each of thousands of channels with every reply: every
// reply still acts, and the log file grows by no more than the budget for outside traffic
// allows, each line counted with its date, level and thread.
TEST_F(ConsoleLinkLoopbackTest, AConsoleRenamingItsChannelsWithEveryReplyCannotFillTheLog) {
    test::LogFolderFixture log;
    const std::filesystem::path file = log.folder() / "PelomarLog1.log";
    test::LoopbackListener listener(8, kConsolePort);
    makeLink(OSCStreamFraming::SLIP);
    initialSync();
    const int fd = listener.acceptWithin(kWaitMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return model->connectionStatus() == Status::connected; }));
    // 3000 channels in 4 sweeps make 12000 replies, each changing both label and address, so none
    // can be passed over as a repeat.
    constexpr std::int32_t kChannels = 3000;
    constexpr int kSweeps = 4;
    std::vector<std::shared_ptr<Channel>> channels;
    for (std::int32_t number = 1; number <= kChannels; ++number) {
        channels.push_back(std::make_shared<Channel>());
        channels.back()->setNumber(number);
    }
    console->setChannels(channels);
    // A label is 100 to 103 bytes long, depending on the digits of the number, so the 12000 labels
    // alone are more than 1.2 MB of text.
    auto label = [](std::int32_t number, int sweep) {
        return "Moving head " + std::to_string(number) + " take " + std::to_string(sweep) + std::string(80, '.');
    };

    // Writes out the set-up lines first, so that they count in the starting size and not in the
    // growth.
    flushLog();
    const std::uintmax_t before = std::filesystem::file_size(file);
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([fd, &label] {
        FakeConsole peer(fd, OSCStreamFraming::SLIP);
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            for (std::int32_t number = 1; number <= kChannels; ++number) {
                // Each sweep one universe further on.
                const Bytes frame = peer.framed(FakeConsole::patchReply(number, label(number, sweep), sweep * 512 + number));
                if (!test::sendWaiting(fd, frame)) return;
            }
        }
    });
    // Replies arrive in the order sent, so the last label of the last sweep on the last channel
    // means that all the earlier ones have been handled.
    const bool handled = waitFor([&] { return channels.back()->label() == label(kChannels, kSweeps - 1); }, 60000ms);
    // Joined before the assertion, because returning with a running std::thread object would
    // terminate the program.
    sender.join();
    ASSERT_TRUE(handled);
    // What was left out is told a second later.
    std::this_thread::sleep_for(1200ms);
    flushLog();
    // Taken after the pause and the flush, so the time allowance covers all the lines that the
    // size includes.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uintmax_t grown = std::filesystem::file_size(file) - before;

    EXPECT_EQ(channels.front()->label(), label(1, kSweeps - 1));
    // In the last sweep channel 1 gets 3 * 512 + 1 = 1537, which is universe 4, address 1.
    EXPECT_EQ(channels.front()->universe(), kSweeps);
    const RepeatedLines::Budget budget = RepeatedLines::kBudget;
    // Room for the lines that are not the console's replies and the left-out lines.
    EXPECT_LE(static_cast<double>(grown),
              static_cast<double>(budget.burstBytes) + elapsed * budget.bytesPerSecond + 4096)
        << "in " << elapsed << " s";
    // Without this lower bound the test would also pass if hardly anything were logged and the
    // limit were not reached.
    EXPECT_GT(grown, budget.burstBytes * 9 / 10) << "the console reached the budget";
    const std::vector<std::string> messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.find(" log lines caused by outside traffic were left out in the last second") != std::string::npos;
    }));
    model->disconnect();
    EXPECT_TRUE(waitFor([&] { return heard(Status::disconnected); }));
}

TEST_F(ConsoleLinkLoopbackTest, OscdumpReadsOurStreamInEitherFraming) {
    if (!test::hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    for (OSCStreamFraming framing : kFramings) {
        SCOPED_TRACE(name(framing));
        // The tool is given only the transport and port, not the framing, so it has to recognise
        // that from the stream.
        test::Oscdump dump("osc.tcp://:" + std::to_string(kConsolePort));
        makeLink(framing);
        // oscdump may not listen yet: a refused attempt is retried by the next request.
        bool up = false;
        for (int attempt = 0; attempt < 50 && !up; ++attempt) {
            observer->statuses.clear();
            initialSync();
            // The result is ignored on purpose: after a timeout the status is still disconnected
            // and the loop simply tries again.
            waitFor([&] { return !observer->statuses.empty(); });
            up = model->connectionStatus() != Status::disconnected;
            if (!up) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(up);
        model->sneakToPreset({2, 1}, CaptureSetTarget::focus, "2", "0.5", "99");
        // oscdump prints the address, a space, then type and value, hence the trailing space on
        // messages without arguments. Each request is expected once, however many attempts were
        // refused before.
        EXPECT_EQ(dump.line(), "/eos/get/patch/12/1 ");
        EXPECT_EQ(dump.line(), "/eos/get/fp/3 ");
        EXPECT_EQ(dump.line(), "/eos/subscribe i 1");
        EXPECT_EQ(dump.line(), "/eos/user/99/newcmd/Chan/1/+/2/Focus_Palette/2/Sneak/0.5/# ");
        // Ends the link while oscdump is still there; the model is a fixture member and would
        // otherwise outlive this pass.
        model.reset();
    }
}

}  // namespace
}  // namespace pelomar
