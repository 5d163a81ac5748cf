// A consumer taking 200 points at 100 Hz, every point moving in every folio, with its 50 ms
// delegate tick: one iteration is one second of that traffic. The target is under 2 % of
// one core, that is a Time below 20 ms.
#include <benchmark/benchmark.h>

#include "app/dispatch/Queue.h"
#include "protocols/otp/OTPConsumer.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/TransformLayer.h"
#include "protocols/otp/TransformMessages.h"

using namespace pelomar;
using namespace pelomar::otp;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kPoints = 200;
constexpr int kFoliosPerSecond = 100;

class SilentSocket final : public ComponentSocketOps {
public:
    explicit SilentSocket(ComponentSocketType type) : type_(type) {}
    ComponentSocketType socketType() const override { return type_; }
    void setDelegate(std::weak_ptr<ComponentSocketDelegate>) override {}
    Status<ComponentSocketError> enablePortReuse() override { return Ok{}; }
    Status<ComponentSocketError> startListening(std::span<const std::string>) override { return Ok{}; }
    void send(ByteView bytes, const std::string&, std::uint16_t) override { benchmark::DoNotOptimize(bytes.data()); }
    bool joinMulticastGroup(const std::string&) override { return true; }
    bool leaveMulticastGroup(const std::string&) override { return true; }
    void close() override {}

private:
    ComponentSocketType type_;
};

class CountingDelegate final : public OTPConsumerDelegate {
public:
    void replaceAllPoints(const std::vector<OTPPoint>& points) override { delivered += points.size(); }
    void changedPoints(const std::vector<OTPPoint>& points) override { delivered += points.size(); }
    void producerStatusChanged(const OTPProducerStatus&) override {}
    void discoveredSystemNumbers(const std::vector<std::uint8_t>&) override {}
    std::size_t delivered = 0;
};

// The pages of one folio as a producer sends them: 200 points with position and rotation.
std::vector<Bytes> folioPages(const Uuid& cid, std::uint32_t folio) {
    std::vector<ProducerPoint> points;
    for (std::uint32_t n = 1; n <= kPoints; ++n) {
        ProducerPoint point({1, 1, n}, 100, "");
        const auto offset = static_cast<std::int32_t>(folio * 3 + n);
        point.modules = {OTPModulePosition{OTPModulePosition::Scaling::mm, offset, -offset, 1000},
                         OTPModuleRotation(folio * 1000 + n, 0, 0)};
        point.sampled = folio;
        points.push_back(std::move(point));
    }
    const Bytes otp = buildOTPLayer(OTPLayer::Vector::transformMessage, cid, fixedWidthData("Tracker", 32), folio, 0, 0);
    const Bytes transform = buildTransformLayer(1, folio, false);
    const std::vector<OTPModuleIdentifier> requested{OTPModulePosition::identifier, OTPModuleRotation::identifier};
    return assembleTransformFolio(otp, transform, points, requested);
}

void BM_ConsumerTakesTwoHundredPointsAtHundredHertz(benchmark::State& state) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue("otp.bench.consumer", clock);
    dispatch::ManualQueue delegateQueue("otp.bench.delegate", clock);
    auto sockets = [](const ComponentSocketSettings& settings, dispatch::Queue&) -> std::unique_ptr<ComponentSocketOps> {
        return std::make_unique<SilentSocket>(settings.socketType);
    };
    auto consumer = OTPConsumer::consumerInit({clock, queue, sockets}, "Pelomar", Uuid::generate(), OTPIPMode::ipv4Only,
                                              "lo", {otpModuleType<OTPModulePosition>(), otpModuleType<OTPModuleRotation>()},
                                              {1}, delegateQueue, 50);
    auto delegate = std::make_shared<CountingDelegate>();
    consumer->consumerSetDelegate(delegate);
    if (!consumer->consumerStart().ok()) {
        state.SkipWithError("start failed");
        return;
    }

    const Uuid producer = Uuid::generate();
    std::vector<std::vector<Bytes>> folios;
    for (std::uint32_t f = 0; f < kFoliosPerSecond; ++f) folios.push_back(folioPages(producer, f));

    for (auto _ : state) {
        for (const auto& pages : folios) {
            // As the socket delivers: each datagram a task on the consumer's queue.
            for (const Bytes& page : pages) {
                queue.async([&consumer, &page] { consumer->receivedMessage(page, "127.0.0.1", 40000, false); });
            }
            dispatch::runFor(clock, {&queue, &delegateQueue}, 10ms);
        }
    }
    benchmark::DoNotOptimize(delegate->delivered);
    state.counters["pages_per_folio"] = static_cast<double>(folios.front().size());
}
BENCHMARK(BM_ConsumerTakesTwoHundredPointsAtHundredHertz)->Unit(benchmark::kMillisecond);

}  // namespace
