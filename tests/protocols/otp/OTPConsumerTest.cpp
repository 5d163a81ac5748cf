/*
 * Runs an OTPConsumer against a fake network on a hand-driven clock, so that timers, datagrams and
 * delegate calls fall at chosen milliseconds. Builders make single datagrams with chosen folio and
 * page numbers; the fixture hands them straight to the consumer and runs the queues. Two records
 * are then compared as text: what a Transcript heard from the consumer, and what the consumer sent
 * through its unicast socket. Tests make the consumer, start it, then alternate between receiving
 * and moving the clock. Reading a record uses it up, so a line left unread turns up in the next
 * comparison. The last test uses queues that run by themselves.
 */
#include "protocols/otp/OTPConsumer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ComponentTestSupport.h"
#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/ModuleAdvertisementLayer.h"
#include "protocols/otp/TransformLayer.h"
#include "protocols/otp/TransformMessages.h"

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using testing::FakeComponentSocket;
using testing::FakeNetwork;
using testing::layerOf;
using testing::Transcript;
using testing::uuidOf;
using Lines = std::vector<std::string>;

// The types a fixture consumer gets by default. A test that sends other modules, such as reference
// frames, has to pass its own list to make().
const std::vector<OTPModuleType> kPositionAndRotation{otpModuleType<OTPModulePosition>(),
                                                      otpModuleType<OTPModuleRotation>()};

// Only x varies, so one number tells two positions apart and a merged value can be read off
// directly: 1000 and 2000 come out as 1500.
OTPModulePosition positionMm(std::int32_t x) { return {OTPModulePosition::Scaling::mm, x, 0, 0}; }

// Takes the message by value and overwrites the folio at its fixed place in the OTP layer. The
// advertisement builders take no folio, so this is how a test repeats, skips or wraps one. The
// message must already hold a whole OTP layer.
Bytes stamped(Bytes message, std::uint32_t folio) {
    writeUInt32(message, kOTPLayerFolioOffset, folio);
    return message;
}

Bytes systemReply(const Uuid& cid, const std::string& name, std::vector<std::uint8_t> systems,
                  std::uint32_t folio) {
    // The builder's result is dereferenced without a check, so `systems` has to be a list that it
    // accepts.
    return stamped(*buildSystemAdvertisementReply(cid, fixedWidthData(name, 32), systems), folio);
}

Bytes nameReplyPage(const Uuid& cid, const std::string& name, std::vector<AddressPointDescription> list,
                    std::uint32_t folio, std::uint16_t page = 0, std::uint16_t lastPage = 0) {
    // Only the first page built is kept, so `list` must fit on one page. The page fields are then
    // overwritten, which lets a test deliver the pages of one folio one by one: page 1 with
    // lastPage 1 is the second of two.
    Bytes message = stamped(buildNameAdvertisementReply(cid, fixedWidthData(name, 32), list).at(0), folio);
    writeUInt16(message, kOTPLayerPageOffset, page);
    writeUInt16(message, kOTPLayerLastPageOffset, lastPage);
    return message;
}

// Points start without a name because in these tests names arrive in name replies. Each point
// carries the same sampled value, so two points differ only in what the test passes in.
ProducerPoint producerPoint(OTPAddress address, std::uint8_t priority, std::vector<OTPModule> modules) {
    ProducerPoint point(address, priority, "");
    point.modules = std::move(modules);
    point.sampled = 77;
    return point;
}

// One transform page carrying exactly `points`, as page `page` of `lastPage` + 1.
Bytes transformPage(const Uuid& cid, const std::string& name, std::uint8_t system, std::uint32_t folio, bool full,
                    std::vector<ProducerPoint> points, std::uint16_t page = 0, std::uint16_t lastPage = 0) {
    const Bytes otp = buildOTPLayer(OTPLayer::Vector::transformMessage, cid, fixedWidthData(name, 32), folio, 0, 0);
    const Bytes transform = buildTransformLayer(system, 1000, full);
    // All standard identifiers are handed to the assembler, whatever types the consumer under test
    // asked for, so a page can also carry modules outside the consumer's list.
    std::vector<OTPModuleIdentifier> all;
    for (const OTPModuleType& type : standardModuleTypes()) all.push_back(type.identifier);
    std::vector<Bytes> pages = assembleTransformFolio(otp, transform, points, all);
    Bytes message = otp;
    // The assembler gives no page when there are no points, so the message is put together by
    // hand. Both length fields are written after the transform layer is appended, because they are
    // derived from the final size.
    if (pages.empty()) {  // a transform layer without points
        appendBytes(message, transform);
        writeUInt16(message, kOTPLayerLengthOffset, static_cast<std::uint16_t>(message.size() - 16));
        writeUInt16(message, kOTPLayerHeaderSize + 2, static_cast<std::uint16_t>(message.size() - 83));
    } else {
        // Points that would spill onto a second page are dropped here without notice; callers keep
        // their lists short enough for one page.
        message = pages.at(0);
    }
    // Written last so that both branches get the caller's numbers. The fields have a fixed width,
    // so the lengths set before stay right.
    writeUInt16(message, kOTPLayerPageOffset, page);
    writeUInt16(message, kOTPLayerLastPageOffset, lastPage);
    return message;
}

// What a sent datagram is, as "kind -> host".
std::string describe(const testing::SentDatagram& datagram) {
    const OTPLayer layer = layerOf(datagram.bytes);
    std::string kind = "transform";
    // Anything that is not an advertisement counts as a transform, and an advertisement whose
    // layer does not parse becomes "?", so that a malformed datagram fails a comparison instead of
    // being skipped.
    if (layer.vector == OTPLayer::Vector::advertisementMessage) {
        auto advertisement = parseAdvertisementLayer(layer.data);
        kind = !advertisement.ok()                                      ? "?"
               : advertisement->vector == AdvertisementLayer::Vector::module ? "module"
               : advertisement->vector == AdvertisementLayer::Vector::name   ? "name"
                                                                               : "system";
    }
    // Each kind of message counts its own folios from 0, so the number also says how many of that
    // kind went before: "name 1" is the second name request, however many module advertisements
    // went out in between.
    return kind + " " + std::to_string(layer.folio) + " -> " + datagram.host;
}

// Must differ from the producers' identifiers, since the consumer drops datagrams that carry its
// own.
const Uuid kConsumerCid = uuidOf(1);
const Uuid kP1 = uuidOf(0x11);
const Uuid kP2 = uuidOf(0x12);

// Holds one consumer with its fake sockets and the hand-driven queues. Nothing runs until a test
// drains them or moves the clock, so a test decides what is handled together and in which order.
// Calling make() again replaces the consumer but leaves the clock, the transcript and sentSeen as
// they were.
struct ConsumerTest : ::testing::Test {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"otp.test.consumer", clock};
    dispatch::ManualQueue delegateQueue{"otp.test.delegate", clock};
    FakeNetwork network{clock};
    std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
    std::shared_ptr<OTPConsumer> consumer;
    // The zero point for runUntil(). It is set again by startConsumer(), because the consumer's
    // timers count from its start, not from the making of the fixture.
    dispatch::TimePoint start = clock.now();
    // Index of the first datagram on the unicast socket that sent() has not returned yet. It
    // belongs to one consumer's socket: a test that has read sent() and then makes a new consumer
    // must set it back to 0.
    std::size_t sentSeen = 0;

    // Defaults to observing system 1 with a delegate tick of 50 ms. The same transcript serves as
    // all three delegates, so delegate calls and protocol errors land in one list and their
    // relative order can be checked; debug lines are read apart with takeDebug().
    void make(OTPIPMode mode = OTPIPMode::ipv4Only, std::vector<std::uint8_t> observed = {1},
              std::vector<OTPModuleType> types = kPositionAndRotation, std::int64_t interval = 50) {
        consumer = OTPConsumer::consumerInit({clock, queue, network.factory()}, "Pelomar", kConsumerCid, mode, "lo",
                                             std::move(types), std::move(observed), delegateQueue, interval);
        consumer->consumerSetDelegate(transcript);
        consumer->consumerSetProtocolErrorDelegate(transcript);
        consumer->consumerSetDebugDelegate(transcript);
    }
    // An ASSERT in a helper leaves only the helper. If the start fails, the test is marked as
    // failed but its body goes on.
    void startConsumer() {
        ASSERT_TRUE(consumer->consumerStart().ok());
        start = clock.now();
    }
    FakeComponentSocket& socket(ComponentSocketType type) {
        FakeComponentSocket* found = network.socket(kConsumerCid, type);
        // Throwing makes a wrong socket type or an early call fail the one test, where a null
        // reference would take down the whole run.
        if (!found) throw std::logic_error("no such socket");
        return *found;
    }
    FakeComponentSocket& unicast() { return socket(ComponentSocketType::unicast); }

    // Runs what is due now without moving the clock, so work that one queue hands to another is
    // finished before the test looks at the result.
    void drain() { dispatch::runFor(clock, {&network.wire, &queue, &delegateQueue}, 0ms); }
    // Takes an offset from the start, not a duration: runUntil(50ms) followed by runUntil(100ms)
    // ends at 100 ms.
    void runUntil(std::chrono::milliseconds sinceStart) {
        dispatch::runUntil(clock, {&network.wire, &queue, &delegateQueue}, start + sinceStart);
    }
    // Bypasses the sockets and therefore group membership: a datagram for a system the consumer
    // never joined is handled all the same. The drain brings the delegate calls up to date before
    // this returns; a test that needs the datagram to stay queued calls receivedMessage() itself.
    void receive(const Bytes& datagram, const std::string& host = "127.0.0.50", bool isIPv6 = false) {
        consumer->receivedMessage(datagram, host, 5568, isIPv6);
        drain();
    }
    // What the consumer sent since the last call.
    Lines sent() {
        Lines lines;
        // Moves an index instead of clearing the socket's list, so tests can still inspect the raw
        // datagrams in unicast().sent.
        for (; sentSeen < unicast().sent.size(); ++sentSeen) lines.push_back(describe(unicast().sent[sentSeen]));
        return lines;
    }
};

// Pins the whole timetable. One producer is heard once at the start and then falls silent, so that
// its loss, the repeated system requests and the reports without any system number all show in a
// single run.
TEST_F(ConsumerTest, TimersRunAtTheirOffsetsFromStart) {
    make();
    startConsumer();
    EXPECT_EQ(sent(), (Lines{"module 0 -> 239.159.2.1"})) << "before start returned";
    receive(transformPage(kP1, "P1", 1, 0, true, {producerPoint({1, 1, 1}, 100, {positionMm(1)})}));
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 online OTP-4 127.0.0.50 errors 0"}));
    EXPECT_EQ(sent(), (Lines{"name 0 -> 239.159.2.1"})) << "a new producer is asked for its names";

    // `sent` and `delegate` hold everything since the previous step, not just what happened at
    // `at`. An empty step at 49 ms followed by a filled one at 50 ms thus proves that the tick is
    // not early.
    struct Step {
        std::chrono::milliseconds at;
        Lines sent;
        Lines delegate;
    };
    // Module advertisements go out every 10 s from the start and system requests every 10 s from
    // 12 s. The first request is repeated at 13, 14, 16 and 20 s; the one at 22 s is not, so
    // nothing is sent until 32 s. No name request appears at 10 s because P1 went offline at 8 s.
    const Step steps[] = {
        {49ms, {}, {}},
        {50ms, {}, {"replaceAllPoints 1/1/1"}},  // first delegate tick
        {7999ms, {}, {}},
        // The data-loss check finds 7500 ms of silence; the tick due at the same time follows it.
        {8000ms, {}, {"producer P1 offline OTP-4 127.0.0.50 errors 0", "replaceAllPoints -"}},
        {8050ms, {}, {}},
        {9999ms, {}, {}},
        {10000ms, {"module 1 -> 239.159.2.1"}, {}},
        {11999ms, {}, {}},
        {12000ms, {"system 0 -> 239.159.2.1"}, {}},
        // Nobody answers: asked again 1, 2, 4 and 8 s after the first request.
        {13000ms, {"system 1 -> 239.159.2.1"}, {}},
        {14000ms, {"system 2 -> 239.159.2.1"}, {}},
        {16000ms, {"system 3 -> 239.159.2.1"}, {}},
        {18999ms, {}, {}},
        {19000ms, {}, {"discoveredSystemNumbers -"}},
        {20000ms, {"module 2 -> 239.159.2.1", "system 4 -> 239.159.2.1"}, {}},
        {22000ms, {"system 5 -> 239.159.2.1"}, {}},
        {29000ms, {}, {"discoveredSystemNumbers -"}},
        {32000ms, {"module 3 -> 239.159.2.1", "system 6 -> 239.159.2.1"}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
        runUntil(step.at);
        EXPECT_EQ(sent(), step.sent);
        EXPECT_EQ(transcript->take(), step.delegate);
    }
}

// Follows one producer from its first reply to full points, then adds a second one with an equal
// claim to a point and lets it fall silent. Each stage depends on the points left by the one
// before, so the stages cannot be reordered.
TEST_F(ConsumerTest, AScriptedExchangeGivesExactlyTheDelegateCallsExpected) {
    make();
    startConsumer();
    auto p1Folio = [&](std::uint32_t folio) {
        // A full point set of two pages; 1/1/2 is split, its rotation on the second page.
        receive(transformPage(
            kP1, "P1", 1, folio, true,
            {producerPoint({1, 1, 1}, 100, {positionMm(1000)}), producerPoint({1, 1, 2}, 100, {positionMm(5)})}, 0, 1));
        receive(transformPage(kP1, "P1", 1, folio, true,
                              {producerPoint({1, 1, 2}, 100, {OTPModuleRotation(9, 9, 9)}),
                               producerPoint({1, 1, 3}, 100, {positionMm(7)})},
                              1, 1));
    };

    runUntil(100ms);
    receive(systemReply(kP1, "P1", {1, 2}, 0));
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 advertising OTP-4 127.0.0.50 errors 0"}));
    EXPECT_EQ(socket(ComponentSocketType::multicastv4).joined,
              (std::set<std::string>{"239.159.2.1", "239.159.1.1"}));
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{1}));

    runUntil(200ms);
    // The first page alone brings the producer online, but its points wait for the folio to be
    // complete; the tick at 250 ms therefore has nothing to deliver.
    receive(transformPage(
        kP1, "P1", 1, 0, true,
        {producerPoint({1, 1, 1}, 100, {positionMm(1000)}), producerPoint({1, 1, 2}, 100, {positionMm(5)})}, 0, 1));
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 online OTP-4 127.0.0.50 errors 0"}));
    runUntil(250ms);
    EXPECT_EQ(transcript->take(), Lines{}) << "half a folio changes nothing";
    receive(transformPage(
        kP1, "P1", 1, 0, true,
        {producerPoint({1, 1, 2}, 100, {OTPModuleRotation(9, 9, 9)}), producerPoint({1, 1, 3}, 100, {positionMm(7)})},
        1, 1));
    runUntil(300ms);
    EXPECT_EQ(transcript->take(), (Lines{"replaceAllPoints 1/1/1,1/1/2,1/1/3"}));
    // Points are delivered in address order, so index 1 is 1/1/2, the point whose modules came on
    // different pages.
    ASSERT_EQ(transcript->lastPoints.size(), 3u);
    const OTPPoint& split = transcript->lastPoints[1];
    EXPECT_EQ(split.modules, (std::vector<OTPModule>{positionMm(5), OTPModuleRotation(9, 9, 9)})) << "one point again";
    EXPECT_EQ(split.cid, kP1) << "not a tie between producers";

    runUntil(400ms);
    // Only the name of 1/1/1 changes. That counts as a change of the point, so it is delivered by
    // itself, and the other two are not repeated.
    receive(nameReplyPage(kP1, "P1", {{1, 1, 1, "Left"}}, 0));
    runUntil(450ms);
    EXPECT_EQ(transcript->take(), (Lines{"changedPoints 1/1/1"}));
    EXPECT_EQ(transcript->lastPoints.at(0).name, "Left");

    runUntil(500ms);
    // Same address and same priority as P1's point, so neither wins: x becomes (1000 + 2000) / 2 =
    // 1500, and the merged point names no producer.
    receive(transformPage(kP2, "P2", 1, 40, false, {producerPoint({1, 1, 1}, 100, {positionMm(2000)})}), "127.0.0.51");
    EXPECT_EQ(transcript->take(), (Lines{"producer P2 online OTP-4 127.0.0.51 errors 0"}));
    runUntil(550ms);
    EXPECT_EQ(transcript->take(), (Lines{"changedPoints 1/1/1"}));
    EXPECT_EQ(transcript->lastPoints.at(0).modules, (std::vector<OTPModule>{positionMm(1500)})) << "the tie is merged";
    EXPECT_FALSE(transcript->lastPoints.at(0).cid.has_value());

    // P1 goes on sending the same points; P2 falls silent.
    for (std::uint32_t folio = 1; folio <= 80; ++folio) {
        // Folios 1 to 80 go out at 600 ms to 8500 ms, 100 ms apart, so P1 stays online while P2
        // has been silent since 500 ms. The points are equal to the earlier ones, which is why the
        // ticks in between deliver nothing.
        runUntil(std::chrono::milliseconds(500 + 100 * folio));
        p1Folio(folio);
    }
    runUntil(8500ms);
    EXPECT_EQ(transcript->take(), (Lines{"producer P2 offline OTP-4 127.0.0.51 errors 0", "changedPoints 1/1/1"}));
    // With P2 gone there is no tie left, so the point goes back from 1500 to P1's own 1000 and
    // carries P1's identifier again.
    EXPECT_EQ(transcript->lastPoints.at(0).modules, (std::vector<OTPModule>{positionMm(1000)}));
    EXPECT_EQ(transcript->lastPoints.at(0).cid, kP1);
}

// Covers two ways out: a datagram that is dropped in silence, and one that is recognised as OTP
// but broken, which is reported. Neither may create a producer record.
TEST_F(ConsumerTest, DatagramsThatAreNotForItLeaveNoTrace) {
    make();
    startConsumer();
    Bytes own = systemReply(kConsumerCid, "Me", {1}, 0);
    Bytes tooShort(78, 0);
    Bytes notOTP = systemReply(kP1, "P1", {1}, 0);
    notOTP[0] = 'X';
    Bytes badVector = systemReply(kP1, "P1", {1}, 0);
    // Changes the low byte of the OTP layer's vector, so the packet is still recognised as OTP and
    // the error can name the vector it found.
    badVector[13] = 9;
    // These three are what consumers send. They carry P1's identifier, not the consumer's own, so
    // it is their kind that gets them dropped and not the check for its own datagrams.
    const Bytes moduleAdvertisement =
        buildModuleAdvertisements(kP1, fixedWidthData("C", 32), std::vector{OTPModulePosition::identifier}).at(0);
    const Bytes systemRequest = buildSystemAdvertisementRequest(kP1, fixedWidthData("C", 32));
    const Bytes nameRequest = buildNameAdvertisementRequest(kP1, fixedWidthData("C", 32)).at(0);

    for (const Bytes& datagram : {own, tooShort, notOTP, moduleAdvertisement, systemRequest, nameRequest}) receive(datagram);
    EXPECT_EQ(transcript->take(), Lines{});
    receive(badVector);
    EXPECT_EQ(transcript->take(), (Lines{"layerError Invalid Vector 9 in OTP Layer."}));
    EXPECT_TRUE(consumer->producerStatuses().empty());
}

TEST_F(ConsumerTest, ABadPointLayerIsReportedAndTheOtherPointsAreTaken) {
    make();
    startConsumer();
    // A full point set with two points, of which only the first is damaged below. The tick then
    // delivers 1/1/2 alone, which shows that one bad layer does not cost the rest of the page.
    Bytes page =
        transformPage(kP1, "P1", 1, 0, true,
                      {producerPoint({1, 1, 1}, 100, {positionMm(1)}), producerPoint({1, 1, 2}, 100, {positionMm(2)})});
    // The first point layer starts after the OTP and transform layers; its priority follows
    // the vector and length.
    page[kOTPLayerHeaderSize + kTransformLayerHeaderSize + 4] = 201;
    receive(page);
    // The expected text comes from the error type itself, so rewording the message does not break
    // this test. The error is told before the producer's status, because the page is parsed before
    // it is credited to the producer.
    PointLayerValidationError expected{PointLayerValidationError::Kind::invalidPriority};
    expected.priority = 201;
    EXPECT_EQ(transcript->take(), (Lines{"layerError " + expected.logDescription(),
                                         "producer P1 online OTP-4 127.0.0.50 errors 0"}));
    runUntil(50ms);
    EXPECT_EQ(transcript->take(), (Lines{"replaceAllPoints 1/1/2"}));
}

TEST_F(ConsumerTest, ProducersAreReportedOncePerChangeOfStateNameAddressOrMode) {
    make();
    startConsumer();
    const Bytes first = transformPage(kP1, "P1", 1, 0, true, {producerPoint({1, 1, 1}, 100, {positionMm(1)})});
    receive(first);
    // A later folio with the same state, name and address: it is accepted but gives no second
    // status line.
    receive(transformPage(kP1, "P1", 1, 1, true, {producerPoint({1, 1, 1}, 100, {positionMm(1)})}));
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 online OTP-4 127.0.0.50 errors 0"}));

    const ProducerPoint same = producerPoint({1, 1, 1}, 100, {positionMm(1)});
    receive(transformPage(kP1, "Renamed", 1, 2, true, {same}));
    receive(transformPage(kP1, "Renamed", 1, 3, true, {same}), "127.0.0.3");
    EXPECT_EQ(transcript->take(), (Lines{"producer Renamed online OTP-4 127.0.0.50 errors 0",
                                         "producer Renamed online OTP-4 127.0.0.3,127.0.0.50 errors 0"}))
        << "addresses sorted as text";

    // First heard over IPv6: the address and mode are learned and the datagram is used.
    receive(transformPage(kP1, "Renamed", 1, 4, true, {same}), "fe80::1", true);
    EXPECT_EQ(transcript->take(), (Lines{"producer Renamed online OTP-4/6 127.0.0.3,127.0.0.50,fe80::1 errors 0"}));
    // From now on IPv4 datagrams only add their address.
    receive(transformPage(kP1, "Renamed", 1, 5, true, {producerPoint({1, 1, 9}, 100, {positionMm(1)})}), "127.0.0.4");
    EXPECT_EQ(transcript->take(),
              (Lines{"producer Renamed online OTP-4/6 127.0.0.3,127.0.0.4,127.0.0.50,fe80::1 errors 0"}));
    // The address is known by now, so this one adds no status line. Both IPv4 pages are full sets
    // holding only 1/1/9; had either been applied, the tick would show that point in place of
    // 1/1/1.
    receive(transformPage(kP1, "Renamed", 1, 6, true, {producerPoint({1, 1, 9}, 100, {positionMm(1)})}), "127.0.0.4");
    runUntil(60ms);
    EXPECT_EQ(transcript->take(), (Lines{"replaceAllPoints 1/1/1"})) << "the IPv4 copies were not applied";
}

// The sequence state is forgotten when a producer is lost, but the record with its error count and
// addresses is kept.
TEST_F(ConsumerTest, AProducerBackFromDataLossStartsItsFoliosAfreshAndKeepsItsCount) {
    make();
    startConsumer();
    receive(systemReply(kP1, "P1", {1}, 100));
    // The same folio twice: the repeat counts as one sequence error, and a changed count is itself
    // a status change that is reported.
    receive(systemReply(kP1, "P1", {1}, 100));
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 advertising OTP-4 127.0.0.50 errors 0",
                                         "producer P1 advertising OTP-4 127.0.0.50 errors 1"}));
    // The reports fall at 19, 29, 39, 49 and 59 s, which makes five. They still list system 1, and
    // the loss of P1 comes only after the last of them.
    runUntil(60000ms);
    EXPECT_EQ(transcript->take(), (Lines{"discoveredSystemNumbers 1", "discoveredSystemNumbers 1",
                                         "discoveredSystemNumbers 1", "discoveredSystemNumbers 1",
                                         "discoveredSystemNumbers 1", "producer P1 offline OTP-4 127.0.0.50 errors 1"}));

    // Folio 3 is 97 behind the last one seen and would count as an error from a producer still
    // online. Here the count stays at 1, and the new address joins the old one.
    receive(systemReply(kP1, "P1", {1}, 3), "127.0.0.60");
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 advertising OTP-4 127.0.0.50,127.0.0.60 errors 1"}))
        << "an old folio is accepted after the loss";
}

TEST_F(ConsumerTest, ASystemReplyIsCheckedAgainstTheLastFolioOfItsProducer) {
    make();
    startConsumer();
    // The largest 32-bit folio. As the first one heard from P1 it is accepted whatever its value,
    // and the next folio has to wrap to 0.
    receive(systemReply(kP1, "P1", {1}, 4294967295u));
    transcript->take();
    struct Case {
        std::uint32_t folio;
        std::int64_t errorsAfter;
    };
    // 0 follows the wrap; its repeat is out of sequence; 65536 is ahead of 0; 1 is 65535 behind
    // 65536; 131072 is ahead again.
    const Case cases[] = {{0, 0}, {0, 1}, {65536, 1}, {1, 2}, {131072, 2}};
    // The cases run against one consumer in order, so each folio is judged by those before it and
    // errorsAfter is a running total, not the errors of that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folio);
        receive(systemReply(kP1, "P1", {1, 2}, c.folio));
        transcript->take();
        ASSERT_EQ(consumer->producerStatuses().size(), 1u);
        EXPECT_EQ(consumer->producerStatuses()[0].sequenceErrors, c.errorsAfter);
    }
}

TEST_F(ConsumerTest, NameRepliesMergeNamesAndTheirPagesShareAFolio) {
    make();
    startConsumer();
    receive(transformPage(
        kP1, "P1", 1, 0, true,
        {producerPoint({1, 1, 1}, 100, {positionMm(1)}), producerPoint({1, 1, 2}, 100, {positionMm(2)})}));
    // Two pages of folio 5. The second must not count as a repeat of the folio, so replies have to
    // be tracked by page as well as by folio.
    receive(nameReplyPage(kP1, "P1", {{1, 1, 1, "One"}, {1, 1, 1, "Shadowed"}}, 5, 0, 1));
    receive(nameReplyPage(kP1, "P1", {{1, 1, 2, "Two"}}, 5, 1, 1));
    runUntil(50ms);
    ASSERT_EQ(transcript->lastPoints.size(), 2u);
    EXPECT_EQ(transcript->lastPoints[0].name, "One") << "the first entry of an address wins";
    EXPECT_EQ(transcript->lastPoints[1].name, "Two") << "the second page of the same folio is taken";
    EXPECT_EQ(consumer->producerStatuses()[0].sequenceErrors, 0);

    // Besides raising the count, the repeated page must be ignored: the last check of this test
    // still finds "Two" and not "Again".
    receive(nameReplyPage(kP1, "P1", {{1, 1, 2, "Again"}}, 5, 1, 1));
    EXPECT_EQ(consumer->producerStatuses()[0].sequenceErrors, 1) << "a page seen before";

    // A newer folio that lists only 1/1/1. It changes that name and says nothing about 1/1/2,
    // whose name has to survive.
    receive(nameReplyPage(kP1, "P1", {{1, 1, 1, "Uno"}}, 6));
    runUntil(100ms);
    transcript->take();
    EXPECT_EQ(transcript->lastPoints.at(0).name, "Uno");
    EXPECT_EQ(transcript->lastPoints.size(), 1u) << "changed points only";
    runUntil(150ms);
    EXPECT_EQ(transcript->take(), Lines{});
    // 1/1/2 was not listed again: it keeps its name.
    receive(transformPage(kP1, "P1", 1, 1, false, {producerPoint({1, 1, 2}, 100, {positionMm(3)})}));
    runUntil(200ms);
    EXPECT_EQ(transcript->lastPoints.at(0).name, "Two");
}

// Name, address and state stay the same between the two replies, so the delegate hears nothing.
// The system list must be replaced all the same, or the consumer would stay in a group its
// producer no longer sends to.
TEST_F(ConsumerTest, AnUnchangedSystemReplyStillReplacesTheListAndRefreshesTheGroups) {
    make(OTPIPMode::ipv4Only, {1, 2});
    startConsumer();
    receive(systemReply(kP1, "P1", {1}, 0));
    transcript->take();
    // Drops the debug lines of the first join, so the comparison below covers the second reply
    // only.
    transcript->takeDebug();
    receive(systemReply(kP1, "P1", {2}, 1));
    EXPECT_EQ(transcript->take(), Lines{});
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(transcript->takeDebug(),
              (Lines{"Received system advertisement message from P1 " + kP1.toString(),
                     "Attempting multicast leave for 1", "Attempting multicast join for System 2"}));
}

// The joined systems are those both observed and sent by a producer: {5, 250} against {1, 2, 5}
// gives 5. The system number becomes the last part of the group address in both families.
TEST_F(ConsumerTest, MembershipsFollowTheObservedSystemsThatProducersSend) {
    make(OTPIPMode::ipv4And6, {5, 5, 250});
    startConsumer();
    auto& v4 = socket(ComponentSocketType::multicastv4);
    auto& v6 = socket(ComponentSocketType::multicastv6);
    receive(systemReply(kP1, "P1", {1, 2, 5}, 0));
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{5}));
    EXPECT_TRUE(v4.joined.contains("239.159.1.5"));
    EXPECT_TRUE(v6.joined.contains("ff18::9f:00:01:05"));

    // System 1 was offered earlier but not observed, so it can be joined now without a new reply;
    // 200 is observed but nobody sends it. The result is checked without draining a queue, so the
    // change has to be done when the call returns.
    consumer->consumerObserveSystems({1, 200});
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(v4.joined, (std::set<std::string>{"239.159.2.1", "239.159.1.1"}));
    EXPECT_EQ(v6.joined, (std::set<std::string>{"ff18::9f:00:02:01", "ff18::9f:00:01:01"}));

    // Observing nothing leaves the transform groups only. The advertisement group stays, or the
    // consumer would no longer hear of producers.
    consumer->consumerObserveSystems({});
    EXPECT_TRUE(consumer->systemNumbers().empty());
    EXPECT_EQ(v4.joined, (std::set<std::string>{"239.159.2.1"}));
}

// A system counts as joined only if each family in use has joined. System 7 fails on IPv4, so IPv6
// is not tried; system 8 joins on IPv4, fails on IPv6 and is taken out of the IPv4 group again.
TEST_F(ConsumerTest, AFailedJoinLeavesTheSystemOutSoTheNextRefreshTriesAgain) {
    make(OTPIPMode::ipv4And6, {7, 8});
    startConsumer();
    auto& v4 = socket(ComponentSocketType::multicastv4);
    auto& v6 = socket(ComponentSocketType::multicastv6);
    v4.failJoin = {"239.159.1.7"};
    v6.failJoin = {"ff18::9f:00:01:08"};
    receive(systemReply(kP1, "P1", {7, 8}, 0));
    EXPECT_TRUE(consumer->systemNumbers().empty());
    EXPECT_FALSE(v4.joined.contains("239.159.1.8")) << "no half membership is kept";
    EXPECT_EQ(std::count(v6.joinAttempts.begin(), v6.joinAttempts.end(), "ff18::9f:00:01:07"), 0)
        << "no IPv6 join after a failed IPv4 join";

    drain();
    EXPECT_EQ(transcript->take(), (Lines{"producer P1 advertising OTP-4 127.0.0.50 errors 0",
                                         "socketError Could not join multicast group 239.159.1.7",
                                         "socketError Could not join multicast group ff18::9f:00:01:08"}));
    // Both joins fail once more, but an error already told is not repeated.
    consumer->consumerRefreshSystemMemberships();
    drain();
    EXPECT_EQ(transcript->take(), Lines{}) << "a failure that lasts is told once";

    v4.failJoin.clear();
    v6.failJoin.clear();
    consumer->consumerRefreshSystemMemberships();
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{7, 8}));

    // The opposite case: a leave that fails. System 8 stays in the list because the socket is
    // still in its group.
    v4.failLeave = {"239.159.1.8"};
    consumer->consumerObserveSystems({7});
    drain();
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{7, 8})) << "still joined";
    EXPECT_EQ(transcript->take(), (Lines{"socketError Could not leave multicast group 239.159.1.8"}));
}

// The first answer ends the asking again, also when it is handled just before a retry that
// fell due at the same time; the 10 s cycle goes on.
TEST_F(ConsumerTest, TheFirstSystemReplyEndsTheRequestsAskedAgain) {
    // sentBeforeTheCycle lists the system requests sent from the start up to the next regular one
    // at 22 s.
    struct Case {
        const char* name;
        std::chrono::milliseconds answeredAt;
        Lines sentBeforeTheCycle;
    };
    // Without an answer, requests go out at 12, 13, 14, 16 and 20 s. An answer at 13.5 s leaves
    // the first two. At 13.999 s it is queued 1 ms before the third and must still stop it. At
    // 20.5 s all five have gone.
    const Case cases[] = {
        {"between two retries", 13500ms, {"system 0 -> 239.159.2.1", "system 1 -> 239.159.2.1"}},
        {"queued before a due retry", 13999ms, {"system 0 -> 239.159.2.1", "system 1 -> 239.159.2.1"}},
        {"after the last retry", 20500ms,
         {"system 0 -> 239.159.2.1", "system 1 -> 239.159.2.1", "system 2 -> 239.159.2.1", "system 3 -> 239.159.2.1",
          "system 4 -> 239.159.2.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new consumer's socket starts with an empty list, so the index from the previous
        // round would skip its first datagrams.
        sentSeen = 0;
        make();
        startConsumer();
        runUntil(c.answeredAt);
        // Handed to the consumer's queue without running it; the retry 1 ms later is queued
        // behind it.
        consumer->receivedMessage(systemReply(kP1, "P1", {1}, 0), "127.0.0.50", 5568, false);
        // Moving the clock makes the retry due while the reply is still waiting in the queue. The
        // drain then runs both in order, so the reply has to disarm a retry that is already
        // queued.
        clock.advanceTo(start + c.answeredAt + 1ms);
        drain();
        EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{1}));
        runUntil(21999ms);
        Lines systems;
        for (const std::string& line : sent())
            if (line.starts_with("system")) systems.push_back(line);
        EXPECT_EQ(systems, c.sentBeforeTheCycle);
        runUntil(22000ms);
        // The regular request takes the next folio in line: after two requests, folios 0 and 1, it
        // is "system 2".
        EXPECT_EQ(sent().back(), "system " + std::to_string(c.sentBeforeTheCycle.size()) + " -> 239.159.2.1");
        // The next round reuses the clock, the queues and the transcript, so this consumer is
        // stopped and its last lines are thrown away first.
        consumer->consumerStop();
        drain();
        transcript->take();
    }
}

TEST_F(ConsumerTest, NamesAreAskedForAgainUntilAReplyArrives) {
    make();
    startConsumer();
    receive(transformPage(kP1, "P1", 1, 0, true, {producerPoint({1, 1, 1}, 100, {positionMm(1)})}));
    EXPECT_EQ(sent(), (Lines{"module 0 -> 239.159.2.1", "name 0 -> 239.159.2.1"}));
    // The request is lost; P1 keeps sending.
    for (int second = 1; second <= 10; ++second) {
        // Sends 1 ms before each full second, so P1 is never silent long enough to be lost. The
        // request at 10 s then comes from the missing name and not from meeting the producer
        // again.
        runUntil(std::chrono::milliseconds(second * 1000 - 1));
        receive(transformPage(kP1, "P1", 1, static_cast<std::uint32_t>(second), true,
                              {producerPoint({1, 1, 1}, 100, {positionMm(1)})}));
    }
    runUntil(10000ms);
    EXPECT_EQ(sent(), (Lines{"module 1 -> 239.159.2.1", "name 1 -> 239.159.2.1"}));
    // Name replies have a folio sequence of their own: folio 0 is accepted here although P1's
    // transform folio has already reached 10.
    receive(nameReplyPage(kP1, "P1", {{1, 1, 1, "Left"}}, 0));
    for (int second = 11; second <= 20; ++second) {
        runUntil(std::chrono::milliseconds(second * 1000 - 1));
        receive(transformPage(kP1, "P1", 1, static_cast<std::uint32_t>(second), true,
                              {producerPoint({1, 1, 1}, 100, {positionMm(1)})}));
    }
    runUntil(20000ms);
    EXPECT_EQ(sent(), (Lines{"system 0 -> 239.159.2.1", "system 1 -> 239.159.2.1", "system 2 -> 239.159.2.1",
                             "system 3 -> 239.159.2.1", "module 2 -> 239.159.2.1", "system 4 -> 239.159.2.1"}))
        << "named: not asked again";
    EXPECT_EQ(transcript->current.at({1, 1, 1}).name, "Left");
}

// A producer that has no names never answers: it is asked three times in all, each time
// once a reply to the last is overdue. A producer met later gets its own three, and one back
// after data loss three more.
TEST_F(ConsumerTest, NameRequestsForAProducerThatNeverAnswersStopAfterThree) {
    make();
    startConsumer();
    // One counter for each producer, starting at 0. It keeps rising across P1's silence, so no
    // repeated folio disturbs the count of requests.
    std::map<Uuid, std::uint32_t> folios;
    auto keepSending = [&](const Uuid& cid) {
        receive(transformPage(cid, "P", 1, folios[cid]++, true, {producerPoint({1, 1, 1}, 100, {positionMm(1)})}));
    };
    // Takes everything sent since the last call and keeps only the name requests, so the other
    // kinds cannot upset the comparison.
    auto names = [&] {
        Lines requests;
        for (const std::string& line : sent())
            if (line.starts_with("name ")) requests.push_back(line);
        return requests;
    };
    keepSending(kP1);
    EXPECT_EQ(names(), (Lines{"name 0 -> 239.159.2.1"})) << "asked when met";

    // The producers that send send at every half second; the checks run at every 10 s.
    struct Step {
        int until;  // seconds since start
        bool p1;
        bool p2;
        Lines names;
    };
    // One request serves all producers still owed one, so the folio counts requests and not
    // producers. The one at 60 s is shared; those at 70 and 80 s are P1's second and third, and
    // folio 7 is the last.
    const Step steps[] = {
        {11, true, false, {"name 1 -> 239.159.2.1"}},   // the check at 10 s asks again
        {21, true, false, {"name 2 -> 239.159.2.1"}},   // the third and last request for P1
        {35, false, false, {}},                         // P1 falls silent and goes offline
        {36, false, true, {"name 3 -> 239.159.2.1"}},   // P2 is met
        {41, false, true, {}},                          // its request went out 4.5 s before the check
        {51, false, true, {"name 4 -> 239.159.2.1"}},
        {52, true, true, {}},                           // P1 is back: not asked at once
        {61, true, true, {"name 5 -> 239.159.2.1"}},    // P2's third, P1's first since it is back
        {71, true, true, {"name 6 -> 239.159.2.1"}},
        {81, true, true, {"name 7 -> 239.159.2.1"}},
        {121, true, true, {}},
    };
    int second = 0;
    for (const Step& step : steps) {
        // `second` carries on from step to step. For a step until 11 the last sending is at 10.5
        // s, just past the check at 10 s, so that check falls inside the step.
        for (; second < step.until; ++second) {
            runUntil(std::chrono::milliseconds(second * 1000 + 500));
            if (step.p1) keepSending(kP1);
            if (step.p2) keepSending(kP2);
        }
        EXPECT_EQ(names(), step.names) << "until " << step.until << " s";
    }
    // Both producers are still online, so the requests stopped because of the limit and not
    // because the producers were lost.
    const auto statuses = consumer->producerStatuses();
    ASSERT_EQ(statuses.size(), 2u);
    for (const OTPProducerStatus& status : statuses) EXPECT_EQ(status.state, OTPComponentState::online);
}

// The tick selects only the addresses touched since the last one; a tie left out keeps the
// address sets apart, so every tick replaces all points until it ends.
TEST_F(ConsumerTest, ATieThatIsLeftOutReplacesAllPointsEveryTickUntilItEnds) {
    make(OTPIPMode::ipv4Only, {1}, {otpModuleType<OTPModulePosition>(), otpModuleType<OTPModuleReferenceFrame>()});
    startConsumer();
    // Two frames that differ in one number. Positions in a tie can be averaged, but references to
    // other points cannot, so the tied point is left out.
    const OTPModuleReferenceFrame frame1{1, 1, 9};
    const OTPModuleReferenceFrame frame2{1, 1, 8};
    receive(transformPage(kP1, "P1", 1, 0, false,
                          {producerPoint({1, 1, 1}, 100, {frame1}), producerPoint({1, 1, 2}, 100, {positionMm(1)})}));
    receive(transformPage(kP2, "P2", 1, 0, false, {producerPoint({1, 1, 1}, 100, {frame2})}), "127.0.0.51");
    transcript->take();
    for (auto at : {50ms, 100ms, 150ms}) {
        runUntil(at);
        EXPECT_EQ(transcript->take(), (Lines{"replaceAllPoints 1/1/2"})) << at.count();
    }
    // P2 now names the same frame as P1. The tie no longer conflicts, the point comes back, and
    // one last full replacement brings the delegate up to date.
    receive(transformPage(kP2, "P2", 1, 1, false, {producerPoint({1, 1, 1}, 100, {frame1})}), "127.0.0.51");
    runUntil(200ms);
    EXPECT_EQ(transcript->take(), (Lines{"replaceAllPoints 1/1/1,1/1/2"}));
    runUntil(250ms);
    EXPECT_EQ(transcript->take(), Lines{});
    // Not a full point set, so P1's 1/1/1 stays although it is not listed, and only the point that
    // moved is delivered.
    receive(transformPage(kP1, "P1", 1, 1, false, {producerPoint({1, 1, 2}, 100, {positionMm(2)})}));
    runUntil(300ms);
    EXPECT_EQ(transcript->take(), (Lines{"changedPoints 1/1/2"}));
}

TEST_F(ConsumerTest, AProducerNamingEverNewPointsIsCappedAndOthersStillArrive) {
    make();
    startConsumer();
    std::uint32_t next = 1;
    const std::size_t pageSize = 30;
    // Runs until at least two pages beyond the limit have been sent, so the cap is crossed for
    // certain even if it is not a multiple of the page size.
    for (std::uint32_t folio = 0; next <= OTPConsumer::kMaxPointsPerProducer + 2 * pageSize; ++folio) {
        std::vector<ProducerPoint> points;
        for (std::size_t i = 0; i < pageSize; ++i) {
            points.push_back(producerPoint({1, 1, next++}, 100, {positionMm(1)}));
        }
        // Sent as partial sets so that points add up from folio to folio. Full sets would replace
        // each other and the limit would not be reached.
        receive(transformPage(kP1, "Flood", 1, folio, false, std::move(points)));
    }
    receive(transformPage(kP2, "P2", 2, 0, false, {producerPoint({2, 1, 1}, 100, {positionMm(5)})}), "127.0.0.51");
    runUntil(50ms);
    // The extra one is P2's point: the cap applies to each producer, so a full one does not shut
    // out another.
    EXPECT_EQ(transcript->current.size(), OTPConsumer::kMaxPointsPerProducer + 1);
    EXPECT_EQ(transcript->current.at({2, 1, 1}).modules, (std::vector<OTPModule>{positionMm(5)}));
    // The points named first are kept and later ones refused, so the first number past the cap is
    // missing.
    EXPECT_FALSE(transcript->current.contains({1, 1, OTPConsumer::kMaxPointsPerProducer + 1}));
}

TEST_F(ConsumerTest, ARestartJoinsTheTransformGroupsAgain) {
    make();
    startConsumer();
    receive(systemReply(kP1, "P1", {1}, 0));
    ASSERT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{1}));
    consumer->consumerStop();
    EXPECT_TRUE(consumer->systemNumbers().empty()) << "closing the sockets dropped the memberships";
    EXPECT_TRUE(socket(ComponentSocketType::multicastv4).joined.empty());

    // No new reply arrives between stop and start. The rejoin works from the system list kept in
    // P1's record, so that record has to outlive the stop.
    ASSERT_TRUE(consumer->consumerStart().ok());
    EXPECT_EQ(consumer->systemNumbers(), (std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(socket(ComponentSocketType::multicastv4).joined.contains("239.159.1.1"));
}

TEST_F(ConsumerTest, ConfigurationIsClampedAndDeduplicated) {
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    // The interval is held between 1 and 10000 ms; a zero or negative value becomes 1.
    for (const Case& c : {Case{0, 1}, Case{-5, 1}, Case{50, 50}, Case{50000, 10000}}) {
        make(OTPIPMode::ipv4Only, {}, kPositionAndRotation, c.given);
        EXPECT_EQ(consumer->delegateInterval(), c.stored);
    }
    // A type given twice is kept once, in the order of first mention.
    make(OTPIPMode::ipv4Only, {},
         {otpModuleType<OTPModulePosition>(), otpModuleType<OTPModulePosition>(), otpModuleType<OTPModuleRotation>()});
    EXPECT_EQ(consumer->moduleIdentifiers(),
              (std::vector<OTPModuleIdentifier>{OTPModulePosition::identifier, OTPModuleRotation::identifier}));

    const std::pair<OTPIPMode, std::pair<bool, bool>> modes[] = {{OTPIPMode::ipv4Only, {true, false}},
                                                                 {OTPIPMode::ipv6Only, {false, true}},
                                                                 {OTPIPMode::ipv4And6, {true, true}}};
    for (const auto& [mode, sockets] : modes) {
        make(mode);
        EXPECT_EQ(consumer->hasMulticast4Socket(), sockets.first);
        EXPECT_EQ(consumer->hasMulticast6Socket(), sockets.second);
    }
}

TEST_F(ConsumerTest, AFailedStartReportsTheSocketErrorAndArmsNoTimer) {
    make();
    socket(ComponentSocketType::multicastv4).failBind = true;
    // Called directly, as startConsumer() asserts success. `start` keeps its value from the
    // fixture's creation, which is the same moment because the clock has not moved.
    auto started = consumer->consumerStart();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().kind, ComponentSocketError::Kind::couldNotBind);
    EXPECT_EQ(started.error().logDescription(), kConsumerCid.toString() + ": Could not bind multicast V4 socket.");
    EXPECT_TRUE(unicast().listening) << "what was bound stays bound";
    // Long enough to cover the module advertisements and system requests of a running consumer; an
    // armed timer would have sent something by then.
    runUntil(30s);
    EXPECT_TRUE(unicast().sent.empty());

    make();
    // Port reuse is set before any socket is bound, so unlike the bind failure above this one
    // leaves the unicast socket closed too.
    socket(ComponentSocketType::multicastv4).failPortReuse = true;
    started = consumer->consumerStart();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().logDescription(), "Could not enable port reuse");
    EXPECT_FALSE(unicast().listening);
}

TEST_F(ConsumerTest, WithoutModuleTypesNoModuleAdvertisementGoesOut) {
    make(OTPIPMode::ipv4And6, {}, {});
    startConsumer();
    // Covers the times 0, 10 and 20 s at which module advertisements would go out. Reading sent()
    // here also clears the way for the exact comparison below.
    runUntil(25s);
    for (const auto& line : sent()) EXPECT_EQ(line.rfind("module", 0), std::string::npos) << line;

    consumer->consumerAddModuleTypes({otpModuleType<OTPModuleScale>()});
    drain();
    EXPECT_EQ(sent(), (Lines{"module 0 -> 239.159.2.1", "module 0 -> ff18::9f:00:02:01"})) << "sent at once, folio 0";
}

// The request at 12 s has a report due at 19 s. Stopping at 15 s ends the sending, so the repeat
// at 16 s is missing, but the report still arrives, once.
TEST_F(ConsumerTest, AReportPendingAtStopIsStillDelivered) {
    make();
    startConsumer();
    runUntil(15s);
    consumer->consumerStop();
    EXPECT_EQ(unicast().closeCalls, 1);
    runUntil(60s);
    EXPECT_EQ(transcript->take(), (Lines{"discoveredSystemNumbers -"}));
    EXPECT_EQ(sent(), (Lines{"module 0 -> 239.159.2.1", "module 1 -> 239.159.2.1", "system 0 -> 239.159.2.1",
                             "system 1 -> 239.159.2.1", "system 2 -> 239.159.2.1"}))
        << "the stop ends the requests asked again";
}

TEST_F(ConsumerTest, ANewNameGoesOutWithTheNextTransmissions) {
    make();
    startConsumer();
    consumer->consumerUpdateName("Renamed");
    consumer->consumerRequestNames();
    // One datagram from the start and one from the request: updating the name sends nothing by
    // itself.
    ASSERT_EQ(unicast().sent.size(), 2u);
    EXPECT_EQ(layerOf(unicast().sent[0].bytes).componentName, "Pelomar");
    EXPECT_EQ(layerOf(unicast().sent[1].bytes).componentName, "Renamed");
    runUntil(10s);
    EXPECT_EQ(layerOf(unicast().sent.back().bytes).componentName, "Renamed");

    // A name of the field's whole width goes out whole.
    const std::string full(kNameFieldWidth, 'N');
    // Checks that no byte of the field is held back for a terminator when the name fills it.
    consumer->consumerUpdateName(full);
    consumer->consumerRequestNames();
    EXPECT_EQ(layerOf(unicast().sent.back().bytes).componentName, full);
}

TEST_F(ConsumerTest, SettingADelegateNeverWaitsForTheDelegateQueue) {
    make();
    startConsumer();
    consumer->receivedMessage(systemReply(kP1, "P1", {1}, 0), "127.0.0.50", 5568, false);
    // Runs the consumer's queue only, so the status call is left waiting on the delegate queue
    // while the delegate is exchanged.
    queue.drain();
    ASSERT_GT(delegateQueue.pendingCount(), 0u);
    const std::size_t pending = delegateQueue.pendingCount();

    // The delegate queue is busy elsewhere (here: nobody drains it); the setter returns anyway.
    auto other = std::make_shared<Transcript>();
    // Set from another thread, as an application might. A setter that waited for the delegate
    // queue would block the join, since nobody drains that queue.
    std::thread setter([&] { consumer->consumerSetDelegate(other); });
    setter.join();
    EXPECT_EQ(delegateQueue.pendingCount(), pending) << "nothing queued before it was run";

    delegateQueue.drain();
    EXPECT_EQ(other->take(), (Lines{"producer P1 advertising OTP-4 127.0.0.50 errors 0"}))
        << "a queued call reaches the delegate set when it runs";
    EXPECT_EQ(transcript->take(), Lines{});
}

TEST_F(ConsumerTest, RecordsAreCappedAndTheLongestOfflineMakesRoom) {
    make();
    startConsumer();
    // Puts the index into the last two bytes. The single values 9999 and 7777 must lie beyond the
    // loop's range, or they would name a producer already recorded.
    auto cidOf = [](std::size_t i) {
        Uuid::Bytes bytes{};
        bytes[0] = 0xB0;
        bytes[14] = static_cast<std::uint8_t>(i >> 8);
        bytes[15] = static_cast<std::uint8_t>(i);
        return Uuid(bytes);
    };
    // Leaves one record free, which "Late" takes a second afterwards. The datagrams are only
    // queued here and get handled by the runUntil() that follows.
    for (std::size_t i = 0; i + 1 < OTPConsumer::kMaxProducers; ++i) {
        consumer->receivedMessage(transformPage(cidOf(i), "P", 1, 0, true, {}), "127.0.0.50", 5568, false);
    }
    runUntil(1000ms);
    receive(transformPage(cidOf(9999), "Late", 1, 0, true, {}));
    ASSERT_EQ(consumer->producerStatuses().size(), OTPConsumer::kMaxProducers);

    // An online producer is not dropped for a new one, so the newcomer is refused and the count
    // stays the same.
    receive(transformPage(cidOf(7777), "Refused", 1, 0, true, {}));
    EXPECT_EQ(consumer->producerStatuses().size(), OTPConsumer::kMaxProducers) << "every record is live";

    runUntil(8000ms);  // all but "Late" went offline; "Late" follows at 9000 ms
    runUntil(9500ms);
    // Now all records are offline and one gives way. The first batch was lost at 8000 ms, "Late"
    // at 9000 ms, so the record dropped comes from the batch.
    receive(transformPage(cidOf(7777), "Newcomer", 1, 0, true, {}));
    const auto statuses = consumer->producerStatuses();
    ASSERT_EQ(statuses.size(), OTPConsumer::kMaxProducers);
    auto has = [&](const Uuid& cid) {
        return std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) { return s.cid() == cid; });
    };
    EXPECT_TRUE(has(cidOf(7777)));
    EXPECT_FALSE(has(cidOf(0))) << "offline longest";
    EXPECT_TRUE(has(cidOf(9999))) << "offline for less time";
}

}  // namespace
}  // namespace pelomar::otp

namespace pelomar::otp {
namespace {

// The application sets delegates and observed systems from its own callbacks, on the queue
// the consumers deliver to. Nothing here may wait for that queue.
class ReentrantDelegate final : public OTPConsumerDelegate {
public:
    void replaceAllPoints(const std::vector<OTPPoint>&) override {}
    void changedPoints(const std::vector<OTPPoint>&) override {}
    // Runs on the delegate queue and calls into both consumers, its own included. Delegates are
    // cleared before the promise is set, because setting it a second time would throw.
    void producerStatusChanged(const OTPProducerStatus&) override {
        other->consumerSetDelegate(nullptr);
        self->consumerSetDelegate(nullptr);
        other->consumerObserveSystems({2});
        done.set_value();
    }
    void discoveredSystemNumbers(const std::vector<std::uint8_t>&) override {}

    // `self` is the consumer that reports; `other` runs on a different queue, so calls to it cross
    // from one queue to another.
    std::shared_ptr<OTPConsumer> self;
    std::shared_ptr<OTPConsumer> other;
    std::promise<void> done;
};

// The clock is not moved, so no timer fires and the one datagram is the only cause of a callback.
// Both consumers deliver to one queue, which is where a wait in either of them would lock up.
TEST(ConsumerOnThreads, DelegateCallbacksMayCallBackIntoConsumers) {
    dispatch::ManualClock clock;
    dispatch::SerialQueue firstQueue("otp.test.first", clock);
    dispatch::SerialQueue secondQueue("otp.test.second", clock);
    dispatch::SerialQueue delegateQueue("otp.test.delegates", clock);
    FakeNetwork network(clock);
    auto make = [&](dispatch::Queue& queue, std::uint8_t n) {
        return OTPConsumer::consumerInit({clock, queue, network.factory()}, "C", uuidOf(n), OTPIPMode::ipv4Only, "lo",
                                         kPositionAndRotation, {1}, delegateQueue, 50);
    };
    auto first = make(firstQueue, 1);
    auto second = make(secondQueue, 2);
    auto delegate = std::make_shared<ReentrantDelegate>();
    delegate->self = first;
    delegate->other = second;
    first->consumerSetDelegate(delegate);
    second->consumerSetDelegate(delegate);
    ASSERT_TRUE(first->consumerStart().ok());
    ASSERT_TRUE(second->consumerStart().ok());

    auto done = delegate->done.get_future();
    first->receivedMessage(systemReply(kP1, "P1", {1}, 0), "127.0.0.50", 5568, false);
    // Waits in real time, while the manual clock stands still. A callback that blocks shows up as
    // a timeout here.
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    first->consumerStop();
    second->consumerStop();
}

}  // namespace
}  // namespace pelomar::otp
