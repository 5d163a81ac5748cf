// Our producer and our consumer in two private network namespaces joined by a veth pair, so
// the consumer's datagrams arrive from outside its host. Beside the consumer a second
// component shares port 5568, the consumer needs more memberships than one socket takes, and
// the producer drops the consumer's first system and name requests. Runs in virtual time; a real-time
// deadline keeps a lost datagram from hanging it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ComponentTestSupport.h"
#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/OTPConsumer.h"
#include "protocols/otp/OTPProducer.h"
#include "support/NetworkNamespace.h"

namespace pelomar::otp {
namespace {

using namespace std::chrono_literals;
using testing::Transcript;
using testing::uuidOf;

constexpr std::uint8_t kSystems = 30;  // 31 memberships with the advertisement group

// A peer that loses folio 0 of system and name requests, as some do: a real socket whose
// owner never hears them.
class LosingFirstRequests final : public ComponentSocketOps {
public:
    explicit LosingFirstRequests(std::unique_ptr<ComponentSocketOps> socket) : socket_(std::move(socket)) {}

    ComponentSocketType socketType() const override { return socket_->socketType(); }
    void setDelegate(std::weak_ptr<ComponentSocketDelegate> delegate) override {
        filter_->owner = std::move(delegate);
        socket_->setDelegate(filter_);
    }
    Status<ComponentSocketError> enablePortReuse() override { return socket_->enablePortReuse(); }
    Status<ComponentSocketError> startListening(std::span<const std::string> groups) override {
        return socket_->startListening(groups);
    }
    void send(ByteView bytes, const std::string& host, std::uint16_t port) override { socket_->send(bytes, host, port); }
    bool joinMulticastGroup(const std::string& group) override { return socket_->joinMulticastGroup(group); }
    bool leaveMulticastGroup(const std::string& group) override { return socket_->leaveMulticastGroup(group); }
    void close() override { socket_->close(); }

private:
    struct Filter final : ComponentSocketDelegate {
        void receivedMessage(ByteView data, const std::string& host, std::uint16_t port, bool isIPv6) override {
            auto layer = parseOTPLayer(data);
            if (layer.ok() && layer->folio == 0 && layer->vector == OTPLayer::Vector::advertisementMessage) {
                auto advertisement = parseAdvertisementLayer(layer->data);
                if (advertisement.ok() && advertisement->vector != AdvertisementLayer::Vector::module) return;
            }
            if (auto target = owner.lock()) target->receivedMessage(data, host, port, isIPv6);
        }
        void socketDebugLog(const std::string& text) override {
            if (auto target = owner.lock()) target->socketDebugLog(text);
        }
        std::weak_ptr<ComponentSocketDelegate> owner;
    };

    std::unique_ptr<ComponentSocketOps> socket_;
    std::shared_ptr<Filter> filter_ = std::make_shared<Filter>();
};

OTPModulePosition stepPosition(std::uint8_t system, std::int32_t step) {
    return {OTPModulePosition::Scaling::mm, system * 100 + step, step, 0};
}

class OTPOverVeth : public ::testing::Test {
protected:
    static constexpr int kProducerSide = 0;
    static constexpr int kConsumerSide = 1;

    void SetUp() override {
        std::string why;
        veth = test::VethNamespaces::make(why);
        if (!veth) GTEST_SKIP() << why;
    }
    void TearDown() override {
        // Components go while their namespaces are still held.
        if (veth) veth->leave();
    }

    // Each queue is drained inside the namespace of the component it serves: a membership
    // socket opened there must be made in its namespace.
    void drainQueues() {
        for (bool ran = true; ran;) {
            ran = false;
            veth->enter(kProducerSide);
            ran |= producerQueue.drain() > 0;
            veth->enter(kConsumerSide);
            ran |= consumerQueue.drain() > 0;
            ran |= bystanderQueue.drain() > 0;
            ran |= delegateQueue.drain() > 0;
        }
    }
    void step(dispatch::Duration d) {
        const dispatch::TimePoint deadline = clock.now() + d;
        for (;;) {
            drainQueues();
            auto next = clock.nextDeadline();
            if (!next || *next > deadline) break;
            clock.advanceTo(*next);
        }
        clock.advanceTo(deadline);
        drainQueues();
    }
    // Steps virtual time in ticks while datagrams cross the pair, until `condition` holds.
    bool stepUntil(const std::function<bool()>& condition, dispatch::Duration limit) {
        const auto realDeadline = std::chrono::steady_clock::now() + 20s;
        const dispatch::TimePoint end = clock.now() + limit;
        while (!condition()) {
            if (clock.now() >= end || std::chrono::steady_clock::now() > realDeadline) return false;
            // Let what was sent arrive before virtual time moves on.
            std::this_thread::sleep_for(2ms);
            step(50ms);
        }
        return true;
    }
    std::string texts() {
        std::string out = "\nproducer:";
        for (auto& l : producerLog->socketLines) out += "\n  " + l;
        for (auto& l : producerLog->debugLines) out += "\n  " + l;
        out += "\nconsumer:";
        for (auto& l : consumerLog->socketLines) out += "\n  " + l;
        for (auto& l : consumerLog->debugLines) out += "\n  " + l;
        return out;
    }
    bool allPointsAt(std::int32_t stepNumber) {
        if (consumerLog->current.size() != kSystems) return false;
        for (std::uint8_t s = 1; s <= kSystems; ++s) {
            auto it = consumerLog->current.find({s, 1, 1});
            if (it == consumerLog->current.end() || it->second.name != "Point " + std::to_string(s) ||
                it->second.modules.empty() || !(it->second.modules.at(0) == OTPModule{stepPosition(s, stepNumber)})) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<test::VethNamespaces> veth;
    dispatch::ManualClock clock;
    dispatch::ManualQueue producerQueue{"otp.test.producer", clock};
    dispatch::ManualQueue consumerQueue{"otp.test.consumer", clock};
    dispatch::ManualQueue bystanderQueue{"otp.test.bystander", clock};
    dispatch::ManualQueue delegateQueue{"otp.test.delegate", clock};
    std::shared_ptr<Transcript> consumerLog = std::make_shared<Transcript>();
    std::shared_ptr<Transcript> producerLog = std::make_shared<Transcript>();
    std::shared_ptr<OTPProducer> producer;
    std::shared_ptr<OTPProducer> bystander;
    std::shared_ptr<OTPConsumer> consumer;
};

TEST_F(OTPOverVeth, EveryPointArrivesNamedFromAnotherHostBesideASocketSharingThePort) {
    veth->enter(kProducerSide);
    ComponentSocketFactory losing = [](const ComponentSocketSettings& settings, dispatch::Queue& queue) {
        return std::unique_ptr<ComponentSocketOps>(
            std::make_unique<LosingFirstRequests>(makeComponentSocket(settings, queue)));
    };
    producer = OTPProducer::producerInit({clock, producerQueue, losing}, "Tracker", uuidOf(3), OTPIPMode::ipv4Only,
                                         veth->interfaceName(kProducerSide), 100, 50, delegateQueue);
    producer->producerSetDebugDelegate(producerLog);
    auto producerStarted = producer->producerStart();
    ASSERT_TRUE(producerStarted.ok()) << producerStarted.error().logDescription();
    for (std::uint8_t s = 1; s <= kSystems; ++s) {
        const OTPAddress address{s, 1, 1};
        ASSERT_TRUE(producer->producerAddPoint(address, std::nullopt, "Point " + std::to_string(s)).ok());
        ASSERT_TRUE(producer->producerAddModule(stepPosition(s, 0), address, std::nullopt).ok());
    }

    veth->enter(kConsumerSide);
    const std::string interface = veth->interfaceName(kConsumerSide);
    // Another component on port 5568 that joined the advertisement group too.
    bystander = OTPProducer::producerInit({clock, bystanderQueue}, "Bystander", uuidOf(4), OTPIPMode::ipv4Only,
                                          interface, 100, 50, delegateQueue);
    ASSERT_TRUE(bystander->producerStart().ok());
    std::vector<std::uint8_t> observed;
    for (std::uint8_t s = 1; s <= kSystems; ++s) observed.push_back(s);
    consumer = OTPConsumer::consumerInit({clock, consumerQueue}, "Pelomar", uuidOf(1), OTPIPMode::ipv4Only, interface,
                                         {otpModuleType<OTPModulePosition>()}, observed, delegateQueue, 50);
    consumer->consumerSetDelegate(consumerLog);
    consumer->consumerSetProtocolErrorDelegate(consumerLog);
    consumer->consumerSetDebugDelegate(consumerLog);
    auto consumerStarted = consumer->consumerStart();
    ASSERT_TRUE(consumerStarted.ok()) << consumerStarted.error().logDescription();

    // The system request goes out 12 s after start; the producer never hears it, but the one
    // asked again a second later is answered within the producer's 5 s, long before the
    // 10 s cycle's next request.
    step(12000ms);
    ASSERT_TRUE(stepUntil([&] { return consumer->systemNumbers().size() == kSystems; }, 1000ms + 5000ms + 500ms))
        << "every observed system joined, " << consumer->systemNumbers().size() << " so far" << texts();
    // Points flow at once; names follow the request asked again after the first was lost.
    ASSERT_TRUE(stepUntil([&] { return allPointsAt(0); }, 30000ms))
        << consumerLog->current.size() << " points so far";

    for (std::int32_t move = 1; move <= 3; ++move) {
        SCOPED_TRACE("move " + std::to_string(move));
        veth->enter(kProducerSide);
        for (std::uint8_t s = 1; s <= kSystems; ++s) {
            ASSERT_TRUE(producer->producerUpdateModule(stepPosition(s, move), {s, 1, 1}, std::nullopt).ok());
        }
        EXPECT_TRUE(stepUntil([&] { return allPointsAt(move); }, 10000ms)) << "every system's point moved";
    }
    for (const std::string& line : consumerLog->take()) EXPECT_EQ(line.rfind("socketError", 0), std::string::npos) << line;

    // Stopped here, so no socket outlives its namespace's use.
    veth->enter(kConsumerSide);
    consumer->consumerStop();
    bystander->producerStop();
    veth->enter(kProducerSide);
    producer->producerStop();
}

}  // namespace
}  // namespace pelomar::otp
