// The packet receivers and senders over recording sockets: what they ask of a socket, in
// order, and what they hand on. The loopback tests of the engine prove the real sockets.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/General/Log.h"
#include "app/General/RefusalCounter.h"
#include "app/dispatch/Queue.h"
#include "engine/OutputSenders.h"
#include "engine/PacketReceivers.h"
#include "model/InputSystemType.h"
#include "protocols/osc/OSCMessage.h"
#include "support/RecordingPacketSockets.h"

namespace pelomar {
namespace {

using Type = InputSystemType;
using Calls = std::vector<std::string>;
using test::RecordingPacketSockets;

// Copies the bytes out of the span, which is only a view, so the record still holds them when a
// test checks it after the call has returned.
struct Arrivals final : UDPPacketReceiverDelegate {
    void receivedPacket(std::span<const std::uint8_t> data, InputSystemType type) override {
        packets.emplace_back(std::vector<std::uint8_t>(data.begin(), data.end()), type);
    }
    std::vector<std::pair<std::vector<std::uint8_t>, InputSystemType>> packets;
};

class PacketSocketsTest : public ::testing::Test {
protected:
    // Declared before the queue because members are built in this order and the queue is made from
    // the clock.
    dispatch::ManualClock clock;
    // Work put on this queue waits until a test drains it, so a test can act between a datagram's
    // arrival and its handing on.
    std::shared_ptr<dispatch::ManualQueue> queue = std::make_shared<dispatch::ManualQueue>("udp", clock);
    // Records the calls made on its sockets as text led by the socket's number, counted from 0 in
    // the order they are opened. Taking the calls empties the record, so a later check sees just
    // what came after.
    RecordingPacketSockets sockets;
};

// A receiver on its own, as the input start drives it.
TEST_F(PacketSocketsTest, AReceiverStartsOnlyForItsKindOfTypeAndOnlyWithAGroupWhenMulticast) {
    // One start: the settings of the receiver and the calls expected of its socket, without the
    // socket number. The last call also says whether the start succeeds.
    struct Case {
        Type type;
        std::optional<std::vector<std::string>> groups;
        std::optional<std::string> interface;
        bool reuse;
        Calls calls;
    };
    // The bind comes first in every row, and a refusal shows as a close after it. An empty list of
    // groups is refused like a missing one, and a group does not help a type this receiver does
    // not serve, as the sAcn row shows. The spikemark rows need no group and bind on the interface
    // itself.
    const std::vector<Case> cases = {
        {Type::psn1, std::nullopt, std::nullopt, false, {"bind 7000", "close"}},
        {Type::psn1, std::vector<std::string>{}, std::nullopt, false, {"bind 7000", "close"}},
        {Type::psn1, std::vector<std::string>{"236.10.10.10"}, std::nullopt, false, {"bind 7000", "join 236.10.10.10", "receive"}},
        // A multicast receiver binds on every interface and joins on its own.
        {Type::psn2, std::vector<std::string>{"236.10.10.10", "236.10.10.11"}, "lo", true,
         {"reuse", "bind 7000", "join 236.10.10.10 on lo", "join 236.10.10.11 on lo", "receive"}},
        {Type::spikemark, std::nullopt, std::nullopt, false, {"bind 7000", "receive"}},
        {Type::spikemark, std::nullopt, "lo", false, {"bind 7000 on lo", "receive"}},
        {Type::osc, std::nullopt, std::nullopt, false, {"bind 7000", "close"}},
        {Type::sAcn, std::vector<std::string>{"239.255.0.1"}, std::nullopt, false, {"bind 7000", "close"}},
        {Type::otp, std::nullopt, std::nullopt, false, {"bind 7000", "close"}},
        {Type::user, std::nullopt, std::nullopt, false, {"bind 7000", "close"}},
        {Type::none, std::nullopt, std::nullopt, false, {"bind 7000", "close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(caseName(c.type)));
        // A fresh recorder for each row starts the socket numbers at 0 again, which the prefix
        // added below relies on. It is declared before the receiver and so outlives it.
        RecordingPacketSockets own;
        UDPPacketReceiver receiver(queue, own);
        receiver.inputSystemType = c.type;
        receiver.multicastGroups = c.groups;
        receiver.interface = c.interface;
        receiver.reuse = c.reuse;
        receiver.port = 7000;
        // A row ending in "receive" must start; one ending in "close" must not.
        const bool starts = c.calls.back() == "receive";
        EXPECT_EQ(receiver.start(), starts);
        Calls expected;
        // Turns the row into the recorder's form: "bind 7000", "close" becomes "0 bind 7000", "0
        // close".
        for (const std::string& call : c.calls) expected.push_back("0 " + call);
        EXPECT_EQ(own.takeCalls(), expected);
        // A failed start holds no port, so the next start can have it.
        EXPECT_EQ(receiver.boundPort().has_value(), starts);
    }
}

TEST_F(PacketSocketsTest, AReceiverHandsEachDatagramOnWithItsTypeUntilItCloses) {
    auto arrivals = std::make_shared<Arrivals>();
    UDPPacketReceiver receiver(queue, sockets);
    receiver.inputSystemType = Type::psn2;
    receiver.multicastGroups = std::vector<std::string>{"236.10.10.10"};
    receiver.port = 56565;
    receiver.delegate = arrivals;
    ASSERT_TRUE(receiver.start());
    EXPECT_FALSE(receiver.receivedData());
    // The return value shows that one socket took the datagram. The delegate hears of it when the
    // queue is drained.
    EXPECT_EQ(sockets.deliver(56565, {1, 2, 3}), 1u);
    queue->drain();
    ASSERT_EQ(arrivals->packets.size(), 1u);
    EXPECT_EQ(arrivals->packets.front().first, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(arrivals->packets.front().second, Type::psn2);
    EXPECT_TRUE(receiver.receivedData());

    // Left and closed: a datagram still queued reaches nobody, and a start opens a new socket.
    EXPECT_EQ(sockets.deliver(56565, {4}), 1u);
    // Leaving and closing come between the delivery and the drain on purpose: the socket has taken
    // the datagram, but its handing on is still waiting. The count of packets must stay at 1.
    receiver.leaveGroups();
    receiver.close();
    queue->drain();
    EXPECT_EQ(arrivals->packets.size(), 1u);
    EXPECT_TRUE(receiver.receivedData()) << "never reset";
    (void)sockets.takeCalls();
    ASSERT_TRUE(receiver.start());
    // The number 1 shows that a second socket was opened, and the join that the receiver kept its
    // groups over the close.
    EXPECT_EQ(sockets.takeCalls(), (Calls{"1 bind 56565", "1 join 236.10.10.10", "1 receive"}));
}

TEST_F(PacketSocketsTest, AJoinThatFailsOnTheInterfaceFallsBackAndOneThatFailsEverywhereClosesTheSocket) {
    sockets.failCalls("join 236.10.10.11 on");
    UDPPacketReceiver receiver(queue, sockets);
    receiver.inputSystemType = Type::foy;
    receiver.multicastGroups = std::vector<std::string>{"236.10.10.10", "236.10.10.11"};
    receiver.interface = "eth9";
    receiver.port = 7000;
    ASSERT_TRUE(receiver.start());
    // A call that fails is recorded too, so both attempts at the second group appear, and the
    // fallback is for that group alone.
    EXPECT_EQ(sockets.takeCalls(), (Calls{"0 bind 7000", "0 join 236.10.10.10 on eth9", "0 join 236.10.10.11 on eth9",
                                          "0 join 236.10.10.11", "0 receive"}));
    receiver.close();
    // Without "on" the text fits both forms of the join, so the fallback fails as well.
    sockets.failCalls("join 236.10.10.11");
    (void)sockets.takeCalls();
    // One group that cannot be joined fails the whole start, although the first group was joined.
    EXPECT_FALSE(receiver.start());
    EXPECT_EQ(sockets.takeCalls(), (Calls{"1 bind 7000", "1 join 236.10.10.10 on eth9", "1 join 236.10.10.11 on eth9",
                                          "1 join 236.10.10.11", "1 close"}));
    EXPECT_FALSE(receiver.boundPort());
}

TEST_F(PacketSocketsTest, TheOSCReceiverHandsOnEachMessageOfABundleAndDropsWhatDoesNotDecode) {
    OSCPacketReceiver receiver(queue, sockets);
    std::vector<osc::OSCMessage> received;
    receiver.setDestination([&](const osc::OSCMessage& message) { received.push_back(message); });
    receiver.setPort(8000);
    ASSERT_TRUE(receiver.startListening());
    EXPECT_EQ(receiver.boundPort(), 8000);
    const osc::Bytes message = osc::encodeOSCMessage({"/pelomar/output/start/primary", {}}).value();
    // The good message goes first and three bytes that are no OSC message follow. Both are queued
    // before the drain, and one message must come out.
    sockets.deliver(8000, message);
    sockets.deliver(8000, {1, 2, 3});
    queue->drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().address, "/pelomar/output/start/primary");

    receiver.stopListening();
    // Zero, because no socket receives on the port once listening has stopped.
    EXPECT_EQ(sockets.deliver(8000, message), 0u);
    EXPECT_FALSE(receiver.boundPort());
    sockets.failCalls("bind");
    EXPECT_FALSE(receiver.startListening());
    // A bind that fails ends the second start at once: no receive follows it, and no close is
    // recorded for that socket.
    EXPECT_EQ(sockets.takeCalls(), (Calls{"0 bind 8000", "0 receive", "0 close", "1 bind 8000"}));
}

// A remote command is in its address: arguments of a type the codec does not keep (char,
// colour, MIDI, time tag, infinitum, an array) are dropped, not the command.
TEST_F(PacketSocketsTest, TheOSCReceiverHandsOnAMessageWhoseArgumentsItDoesNotRead) {
    OSCPacketReceiver receiver(queue, sockets);
    std::vector<osc::OSCMessage> received;
    receiver.setDestination([&](const osc::OSCMessage& message) { received.push_back(message); });
    receiver.setPort(8000);
    ASSERT_TRUE(receiver.startListening());
    // Builds the packet by hand from address, type tags and raw argument bytes, since the cases
    // need argument types that the codec does not keep.
    auto message = [](const std::string& tags, osc::Bytes arguments) {
        // "/pelomar/output/stop/backup" is 27 bytes, padded to 28; the tags padded to 8.
        std::string head("/pelomar/output/stop/backup\0", 28);
        std::string tagField = tags;
        // Rounds up to the next multiple of four with at least one zero to end the string: ",c"
        // grows from 2 to 4 bytes, and ",[i]" from 4 to 8, because a full group of four would
        // leave no room for the zero.
        tagField.resize((tags.size() / 4 + 1) * 4, '\0');
        osc::Bytes bytes(head.begin(), head.end());
        bytes.insert(bytes.end(), tagField.begin(), tagField.end());
        bytes.insert(bytes.end(), arguments.begin(), arguments.end());
        return bytes;
    };
    // Tags with their argument bytes in network order. ",I" has no bytes because the tag is the
    // whole value, and the brackets of ",[i]" take none either. ",ic" puts an int32 the codec can
    // read before a char it does not keep.
    const std::vector<std::pair<std::string, osc::Bytes>> cases = {
        {",c", {0, 0, 0, 'x'}},
        {",r", {0xFF, 0x80, 0x00, 0xFF}},
        {",m", {0, 0x90, 60, 100}},
        {",t", {0, 0, 0, 0, 0, 0, 0, 1}},
        {",I", {}},
        {",[i]", {0, 0, 0, 5}},
        {",ic", {0, 0, 0, 1, 0, 0, 0, 'y'}},
    };
    for (const auto& [tags, arguments] : cases) {
        SCOPED_TRACE(tags);
        sockets.deliver(8000, message(tags, arguments));
        queue->drain();
        // Stops the test here if nothing came, as front() on an empty vector is undefined.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received.front().address, "/pelomar/output/stop/backup");
        // Holds for ",ic" too: the readable 1 is dropped along with the char, so a receiver of the
        // message does not get part of a list.
        EXPECT_TRUE(received.front().arguments.empty());
        // Tells this message from one that was sent without arguments.
        EXPECT_TRUE(received.front().argumentsDropped);
        // One receiver serves all the cases, so the list is emptied for the count of 1 to hold in
        // the next.
        received.clear();
    }
    // Arguments it reads still come with the message.
    sockets.deliver(8000, osc::encodeOSCMessage({"/pelomar/output/stop/backup", {std::int32_t{3}}}).value());
    queue->drain();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().arguments, std::vector<osc::OSCArgument>{std::int32_t{3}});
    EXPECT_FALSE(received.front().argumentsDropped);
}

TEST_F(PacketSocketsTest, ASenderSendsOnlyWhileBoundAndANewDestinationClosesIt) {
    UDPPacketSender sender(sockets);
    sender.setHost("10.0.0.9");
    sender.setPort(9000);
    EXPECT_FALSE(sender.send(std::vector<std::uint8_t>{1})) << "made closed";
    ASSERT_TRUE(sender.bind());
    EXPECT_TRUE(sender.send(std::vector<std::uint8_t>{2}));
    // Changing the port closes the sender, so payload 3 is refused until the next bind, which
    // opens socket 1.
    sender.setPort(9001);
    EXPECT_FALSE(sender.send(std::vector<std::uint8_t>{3}));
    sender.setInterface("lo");
    ASSERT_TRUE(sender.bind());
    EXPECT_TRUE(sender.send(std::vector<std::uint8_t>{4}));
    // Port 0 leaves the choice of the local port to the system. Sends are not among these calls;
    // they are recorded apart.
    EXPECT_EQ(sockets.takeCalls(), (Calls{"0 bind 0", "0 broadcast", "1 bind 0 on lo", "1 broadcast"}));
    // Socket, host, port and bytes. Payloads 1 and 3 are missing because they were refused before
    // reaching a socket.
    EXPECT_EQ(sockets.takeSent(), (std::vector<RecordingPacketSockets::Sent>{{0, "10.0.0.9", 9000, {2}},
                                                                            {1, "10.0.0.9", 9001, {4}}}));

    // An OSC sender without an interface sends from wherever the system puts it.
    OSCPacketSender osc(sockets);
    osc.setHost("10.0.0.9");
    ASSERT_TRUE(osc.bindSocket());
    // No bind is recorded without an interface. The number is 2 because this sender shares the
    // recorder with the one above, which opened 0 and 1.
    EXPECT_EQ(sockets.takeCalls(), (Calls{"2 broadcast"}));
    sockets.failCalls("bind");
    // With an interface set, the sender has to bind, so the failure arranged above now takes
    // effect.
    osc.setInterface("eth9");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(osc.bindSocket());
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("unable to bind interface eth9"), std::string::npos);
    // The failed bind leaves the sender closed.
    EXPECT_FALSE(osc.send(osc::OSCMessage{"/x", {}}));
}

// Keeps the text of each log line without its prefix, so that the expected lines need not hold
// what changes from run to run.
struct LineCatcher final : LogDelegate {
    std::vector<std::string> texts;
    void logAdded(const std::string& line) override {
        // Finds the first "] ", which ends the prefix; the one in "[Error] " comes later and stays
        // in the text.
        const std::size_t start = line.find("] ") + 2;
        // The extra 1 leaves out the line's last character. A line of 14 characters whose text
        // starts at 4 gives 14 - 4 - 1 = 9, just "[Error] a" from "[x] [Error] a" and its line
        // end.
        texts.push_back(line.substr(start, line.size() - start - 1));
    }
};

// A destination the host refuses is said once, not on every pass, until it takes a send again.
TEST_F(PacketSocketsTest, ARefusedDestinationIsLoggedOnceUntilASendGoesOut) {
    // The log hands its lines on through the main queue.
    dispatch::ManualQueue main("main", clock);
    dispatch::setMainQueue(&main);
    auto lines = std::make_shared<LineCatcher>();
    Log::shared().setDelegate(lines);
    // The order matters: the log must have added its lines before the main queue is drained, or
    // late ones would be missed. The exchange empties the list, so each call returns what was
    // logged since the one before.
    auto logged = [&lines, &main] {
        Log::shared().waitForAddedLines();
        main.drain();
        return std::exchange(lines->texts, {});
    };
    // No host is set on the sender below, so this is also its default destination, as the logged
    // line shows.
    sockets.failCalls("send to 255.255.255.255");
    OSCPacketSender osc(sockets);
    osc.setPort(3002);
    ASSERT_TRUE(osc.bindSocket());
    // Three refusals in a row, for which the check below expects a single line.
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(osc.send(std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(osc.refused());
    EXPECT_EQ(logged(), (Calls{"[Error] Could not send OSC to 255.255.255.255:3002: Network is unreachable"}));

    osc.setHost("127.0.0.1");  // a new destination
    ASSERT_TRUE(osc.bindSocket());
    // The send that goes out clears the refused state, so the next refusal is logged again.
    EXPECT_TRUE(osc.send(std::vector<std::uint8_t>{2}));
    EXPECT_FALSE(osc.refused());
    osc.setHost("255.255.255.255");
    ASSERT_TRUE(osc.bindSocket());
    EXPECT_FALSE(osc.send(std::vector<std::uint8_t>{3}));
    EXPECT_EQ(logged().size(), 1u) << "refused again after a send went out";

    UDPPacketSender udp(sockets);
    udp.setPort(3003);
    ASSERT_TRUE(udp.bind());
    udp.send(std::vector<std::uint8_t>{4});
    EXPECT_EQ(logged(), (Calls{"[Error] Could not send UDP to 255.255.255.255:3003: Network is unreachable"}));
    // The log and the main queue setting outlast this test, while the queue is a local, so both
    // are put back before it goes.
    Log::shared().setDelegate({});
    dispatch::setMainQueue(nullptr);
}

// A destination that flaps between taken and refused costs the log one line a second, with
// the count of the others.
TEST_F(PacketSocketsTest, AFlappingDestinationIsLoggedOnceASecondWithACount) {
    dispatch::ManualQueue main("main", clock);
    dispatch::setMainQueue(&main);
    auto lines = std::make_shared<LineCatcher>();
    Log::shared().setDelegate(lines);
    auto logged = [&lines, &main] {
        Log::shared().waitForAddedLines();
        main.drain();
        return std::exchange(lines->texts, {});
    };
    // The counter gets a queue of its own, so the test can let its interval pass without running
    // the main queue.
    dispatch::ManualQueue refusalQueue("refusals", clock);
    // The first refusal of a destination is reported as a full line at once; later ones come as a
    // summary with their count.
    auto refusals = std::make_shared<RefusalCounter>(refusalQueue, [](const RefusalReport& report) {
        Log::shared().add(report.first ? sendRefusalLine(report.subject, report.lastReason)
                                       : "[Error] " + refusalSummary(report, "send", "sends"));
    });
    sockets.failCalls("send to 255.255.255.255");
    OSCPacketSender osc(sockets);
    osc.setPort(3002);
    osc.setRefusals(refusals);
    // Each pass is one refused send and one that goes out, so the sender by itself would log all
    // three refusals. The counter logs the first and holds back 3 - 1 = 2.
    for (int flap = 0; flap < 3; ++flap) {
        osc.setHost("255.255.255.255");
        ASSERT_TRUE(osc.bindSocket());
        EXPECT_FALSE(osc.send(std::vector<std::uint8_t>{1}));
        osc.setHost("127.0.0.1");
        ASSERT_TRUE(osc.bindSocket());
        EXPECT_TRUE(osc.send(std::vector<std::uint8_t>{2}));
    }
    // The clock has not moved yet, so only the first refusal is in the log.
    EXPECT_EQ(logged(), (Calls{"[Error] Could not send OSC to 255.255.255.255:3002: Network is unreachable"}));
    // Moves the clock on by one interval and runs the counter's queue, which brings out the
    // summary of the two held back.
    dispatch::runFor(clock, {&refusalQueue}, RefusalCounter::kInterval);
    EXPECT_EQ(logged(), (Calls{"[Error] OSC to 255.255.255.255:3002: 2 sends refused in the last second; the last: "
                               "Network is unreachable"}));
    refusals.reset();
    Log::shared().setDelegate({});
    dispatch::setMainQueue(nullptr);
}

}  // namespace
}  // namespace pelomar
