// A consumer on a hostile network: forged producer identifiers, junk, a producer naming ever
// new points and producers whose folios never complete. A genuine producer's point still
// arrives at the next tick, and memory stays bounded. Its speed is measured in
// bench/otp_consumer_bench.cpp.

#include <gtest/gtest.h>

#include <string>

#include "protocols/otp/OTPConsumer.h"
#include "support/OTPFloodTraffic.h"
#include "support/Sanitized.h"

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using test::OTPFloodTraffic;
using test::kSanitized;

const OTPAddress kGenuineAddress{1, 1, 1};

// Keeps only what the test looks at: the genuine point and the largest delivery.
class Watch final : public OTPConsumerDelegate {
public:
    void replaceAllPoints(const std::vector<OTPPoint>& points) override { look(points); }
    void changedPoints(const std::vector<OTPPoint>& points) override { look(points); }
    void producerStatusChanged(const OTPProducerStatus&) override {}
    void discoveredSystemNumbers(const std::vector<std::uint8_t>&) override {}

    std::optional<std::int32_t> genuineX;
    std::size_t largest = 0;

private:
    void look(const std::vector<OTPPoint>& points) {
        largest = std::max(largest, points.size());
        for (const OTPPoint& point : points) {
            if (point.address == kGenuineAddress) genuineX = std::get<OTPModulePosition>(point.modules.at(0)).x;
        }
    }
};

TEST(ConsumerUnderFlood, AGenuinePointArrivesAtTheNextTickAndMemoryStaysBounded) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"otp.test.consumer", clock};
    dispatch::ManualQueue delegateQueue{"otp.test.delegate", clock};
    auto consumer = OTPConsumer::consumerInit({clock, queue, test::SilentComponentSocket::factory()}, "Pelomar",
                                              OTPFloodTraffic::forgedCid(0xA0000000), OTPIPMode::ipv4Only, "lo",
                                              {otpModuleType<OTPModulePosition>()}, {1}, delegateQueue, 50);
    auto watch = std::make_shared<Watch>();
    consumer->consumerSetDelegate(watch);
    ASSERT_TRUE(consumer->consumerStart().ok());
    auto receive = [&](const Bytes& datagram) { consumer->receivedMessage(datagram, "198.18.0.9", 5568, false); };
    auto tick = [&] { dispatch::runFor(clock, {&queue, &delegateQueue}, 50ms); };

    const Uuid genuine = OTPFloodTraffic::forgedCid(0xA0000001);
    receive(OTPFloodTraffic::transformPage(genuine, 1, 0, 1, 1, 0));
    tick();
    ASSERT_EQ(watch->genuineX, 0);

    // Peak use from here on, against what the idle consumer holds.
    test::resetPeakResidentSize();
    const std::size_t idle = test::statusBytes("VmRSS");

    OTPFloodTraffic traffic;
    constexpr std::uint32_t kIncompleteProducers = 128;
    Bytes incomplete = OTPFloodTraffic::transformPage(genuine, 2, 0, 1, OTPFloodTraffic::kPointsPerPage, 0, 0, 65535);
    Bytes forged = OTPFloodTraffic::transformPage(genuine, 4, 0, 1, 1);
    const Uuid newPoints = OTPFloodTraffic::forgedCid(0xB0000000);
    std::uint32_t nextPoint = 1;
    std::uint32_t nextForged = 0;
    std::uint16_t nextPage = 0;

    constexpr int kRounds = 100;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Pages of folios announcing 65536 pages, one folio per producer.
        for (int i = 0; i < 2; ++i, ++nextPage) {
            for (std::uint32_t p = 0; p < kIncompleteProducers; ++p) {
                OTPFloodTraffic::stamp(incomplete, OTPFloodTraffic::forgedCid(0xC0000000 + p), p, nextPage);
                receive(incomplete);
            }
        }
        // Complete one-page folios, each naming new point numbers.
        for (int i = 0; i < 100; ++i, nextPoint += OTPFloodTraffic::kPointsPerPage) {
            receive(OTPFloodTraffic::transformPage(newPoints, 3, nextPoint, nextPoint, OTPFloodTraffic::kPointsPerPage));
        }
        // A thousand producer identifiers never heard before.
        for (int i = 0; i < 1000; ++i, ++nextForged) {
            OTPFloodTraffic::stamp(forged, OTPFloodTraffic::forgedCid(nextForged), 0, 0);
            receive(forged);
        }
        for (int batch = 0; batch < 10; ++batch) {
            for (int i = 0; i < 1000; ++i) receive(traffic.junk());
            queue.drain();
            delegateQueue.drain();
        }
        receive(OTPFloodTraffic::transformPage(genuine, 1, static_cast<std::uint32_t>(round), 1, 1, round));
        tick();
        ASSERT_EQ(watch->genuineX, round) << "the genuine point at the tick after it was sent";
    }

    EXPECT_LE(consumer->producerStatuses().size(), OTPConsumer::kMaxProducers);
    EXPECT_LE(watch->largest, OTPConsumer::kMaxPoints);
    EXPECT_GE(watch->largest, OTPConsumer::kMaxPointsPerProducer) << "the flood's own points, up to its cap";
    if (!kSanitized) {
        const std::size_t peak = test::statusBytes("VmHWM");
        EXPECT_LT(peak - std::min(peak, idle), std::size_t{64} << 20) << "peak " << peak << ", idle " << idle;
    }
}

}  // namespace
}  // namespace pelomar::otp
