/*
 * Runs a whole producer against a fake network and a hand-driven clock, and checks what it sends,
 * logs and reports. Tests hand it request datagrams built as a consumer would build them, move the
 * clock to an exact millisecond, then read the datagrams sent since the last look and the lines
 * the delegates recorded. Times count from the producer's start, so the 12 s initial wait, the 50
 * ms transform ticks and the reply delays of up to 5 s can be tested at their edges. Reading sent
 * datagrams or transcript lines uses them up, which is why many tests read once just to discard.
 */
#include "protocols/otp/OTPProducer.h"

#include <gtest/gtest.h>

#include "ComponentTestSupport.h"
#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/TransformLayer.h"

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using testing::FakeComponentSocket;
using testing::FakeNetwork;
using testing::layerOf;
using testing::SentDatagram;
using testing::Transcript;
using testing::uuidOf;
using LogLines = std::vector<std::string>;
using PointErrorKind = OTPPointValidationError::Kind;

const Uuid kProducerCid = uuidOf(2);
const Uuid kC1 = uuidOf(0x21);
const Uuid kC2 = uuidOf(0x22);
const OTPAddress kPointAddress{1, 1, 1};

// Overwrites the folio and page fields of a finished message in place. The message is taken by
// value, so the caller's bytes stay as they were.
Bytes stampedPage(Bytes message, std::uint32_t folio, std::uint16_t page = 0, std::uint16_t lastPage = 0) {
    writeUInt32(message, kOTPLayerFolioOffset, folio);
    writeUInt16(message, kOTPLayerPageOffset, page);
    writeUInt16(message, kOTPLayerLastPageOffset, lastPage);
    return message;
}

// Uses the first message built, and at() throws if there is none. Because the page numbers are
// stamped afterwards, a short advertisement can pose as one page of a longer one.
Bytes moduleAdvertisement(const Uuid& cid, std::vector<OTPModuleIdentifier> ids, std::uint32_t folio,
                          std::uint16_t page = 0, std::uint16_t lastPage = 0) {
    return stampedPage(buildModuleAdvertisements(cid, fixedWidthData("C", 32), ids).at(0), folio, page, lastPage);
}

Bytes systemRequest(const Uuid& cid, std::uint32_t folio) {
    return stampedPage(buildSystemAdvertisementRequest(cid, fixedWidthData("C", 32)), folio);
}

Bytes nameRequest(const Uuid& cid, std::uint32_t folio) {
    return stampedPage(buildNameAdvertisementRequest(cid, fixedWidthData("C", 32)).at(0), folio);
}

// The transform pages sent, as "system folio page/last options".
struct TransformPage {
    // Destination host of the datagram, which for a transform is the multicast address of its
    // system.
    std::string group;
    std::uint32_t folio;
    std::uint16_t page;
    std::uint16_t lastPage;
    bool fullPointSet;
    std::vector<PointLayer> points;
};

// A datagram whose transform layer does not parse comes back with no points and fullPointSet
// false, while its folio and page numbers are still filled in.
TransformPage readTransform(const SentDatagram& datagram) {
    const OTPLayer layer = layerOf(datagram.bytes);
    auto transform = parseTransformLayer(layer.data, standardModuleTypes());
    TransformPage page{datagram.host, layer.folio, layer.page, layer.lastPage, false, {}};
    if (transform.ok()) {
        page.fullPointSet = transform->fullPointSet;
        page.points = transform->pointLayers;
    }
    return page;
}

// Shared setup for the producer tests. One clock drives the producer's queue, the delegate queue
// and the network, so nothing happens until a test runs them. Call make() first, then
// startProducer() where sending matters; point operations also work on a producer that was not
// started.
struct ProducerTest : ::testing::Test {
    // Must stay ahead of the queues and the network: members are built in the order of
    // declaration, and those take the clock in their initializers.
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"otp.test.producer", clock};
    dispatch::ManualQueue delegateQueue{"otp.test.delegate", clock};
    FakeNetwork network{clock};
    std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
    std::shared_ptr<OTPProducer> producer;
    // Zero point for runUntil(). It is set again when the producer starts, so a runUntil(10ms)
    // before the start does not count towards later times.
    dispatch::TimePoint start = clock.now();
    // Number of datagrams that sent() has already handed out.
    std::size_t sentSeen = 0;

    // Replaces any earlier producer, so a test can call it repeatedly with other settings. All
    // three delegates are the same transcript, which keeps notifications and debug lines apart for
    // take() and takeDebug().
    void make(OTPIPMode mode = OTPIPMode::ipv4Only, std::int64_t interval = 50, std::uint8_t priority = 100) {
        producer = OTPProducer::producerInit({clock, queue, network.factory()}, "Producer", kProducerCid, mode, "lo",
                                             priority, interval, delegateQueue);
        producer->producerSetDelegate(transcript);
        producer->producerSetProtocolErrorDelegate(transcript);
        producer->producerSetDebugDelegate(transcript);
        sentSeen = 0;
    }
    void startProducer() {
        ASSERT_TRUE(producer->producerStart().ok());
        start = clock.now();
    }
    // Throws when the socket is missing, since a function returning a reference has no null to
    // give back and gtest's ASSERT macros need a void function.
    FakeComponentSocket& unicast() {
        FakeComponentSocket* found = network.socket(kProducerCid, ComponentSocketType::unicast);
        if (!found) throw std::logic_error("no unicast socket");
        return *found;
    }
    // Runs what is due now on all three queues without moving the clock.
    void drain() { dispatch::runFor(clock, {&network.wire, &queue, &delegateQueue}, 0ms); }
    void runUntil(std::chrono::milliseconds sinceStart) {
        dispatch::runUntil(clock, {&network.wire, &queue, &delegateQueue}, start + sinceStart);
    }
    // Hands the datagram straight to the producer instead of through the fake network, then
    // drains, so the delegate lines it causes are in the transcript on return.
    void receive(const Bytes& datagram, const std::string& host = "127.0.0.50", std::uint16_t port = 41000,
                 bool isIPv6 = false) {
        producer->receivedMessage(datagram, host, port, isIPv6);
        drain();
    }
    // Returns what was sent since the previous call and moves the mark forward. A call whose
    // result is ignored throws away earlier traffic before the stretch under test.
    std::vector<SentDatagram> sent() {
        std::vector<SentDatagram> result(unicast().sent.begin() + static_cast<std::ptrdiff_t>(sentSeen),
                                         unicast().sent.end());
        sentSeen = unicast().sent.size();
        return result;
    }
    // A point at `address` with a position, its module requested by a consumer.
    void addRequestedPoint(OTPAddress address, std::string name = "Spot") {
        // Without a priority, adding a point uses the producer's own, whereas adding a module
        // means all points of the address. The module advertisement itself has to be received
        // separately by the test.
        ASSERT_TRUE(producer->producerAddPoint(address, std::nullopt, std::move(name)).ok());
        ASSERT_TRUE(producer->producerAddModule(OTPModulePosition{}, address, std::nullopt).ok());
    }
};

// Follows one consumer that advertises at 0 ms and then stays silent. It is reported offline at 20
// s, but its module outlives it: the check at 22 s still lists it and the one at 32 s does not,
// and with that the transforms stop.
TEST_F(ProducerTest, WaitsTwelveSecondsThenTransmitsChecksModulesAndConsumers) {
    make();
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    addRequestedPoint(kPointAddress);
    // The advertised lists are refreshed 10 ms after a change, so the system number is there from
    // now on.
    runUntil(10ms);
    EXPECT_EQ(producer->systemNumbers(), (std::vector<std::uint8_t>{1}));
    transcript->take();
    transcript->takeDebug();

    // One millisecond before the first tick, which comes one 50 ms interval after the 12 s wait.
    runUntil(12049ms);
    EXPECT_TRUE(sent().empty()) << "no transform during the initial wait";
    EXPECT_EQ(transcript->takeDebug(), (LogLines{"Completed initial wait for module advertisement messages"}));
    runUntil(12050ms);
    auto first = sent();
    ASSERT_EQ(first.size(), 1u);
    // The last part of the group address is the system number, here 1.
    EXPECT_EQ(first[0].host, "239.159.1.1");
    EXPECT_TRUE(readTransform(first[0]).fullPointSet);

    // Offline is due at exactly 20000 ms, so one millisecond earlier there must be nothing to
    // report.
    runUntil(19999ms);
    EXPECT_EQ(transcript->take(), LogLines{});
    runUntil(20000ms);
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C offline OTP-4 127.0.0.50 errors 0 modules 0:1"}))
        << "20000 ms after its advertisement";

    transcript->takeDebug();
    runUntil(22000ms);
    EXPECT_EQ(transcript->takeDebug(), (LogLines{"Check for stale modules. Resulting modules 0:1"}));
    runUntil(32000ms);
    EXPECT_EQ(transcript->takeDebug(), (LogLines{"Check for stale modules. Resulting modules "}));
    // Drops the transforms sent while the module was still requested.
    sent();
    // Covers ticks 401 to 420. Full sets fall on ticks 1, 59, 117 and so on, and 407 is one of
    // them, so the silence shows that even a full set is withheld.
    runUntil(33000ms);
    EXPECT_TRUE(sent().empty()) << "no module is requested any more";
}

// Writes each tick as a line of text and compares the ones where something switches. A point goes
// out in four ticks after a change, and the full set sent in tick 1 counts as one of the four.
TEST_F(ProducerTest, FullSetsComeEveryFiftyEighthTickAndChangesFourTimes) {
    make();
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    addRequestedPoint(kPointAddress);
    addRequestedPoint({1, 1, 2});
    // The wait ends here and tick 1 is still 50 ms away, so the loop sees the ticks from the very
    // first.
    runUntil(12000ms);
    sent();

    // Ticks from the first one on; tick 3 carries a change of 1/1/1.
    std::vector<std::string> ticks;
    for (int tick = 1; tick <= 60; ++tick) {
        // Tick 2 has run by now, so tick 3 is the first to carry the update. It puts the counter
        // of 1/1/1 back to 4, for ticks 3 to 6; 1/1/2 has used two of its four and ends with tick
        // 4.
        if (tick == 3) {
            ASSERT_TRUE(producer
                            ->producerUpdateModule(OTPModulePosition{OTPModulePosition::Scaling::mm, 1, 2, 3},
                                                   kPointAddress, std::nullopt)
                            .ok());
        }
        // Tick n is due at 12000 + 50n ms, so tick 59 falls at 14950 ms.
        runUntil(std::chrono::milliseconds(12000 + 50 * tick));
        const auto datagrams = sent();
        // A tick with nothing to send leaves just its number and the colon, as in "7:".
        std::string line = std::to_string(tick) + ":";
        for (const auto& datagram : datagrams) {
            const TransformPage page = readTransform(datagram);
            line += page.fullPointSet ? " full" : " changes";
            for (const auto& point : page.points) line += " " + std::to_string(point.pointNumber);
        }
        ticks.push_back(line);
    }
    EXPECT_EQ(ticks[0], "1: full 1 2");
    EXPECT_EQ(ticks[1], "2: changes 1 2") << "the points were added: four transmissions each";
    EXPECT_EQ(ticks[2], "3: changes 1 2");
    EXPECT_EQ(ticks[3], "4: changes 1 2");
    EXPECT_EQ(ticks[4], "5: changes 1") << "1/1/2 went out four times";
    EXPECT_EQ(ticks[5], "6: changes 1");
    EXPECT_EQ(ticks[6], "7:") << "four transmissions after the change";
    EXPECT_EQ(ticks[57], "58:");
    // 58 ticks after the first full set: 1 + 58 = 59, or 2900 ms later.
    EXPECT_EQ(ticks[58], "59: full 1 2");
    EXPECT_EQ(ticks[59], "60:");
}

// Two systems on both IP versions make four datagrams for each tick that carries both. The folio
// moves on when a system sends, not with the clock.
TEST_F(ProducerTest, EachSystemTakesTheNextFolioOnlyWhenItSendsSomething) {
    make(OTPIPMode::ipv4And6);
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    // Added with the higher system first; the datagrams still come in ascending order of system,
    // IPv4 before IPv6.
    addRequestedPoint({200, 1, 1});
    addRequestedPoint({5, 1, 1});
    runUntil(12050ms);
    auto datagrams = sent();
    ASSERT_EQ(datagrams.size(), 4u);
    EXPECT_EQ(datagrams[0].host, "239.159.1.5");
    EXPECT_EQ(datagrams[1].host, "ff18::9f:00:01:05");
    EXPECT_EQ(datagrams[2].host, "239.159.1.200");
    // The IPv6 group ends with the system number in hexadecimal: 200 is C8.
    EXPECT_EQ(datagrams[3].host, "ff18::9f:00:01:C8");
    EXPECT_EQ(readTransform(datagrams[0]).folio, 0u);

    runUntil(12100ms);
    datagrams = sent();
    ASSERT_EQ(datagrams.size(), 4u);
    EXPECT_EQ(readTransform(datagrams[0]).folio, 1u);

    // Ticks 3 and 4 send four datagrams each, which makes 8, and ticks 5 and 6 send none. Folios 0
    // to 3 are then used up.
    for (int tick = 3; tick <= 6; ++tick) runUntil(std::chrono::milliseconds(12000 + 50 * tick));
    EXPECT_EQ(sent().size(), 8u) << "ticks 3 and 4 carried the points a third and fourth time";
    runUntil(12350ms);
    EXPECT_TRUE(sent().empty()) << "nothing to send";
    ASSERT_TRUE(producer->producerUpdateModule(OTPModulePosition{}, {5, 1, 1}, std::nullopt).ok());
    runUntil(12400ms);
    datagrams = sent();
    // Only system 5 has a change, sent once over IPv4 and once over IPv6.
    ASSERT_EQ(datagrams.size(), 2u);
    // Ticks 5 to 7 were silent, so tick 8 takes folio 4, the one after 3.
    EXPECT_EQ(readTransform(datagrams[0]).folio, 4u) << "silent ticks kept the folio";

    // System 5 is named twice on purpose: the debug line counts the entries given, 2, although a
    // single system is reset.
    producer->producerResetTransformFolios(std::vector<std::uint8_t>{5, 5});
    ASSERT_TRUE(producer->producerUpdateModule(OTPModulePosition{}, {5, 1, 1}, std::nullopt).ok());
    // The line about the reset is not delivered yet, because the queues run in the next
    // runUntil(). Clearing here removes older lines alone.
    transcript->takeDebug();
    runUntil(12450ms);
    EXPECT_EQ(readTransform(sent().at(0)).folio, 0u);
    EXPECT_EQ(transcript->takeDebug(), (LogLines{"Reset 2 transform message folio numbers to 0"}));
}

// Runs a table of operations against one producer. The cases build on each other: later ones need
// the points and modules that earlier ones added, so their order must be kept.
TEST_F(ProducerTest, PointOperationsValidateInOrder) {
    // Asks for priority 255, which is cut to the maximum of 200. Points added without a priority
    // then get 200, and the case "position on 200" reaches such a point.
    make(OTPIPMode::ipv4Only, 50, 255);
    EXPECT_EQ(producer->priority(), 200);
    struct Case {
        const char* name;
        std::function<Status<OTPPointValidationError>()> run;
        // Empty when the operation has to succeed.
        std::optional<OTPPointValidationError> error;
    };
    const OTPModuleRotation rotation(1, 1, 1);
    // After the add cases, address 1/1/1 holds points of priority 100, 50 and 200. Calls without a
    // priority address all three and get the "some" errors as soon as the points differ. The case
    // for priority 60 asks for a module that is missing as well, and the missing point is reported
    // first.
    const Case cases[] = {
        {"system 0",
         [&] {
             return producer->producerAddPoint({0, 1, 1}, std::nullopt, "x");
         },
         {{PointErrorKind::invalidSystemNumber}}},
        {"point before group",
         [&] {
             // Group and point are both 0, and the error names the point.
             return producer->producerAddPoint({1, 0, 0}, std::nullopt, "x");
         },
         {{PointErrorKind::invalidPointNumber}}},
        {"priority 201",
         [&] { return producer->producerAddPoint(kPointAddress, 201, "x"); },
         {{PointErrorKind::invalidPriority}}},
        {"add 100 A", [&] { return producer->producerAddPoint(kPointAddress, 100, "A"); }, std::nullopt},
        {"add 50 B", [&] { return producer->producerAddPoint(kPointAddress, 50, "B"); }, std::nullopt},
        {"add default", [&] { return producer->producerAddPoint(kPointAddress, std::nullopt, "B"); }, std::nullopt},
        {"add 100 again", [&] { return producer->producerAddPoint(kPointAddress, 100, "A"); },
         {{PointErrorKind::exists}}},
        {"remove 75", [&] { return producer->producerRemovePoint(kPointAddress, 75); },
         {{PointErrorKind::notExists, true}}},
        {"remove other",
         [&] {
             // The flag in the expected error says whether a priority was part of the search:
             // false here, true for the removal with 75.
             return producer->producerRemovePoint({2, 1, 1}, std::nullopt);
         },
         {{PointErrorKind::notExists, false}}},
        {"rename other",
         [&] {
             return producer->producerRenamePoint({2, 1, 1}, "x");
         },
         {{PointErrorKind::notExists, false}}},
        {"position on 200", [&] { return producer->producerAddModule(OTPModulePosition{}, kPointAddress, 200); },
         std::nullopt},
        {"position on 100", [&] { return producer->producerAddModule(OTPModulePosition{}, kPointAddress, 100); },
         std::nullopt},
        {"position on all",
         [&] { return producer->producerAddModule(OTPModulePosition{}, kPointAddress, std::nullopt); },
         {{PointErrorKind::moduleSomeExist}}},
        {"update rotation on all",
         [&] { return producer->producerUpdateModule(rotation, kPointAddress, std::nullopt); },
         {{PointErrorKind::moduleSomeNotExist}}},
        {"remove rotation on 50",
         [&] { return producer->producerRemoveModule(rotation.identifier, kPointAddress, 50); },
         {{PointErrorKind::moduleNotExists}}},
        {"update on missing 60",
         [&] { return producer->producerUpdateModule(rotation, kPointAddress, 60); },
         {{PointErrorKind::notExists, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.run();
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result.ok());
        }
    }
    const auto points = producer->points();
    ASSERT_EQ(points.size(), 3u);
    // Adding the second point as "B" renamed the first one too. The refused attempt to add 100
    // again as "A" did not change the names back.
    for (const auto& p : points) EXPECT_EQ(p.name, "B") << "all points of an address carry the last name";
    EXPECT_EQ(points[2].priority, 200) << "the producer's priority";
    EXPECT_EQ(points[1].modules.size(), 1u) << "the point that took the position kept it";

    // Without a priority all three points go at once.
    ASSERT_TRUE(producer->producerRemovePoint(kPointAddress, std::nullopt).ok());
    EXPECT_TRUE(producer->points().empty());
}

// A failing entry in the batch neither stops the ones after it nor undoes the ones before it.
TEST_F(ProducerTest, ABatchOfUpdatesGivesEachItsOwnResultAndOneSampleTime) {
    make();
    for (std::uint32_t n : {1u, 2u}) {
        ASSERT_TRUE(producer->producerAddPoint({1, 1, n}, std::nullopt, "").ok());
        ASSERT_TRUE(producer->producerAddModule(OTPModulePosition{}, {1, 1, n}, std::nullopt).ok());
    }
    // Moves the clock on, so the batch is sampled at a later time than the modules were added.
    runUntil(5ms);
    const OTPModulePosition moved{OTPModulePosition::Scaling::mm, 7, 8, 9};
    // In order: a valid update, an invalid system number, a module the point does not have, a
    // priority no point has, and another valid update. The results keep these positions.
    const std::vector<OTPModuleUpdate> updates{
        {moved, {1, 1, 1}, std::nullopt},
        {moved, {0, 1, 1}, std::nullopt},
        {OTPModuleRotation(1, 2, 3), {1, 1, 2}, std::nullopt},
        {moved, {1, 1, 2}, 60},
        {moved, {1, 1, 2}, std::nullopt},
    };
    const auto results = producer->producerUpdateModules(updates);
    ASSERT_EQ(results.size(), updates.size());
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(results[1].error(), (OTPPointValidationError{PointErrorKind::invalidSystemNumber}));
    // The rotation is refused, not added; the count of one module per point below confirms it.
    EXPECT_EQ(results[2].error(), (OTPPointValidationError{PointErrorKind::moduleNotExists}));
    EXPECT_EQ(results[3].error(), (OTPPointValidationError{PointErrorKind::notExists, true}));
    EXPECT_TRUE(results[4].ok());
    const auto points = producer->points();
    ASSERT_EQ(points.size(), 2u);
    for (const auto& point : points) {
        ASSERT_EQ(point.modules.size(), 1u);
        // std::get throws if the module left on the point is of another type, so the type is
        // checked along with the values.
        EXPECT_EQ(std::get<OTPModulePosition>(point.modules[0]), moved);
    }
    // Both valid updates carry the time of the one call, although they stand first and last in it.
    EXPECT_EQ(points[0].sampled, points[1].sampled);
}

// Checks when the lists of systems and names are rebuilt, and which points get into them. A system
// needs a point with a requested module; system 3 has just a scale module, which the consumer did
// not ask for.
TEST_F(ProducerTest, AdvertisedListsFollowTenMillisecondsAfterTheLastChange) {
    make();
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    ASSERT_TRUE(producer->producerAddPoint({3, 1, 1}, std::nullopt, "").ok());
    ASSERT_TRUE(producer->producerAddModule(OTPModuleScale{}, {3, 1, 1}, std::nullopt).ok());
    runUntil(100ms);
    EXPECT_TRUE(producer->systemNumbers().empty()) << "no consumer asks for its module";

    // All the changes happen at 100 ms, so the refresh is due at 110 ms and must not be visible at
    // 109.
    addRequestedPoint({1, 1, 1}, "");
    // A rename within the delay still leaves the system numbers to be refreshed.
    ASSERT_TRUE(producer->producerRenamePoint({1, 1, 1}, "Named").ok());
    runUntil(109ms);
    EXPECT_TRUE(producer->systemNumbers().empty());
    runUntil(110ms);
    EXPECT_EQ(producer->systemNumbers(), (std::vector<std::uint8_t>{1}));
    // Point 3/1/1 has an empty name and is not in the list of names.
    EXPECT_EQ(producer->nameAddressPointDescriptions(), (std::vector<AddressPointDescription>{{1, 1, 1, "Named"}}));

    ASSERT_TRUE(producer->producerRemovePoint({1, 1, 1}, std::nullopt).ok());
    runUntil(200ms);
    EXPECT_TRUE(producer->systemNumbers().empty());
    EXPECT_EQ(producer->nameAddressPointDescriptions().size(), 1u) << "a list that only lost entries stays";
    sent();
    receive(systemRequest(kC1, 0));
    // The request came at 200 ms, so its longest delay ends at 5200 ms. The check also lies inside
    // the 12 s wait, so no transform can be mistaken for a reply.
    runUntil(6000ms);
    EXPECT_TRUE(sent().empty()) << "no system to advertise, no reply";
}

// Follows one consumer through its requests and their folios: 7, 8, 8 again, then two far behind.
// Replies have folios of their own, which begin at 0 whatever the request carried.
TEST_F(ProducerTest, RequestsAreAnsweredAfterADelayAndTrackTheirConsumer) {
    make();
    addRequestedPoint(kPointAddress);
    // Gives the list of names its 10 ms to fill before the request comes. Starting the producer
    // afterwards makes this moment the new zero.
    runUntil(10ms);
    startProducer();
    receive(nameRequest(kC1, 7));
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 0 modules -"}));
    EXPECT_EQ(transcript->takeDebug(), (LogLines{"Received name advertisement message from C " + kC1.toString()}));
    // Just past the longest reply delay of 5 s.
    runUntil(5001ms);
    auto replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    // The reply goes back to the host and port the request came from.
    EXPECT_EQ(replies[0].host, "127.0.0.50");
    EXPECT_EQ(replies[0].port, 41000);
    EXPECT_EQ(layerOf(replies[0].bytes).folio, 0u);

    receive(nameRequest(kC1, 8));
    EXPECT_EQ(transcript->take(), LogLines{}) << "the next folio changes nothing to report";
    // Repeating folio 8 raises the error count, and that is reported.
    receive(nameRequest(kC1, 8));
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 1 modules -"}));
    // The subtractions wrap around in unsigned 32-bit arithmetic, to folios 65535 and 65536 behind
    // 8. The two requests together add one error, from 1 to 2.
    receive(nameRequest(kC1, 8u - 65535u));
    receive(nameRequest(kC1, 8u - 65536u));
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 2 modules -"}));
    // The last requests came at 5001 ms, so any reply is out by 10001 ms, still before the first
    // transform.
    runUntil(11000ms);
    replies = sent();
    ASSERT_EQ(replies.size(), 1u) << "the replies pending were replaced by the last";
    EXPECT_EQ(layerOf(replies[0].bytes).folio, 1u);
}

// Two consumers ask for the same kind of list at the same moment. The second request replaces the
// pending reply to the first, so one datagram goes out and its host tells whose it is.
TEST_F(ProducerTest, OnlyTheLastRequesterOfAKindIsAnswered) {
    make();
    addRequestedPoint(kPointAddress);
    runUntil(10ms);
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    // Leaves more than the 10 ms after which the requested module brings system 1 into the list;
    // with an empty list there would be no reply.
    runUntil(20ms);
    receive(systemRequest(kC1, 0), "127.0.0.50");
    receive(systemRequest(kC2, 0), "127.0.0.51");
    runUntil(5100ms);
    const auto replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].host, "127.0.0.51");
    EXPECT_EQ(replies[0].bytes.size(), 97u) << "one system";
}

// A consumer that asks again 1, 2 and 4 s after its first request, while the reply waits its
// random delay, still has it within 5 s: each round draws a new delay.
TEST_F(ProducerTest, TheSameRequesterAskingAgainDoesNotPutItsReplyOff) {
    make();
    addRequestedPoint(kPointAddress);
    runUntil(10ms);
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    std::uint32_t folio = 0;
    // The delay is random, so a single round could pass by luck; 30 rounds draw it many times.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto first = std::chrono::milliseconds(20 + round * 20000);
        // If each request started the delay over, the one at 4 s would leave just 1 s for the
        // reply before the check at 5 s.
        for (const auto after : {0ms, 1000ms, 2000ms, 4000ms}) {
            runUntil(first + after);
            // A new folio each time, so that no request is taken for a repeat.
            receive(systemRequest(kC1, folio++));
        }
        runUntil(first + 5000ms);
        EXPECT_FALSE(sent().empty());
        // Stops 1 ms short of the next round and discards what was sent, so a late datagram cannot
        // count for that round.
        runUntil(first + 19999ms);
        sent();
    }
}

// A consumer is known by its CID, so requests over IPv4 and IPv6 end up in one record that
// collects their addresses.
TEST_F(ProducerTest, IPv6RequestsAreAnsweredOnTheInterfaceAndDualStackConsumersMerge) {
    make(OTPIPMode::ipv4And6);
    addRequestedPoint(kPointAddress);
    runUntil(10ms);
    startProducer();
    receive(nameRequest(kC1, 0), "127.0.0.50");
    // Same folio as the IPv4 request. The new address is reported first, with 0 errors, and then
    // the repeat, with 1.
    receive(nameRequest(kC1, 0), "fe80::5", 41000, true);
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 0 modules -",
                                            "consumer C advertising OTP-4/6 127.0.0.50,fe80::5 errors 0 modules -",
                                            "consumer C advertising OTP-4/6 127.0.0.50,fe80::5 errors 1 modules -"}))
        << "the IPv6 copy of an accepted request counts as a repeat";
    // Another IPv4 host under the same CID is added to the addresses, not put in place of the
    // first.
    receive(nameRequest(kC1, 1), "127.0.0.52");
    EXPECT_EQ(transcript->take(),
              (LogLines{"consumer C advertising OTP-4/6 127.0.0.50,127.0.0.52,fe80::5 errors 1 modules -"}));
    receive(nameRequest(kC1, 2), "fe80::5", 41000, true);
    runUntil(6000ms);
    const auto replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    // A link-local address needs an interface to be reachable, so the reply adds the one the
    // producer was made with, "lo".
    EXPECT_EQ(replies[0].host, "fe80::5%lo");
}

// The sender's address already names its interface; a second "%lo" must not be appended.
TEST_F(ProducerTest, AScopedIPv6SenderIsAnsweredWithItsScopeOnce) {
    make(OTPIPMode::ipv4And6);
    addRequestedPoint(kPointAddress);
    runUntil(10ms);
    startProducer();
    receive(nameRequest(kC1, 0), "fe80::1%lo", 41000, true);
    runUntil(6000ms);
    const auto replies = sent();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].host, "fe80::1%lo");
}

// The velocity module, 0:2, needs the position, 0:1. The producer's list therefore gets both,
// while the consumer's record shows just what it asked for.
TEST_F(ProducerTest, ModuleAdvertisementsBringTheirAssociatedModules) {
    make();
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePositionVelAccel::identifier}, 0));
    EXPECT_EQ(producer->moduleIdentifiers(),
              (std::vector<OTPModuleIdentifier>{OTPModulePosition::identifier, OTPModulePositionVelAccel::identifier}));
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 0 modules 0:2"}));
    EXPECT_EQ(transcript->takeDebug(),
              (LogLines{"Received module advertisement message from C " + kC1.toString(),
                        "Received module identifiers 0:2 from " + kC1.toString(), "Resulting modules 0:1, 0:2"}));

    // Two pages of one advertisement share its folio: each is taken, and they add up.
    receive(moduleAdvertisement(kC1, {OTPModuleRotation::identifier}, 1, 0, 1));
    receive(moduleAdvertisement(kC1, {OTPModuleScale::identifier}, 1, 1, 1));
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 0 modules 0:3",
                                            "consumer C advertising OTP-4 127.0.0.50 errors 0 modules 0:3,0:5"}));
    // The same page of the same folio a second time is a repeat and counts as an error.
    receive(moduleAdvertisement(kC1, {OTPModuleScale::identifier}, 1, 1, 1));
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50 errors 1 modules 0:3,0:5"}));
    // Position, velocity, rotation and scale: the producer still holds the modules of the earlier
    // advertisement although the consumer's newer one leaves them out.
    EXPECT_EQ(producer->moduleIdentifiers().size(), 4u);
}

// Three datagrams must leave no trace: one with the producer's own CID, a transform message, and a
// reply where a request would be expected. No record, module or answer may come of them.
TEST_F(ProducerTest, WhatIsNotARequestOfAnotherComponentIsIgnored) {
    make();
    startProducer();
    receive(moduleAdvertisement(kProducerCid, {OTPModulePosition::identifier}, 0));
    Bytes transform = moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0);
    transform[13] = 1;  // vector: transform message
    receive(transform);
    receive(*buildSystemAdvertisementReply(kC2, fixedWidthData("P", 32), std::vector<std::uint8_t>{1}));
    EXPECT_EQ(transcript->take(), LogLines{});
    EXPECT_TRUE(producer->consumerStatuses().empty());
    EXPECT_TRUE(producer->moduleIdentifiers().empty());
    // Longer than any reply delay and short of the first transform, so an answer would show up
    // here.
    runUntil(6000ms);
    EXPECT_TRUE(sent().empty());
}

// Folio 3 is lower than the 50 seen before, yet it is accepted with 0 errors because the consumer
// was offline. The record is reused, so the old address stays beside the new one.
TEST_F(ProducerTest, AConsumerBackFromDataLossIsAdvertisingWithItsAddressesKept) {
    make();
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 50));
    runUntil(20000ms);
    // Removes the offline notice, so that the next take() holds the return alone.
    transcript->take();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 3), "127.0.0.9");
    EXPECT_EQ(transcript->take(), (LogLines{"consumer C advertising OTP-4 127.0.0.50,127.0.0.9 errors 0 modules 0:1"}))
        << "any folio after the loss";
}

// Fills the table of consumers, then offers one more, first while all are live and again when all
// are offline. A live record is not given up for a newcomer; an offline one is.
TEST_F(ProducerTest, RecordsAreCappedAndTheLongestOfflineMakesRoom) {
    make();
    startProducer();
    // Spreads the index over the last two bytes, high byte first, so each index used here gives
    // its own CID. 9999 is 0x270F and ends in 27 0F.
    auto cidOf = [](std::size_t i) {
        Uuid::Bytes bytes{};
        bytes[0] = 0xC0;
        bytes[14] = static_cast<std::uint8_t>(i >> 8);
        bytes[15] = static_cast<std::uint8_t>(i);
        return Uuid(bytes);
    };
    for (std::size_t i = 0; i < OTPProducer::kMaxConsumers; ++i) {
        // Calls the producer directly, not through receive(), which would run the queues after
        // each datagram; one drain() after the loop does it for all.
        producer->receivedMessage(nameRequest(cidOf(i), 0), "127.0.0.50", 41000, false);
        if (i == 0) runUntil(1000ms);  // the first one falls silent earliest
    }
    drain();
    receive(nameRequest(cidOf(9999), 0));
    EXPECT_EQ(producer->consumerStatuses().size(), OTPProducer::kMaxConsumers) << "every record is live";

    runUntil(22000ms);  // the data-loss checks run from the end of the initial wait
    // Folio 0 again is no repeat, since the first attempt left no record.
    receive(nameRequest(cidOf(9999), 0));
    const auto statuses = producer->consumerStatuses();
    ASSERT_EQ(statuses.size(), OTPProducer::kMaxConsumers);
    auto has = [&](const Uuid& cid) {
        return std::any_of(statuses.begin(), statuses.end(), [&](const auto& s) { return s.cid() == cid; });
    };
    EXPECT_TRUE(has(cidOf(9999)));
    // Consumer 0 was last heard at 0 ms and the others at 1000 ms, so its record is the one
    // replaced.
    EXPECT_FALSE(has(cidOf(0))) << "offline longest";
    EXPECT_TRUE(has(cidOf(1)));
}

// Stopping at 5 s has to cancel what the end of the wait would start. The run to 60 s passes the
// first tick, the 20 s data-loss limit and the module checks.
TEST_F(ProducerTest, StopDuringTheInitialWaitStartsNoTimer) {
    make();
    startProducer();
    receive(moduleAdvertisement(kC1, {OTPModulePosition::identifier}, 0));
    addRequestedPoint(kPointAddress);
    runUntil(5000ms);
    // Clears the advertising notice, so that any line found at the end was written after the stop.
    transcript->take();
    producer->producerStop();
    runUntil(60000ms);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(transcript->take(), LogLines{}) << "no data-loss check ran";
}

// The interval is held within 1 to 50 ms: 0 and -3 become 1, 100 becomes 50, and 20 is kept.
TEST_F(ProducerTest, ConfigurationIsClamped) {
    struct Case {
        std::int64_t given;
        std::int64_t stored;
    };
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{20, 20}, Case{100, 50}}) {
        make(OTPIPMode::ipv4Only, c.given);
        EXPECT_EQ(producer->transformInterval(), c.stored);
    }
    // With IPv6 alone there must be no IPv4 multicast socket.
    make(OTPIPMode::ipv6Only);
    EXPECT_FALSE(producer->hasMulticast4Socket());
    EXPECT_TRUE(producer->hasMulticast6Socket());
}

}  // namespace
}  // namespace pelomar::otp
