#pragma once

// The two sides of the OTP benchmarks over real loopback sockets: 200 points (10 systems ×
// 20) with position and rotation, moved 100 times a second, and a consumer that asks for
// both modules of every system. Each benchmark runs the side it measures in its own process
// and the other in a forked child, so the process CPU it counts is its side's alone.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"
#include "protocols/otp/OTPConsumer.h"
#include "protocols/otp/OTPProducer.h"
#include "protocols/otp/TransformLayer.h"
#include "protocols/otp/TransformMessages.h"

namespace pelomar::bench {

constexpr std::uint8_t kOTPSystems = 10;
constexpr std::uint32_t kOTPPointsPerSystem = 20;
constexpr auto kOTPFrame = std::chrono::milliseconds(10);

inline std::vector<otp::OTPAddress> benchAddresses() {
    std::vector<otp::OTPAddress> addresses;
    for (std::uint8_t s = 1; s <= kOTPSystems; ++s)
        for (std::uint32_t p = 1; p <= kOTPPointsPerSystem; ++p) addresses.push_back({s, 1, p});
    return addresses;
}

// The pages of one folio of a system as a producer sends them: `points` points with position
// and rotation, every one moved since the folio before.
inline std::vector<otp::Bytes> transformFolio(const Uuid& cid, std::uint8_t systemNumber, std::uint32_t points,
                                         std::uint32_t folio) {
    std::vector<otp::ProducerPoint> moved;
    for (std::uint32_t n = 1; n <= points; ++n) {
        otp::ProducerPoint point({systemNumber, 1, n}, 100, "");
        const auto offset = static_cast<std::int32_t>(folio * 3 + n);
        point.modules = {otp::OTPModulePosition{otp::OTPModulePosition::Scaling::mm, offset, -offset, 1000},
                         otp::OTPModuleRotation(folio * 1000 + n, 0, 0)};
        point.sampled = folio;
        moved.push_back(std::move(point));
    }
    const otp::Bytes otpLayer = otp::buildOTPLayer(otp::OTPLayer::Vector::transformMessage, cid,
                                              otp::fixedWidthData("Tracker", 32), folio, 0, 0);
    const otp::Bytes transformLayer = otp::buildTransformLayer(systemNumber, folio, false);
    const std::vector<otp::OTPModuleIdentifier> requested{otp::OTPModulePosition::identifier,
                                                          otp::OTPModuleRotation::identifier};
    return otp::assembleTransformFolio(otpLayer, transformLayer, moved, requested);
}

// A counter both processes see.
inline std::atomic<std::uint64_t>* sharedCounter() {
    void* memory = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return new (memory) std::atomic<std::uint64_t>(0);
}

class CountingConsumerDelegate final : public otp::OTPConsumerDelegate {
public:
    explicit CountingConsumerDelegate(std::atomic<std::uint64_t>& delivered) : delivered_(delivered) {}
    void replaceAllPoints(const std::vector<otp::OTPPoint>& points) override { delivered_ += points.size(); }
    void changedPoints(const std::vector<otp::OTPPoint>& points) override { delivered_ += points.size(); }
    void producerStatusChanged(const otp::OTPProducerStatus&) override {}
    void discoveredSystemNumbers(const std::vector<std::uint8_t>&) override {}

private:
    std::atomic<std::uint64_t>& delivered_;
};

// The producer with its points; sends once a consumer asks, after its initial wait.
struct BenchProducer {
    dispatch::SerialQueue queue{"bench.otp.producer"};
    dispatch::SerialQueue delegateQueue{"bench.otp.producer.delegate"};
    std::shared_ptr<otp::OTPProducer> producer;
    std::vector<otp::OTPAddress> addresses = benchAddresses();
    std::vector<otp::OTPModuleUpdate> updates;
    std::uint32_t frame = 0;

    BenchProducer() {
        producer = otp::OTPProducer::producerInit({dispatch::SystemClock::shared(), queue}, "Bench tracker",
                                                  Uuid::generate(), otp::OTPIPMode::ipv4Only, "lo", 100, 10,
                                                  delegateQueue);
        for (const otp::OTPAddress& a : addresses) {
            (void)producer->producerAddPoint(a, std::nullopt, "");
            (void)producer->producerAddModule(otp::OTPModulePosition{}, a, std::nullopt);
            (void)producer->producerAddModule(otp::OTPModuleRotation{}, a, std::nullopt);
        }
        (void)producer->producerStart();
    }
    ~BenchProducer() { producer->producerStop(); }

    // Every point moves: one batch, or two calls per point.
    void moveEveryPoint(bool batched) {
        ++frame;
        updates.clear();
        for (const otp::OTPAddress& a : addresses) {
            const auto offset = static_cast<std::int32_t>(frame * 3 + a.pointNumber);
            const otp::OTPModulePosition position{otp::OTPModulePosition::Scaling::mm, offset, -offset, 1000};
            const otp::OTPModuleRotation rotation(frame * 1000 + a.pointNumber, 0, 0);
            if (batched) {
                updates.push_back({position, a, std::nullopt});
                updates.push_back({rotation, a, std::nullopt});
            } else {
                (void)producer->producerUpdateModule(position, a, std::nullopt);
                (void)producer->producerUpdateModule(rotation, a, std::nullopt);
            }
        }
        if (batched) (void)producer->producerUpdateModules(updates);
    }
};

struct BenchConsumer {
    dispatch::SerialQueue queue{"bench.otp.consumer"};
    dispatch::SerialQueue delegateQueue{"bench.otp.consumer.delegate"};
    std::shared_ptr<CountingConsumerDelegate> delegate;
    std::shared_ptr<otp::OTPConsumer> consumer;

    explicit BenchConsumer(std::atomic<std::uint64_t>& delivered)
        : delegate(std::make_shared<CountingConsumerDelegate>(delivered)) {
        std::vector<std::uint8_t> systems;
        for (std::uint8_t s = 1; s <= kOTPSystems; ++s) systems.push_back(s);
        consumer = otp::OTPConsumer::consumerInit(
            {dispatch::SystemClock::shared(), queue}, "Pelomar", Uuid::generate(), otp::OTPIPMode::ipv4Only, "lo",
            {otp::otpModuleType<otp::OTPModulePosition>(), otp::otpModuleType<otp::OTPModuleRotation>()}, systems,
            delegateQueue, 50);
        consumer->consumerSetDelegate(delegate);
        (void)consumer->consumerStart();
    }
    ~BenchConsumer() { consumer->consumerStop(); }
};

// The other side, forked once for the whole run: it must be forked before this process
// opens its first socket, since the socket thread does not survive into a child. It runs
// until the parent is gone.
template <typename Side>
void forkPeerOnce(Side side) {
    static const pid_t child = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            side();
            _exit(0);
        }
        return pid;
    }();
    (void)child;
}

inline bool orphaned() { return getppid() == 1; }

// Every point of every system, at the consumer's 50 ms delegate tick.
constexpr std::uint64_t kOTPSteadyPointsPerSecond = std::uint64_t{kOTPSystems} * kOTPPointsPerSystem * 20;

// Waits until the consumer takes every system: it joins a system's group only once the
// producer's reply to its system request came, after a random delay of up to 5 s, so the
// first seconds after the initial wait carry only some systems. `step` runs meanwhile, at
// least every 10 ms; false when a minute went by without.
template <typename Step>
bool waitForEverySystem(const std::atomic<std::uint64_t>& delivered, Step step) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUp) {
        const std::uint64_t start = delivered.load();
        const auto second = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < second) step();
        if (delivered.load() - start >= kOTPSteadyPointsPerSecond * 9 / 10) return true;
    }
    return false;
}

// A consumer of every system; `delivered` counts the points it reports.
inline void forkConsumerOnce(std::atomic<std::uint64_t>& delivered) {
    forkPeerOnce([&delivered] {
        BenchConsumer consumer(delivered);
        while (!orphaned()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
}

inline void forkProducerOnce() {
    forkPeerOnce([] {
        BenchProducer producer;
        auto next = std::chrono::steady_clock::now();
        while (!orphaned()) {
            producer.moveEveryPoint(true);
            next += kOTPFrame;
            std::this_thread::sleep_until(next);
        }
    });
}

}  // namespace pelomar::bench
