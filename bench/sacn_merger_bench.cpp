// Merging 8 sources on 64 universes, as 44 packets a second from each arrive. One
// iteration is one 1/44 s frame: every source of every universe sends once. The target is
// under 1 % of one core, that is below 227 us per frame (the Time column). The argument is
// the share of slots whose level moves from one frame to the next.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/Merger.h"
#include "protocols/sacn/Receiver.h"
#include "protocols/sacn/RootLayer.h"

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

constexpr int kUniverses = 64;
constexpr int kSources = 8;

Uuid sourceCID(int n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xBE;
    bytes[15] = static_cast<std::uint8_t>(n);
    return Uuid(bytes);
}

// Levels of one source in one frame: the first `changingPercent` of the slots move from
// frame to frame. In a fade every source moves the same way, so the winners stay; crossing
// levels make the sources overtake each other all the time, so slots keep changing hands
// and get searched again (the worst case).
void fillLevels(std::vector<std::uint8_t>& levels, int source, int frame, int changingPercent, bool crossing) {
    const int moving = static_cast<int>(levels.size()) * changingPercent / 100;
    for (int slot = 0; slot < static_cast<int>(levels.size()); ++slot) {
        const int phase = slot < moving ? frame : 0;
        const int step = crossing ? phase * (source + 1) : phase;
        levels[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>((slot * 7 + source * 31 + step) & 0xFF);
    }
}

// The merger alone, all sources at one universe priority.
void BM_MergeFrame(benchmark::State& state) {
    const int changingPercent = static_cast<int>(state.range(0));
    const bool crossing = state.range(1) != 0;
    std::vector<std::unique_ptr<sACNMerger>> mergers;
    for (int u = 0; u < kUniverses; ++u) {
        mergers.push_back(std::make_unique<sACNMerger>(static_cast<std::uint16_t>(u + 1)));
        for (int s = 0; s < kSources; ++s) {
            (void)mergers.back()->addSource(sourceCID(s));
            (void)mergers.back()->updateUniversePriority(sourceCID(s), 100);
        }
    }
    // Two frames of levels per source, alternated, so the loop measures merging only.
    std::array<std::vector<std::vector<std::uint8_t>>, 2> frames;
    for (int f = 0; f < 2; ++f) {
        for (int s = 0; s < kSources; ++s) {
            std::vector<std::uint8_t> levels(DMX::addressCount);
            fillLevels(levels, s, f, changingPercent, crossing);
            frames[static_cast<std::size_t>(f)].push_back(std::move(levels));
        }
    }
    std::size_t frame = 0;
    for (auto _ : state) {
        const auto& levels = frames[++frame & 1];
        for (auto& merger : mergers) {
            for (int s = 0; s < kSources; ++s) {
                const auto& sourceLevels = levels[static_cast<std::size_t>(s)];
                (void)merger->updateLevels(sourceCID(s), sourceLevels, static_cast<int>(sourceLevels.size()));
                (void)merger->updateUniversePriority(sourceCID(s), 100);
            }
            benchmark::DoNotOptimize(merger->levels().data());
        }
    }
}
BENCHMARK(BM_MergeFrame)
    ->ArgNames({"changing_percent", "crossing"})
    ->Args({0, 0})
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond);

// A receive socket the benchmark feeds directly on the receiver's queue.
class FeedSockets final : public DatagramReceiverFactory {
public:
    class Socket final : public DatagramReceiver {
    public:
        Socket(dispatch::Queue& socketQueue, ComponentSocketDelegate& socketDelegate)
            : queue(socketQueue), delegate(socketDelegate) {}
        const Uuid& id() const override { return id_; }
        Status<sACNComponentSocketError> enableReusePort() override { return Ok{}; }
        Status<sACNComponentSocketError> startListening(const std::optional<std::string>&) override { return Ok{}; }
        Status<sACNComponentSocketError> join(const std::string&) override { return Ok{}; }
        void stopListening() override {}

        dispatch::Queue& queue;
        ComponentSocketDelegate& delegate;

    private:
        Uuid id_ = Uuid::generate();
    };

    std::unique_ptr<DatagramReceiver> makeReceiveSocket(sACNIPMode, std::uint16_t, dispatch::Queue& queue,
                                                        ComponentSocketDelegate& delegate) override {
        auto socket = std::make_unique<Socket>(queue, delegate);
        sockets.push_back(socket.get());
        return socket;
    }
    std::vector<Socket*> sockets;
};

class DiscardingDelegate final : public sACNReceiverDelegate {
public:
    void receiverSocketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receiverMergedData(const sACNReceiverMergedData& data) override {
        benchmark::DoNotOptimize(data.levels.data());
    }
    void receiverStartedSampling(std::uint16_t) override {}
    void receiverEndedSampling(std::uint16_t) override {}
    void receiverLostSources(std::uint16_t, const std::vector<Uuid>&) override {}
    void receiverExceededSourceLimit(std::uint16_t) override {}
};

std::vector<std::uint8_t> packet(int source, int universe, std::uint8_t sequence,
                                 const std::vector<std::uint8_t>& levels) {
    std::array<std::uint8_t, 64> name{};
    auto bytes = buildRootLayer(RootLayer::Vector::data, sourceCID(source));
    auto framing = buildDataFramingLayer(name, 100, static_cast<std::uint16_t>(universe));
    auto dmp = buildDMPLayer(DMX::STARTCode::null, levels);
    bytes.insert(bytes.end(), framing.begin(), framing.end());
    bytes.insert(bytes.end(), dmp.begin(), dmp.end());
    bytes[kDataPacketSequenceNumberOffset] = sequence;
    return bytes;
}

// A merged receiver for each universe, each on a hand-drained queue of its own (in universe
// order) and fed by a socket of its own, all reporting to one hand-drained delegate queue.
struct HandDrainedReceivers {
    HandDrainedReceivers() {
        ReceiverEnvironment environment{[this](const std::string& label) {
                                            auto queue = std::make_shared<dispatch::ManualQueue>(label, clock);
                                            queues.push_back(queue);
                                            return queue;
                                        },
                                        &sockets};
        for (int u = 1; u <= kUniverses; ++u) {
            receivers.push_back(sACNReceiver::make(static_cast<std::uint16_t>(u), {}, delegateQueue, environment));
            receivers.back()->setDelegate(delegate);
            (void)receivers.back()->start();
        }
    }
    void drainAll() {
        delegateQueue.drain();
        for (auto& queue : queues) queue->drain();
        delegateQueue.drain();
    }

    dispatch::ManualClock clock;
    dispatch::ManualQueue delegateQueue{"delegate", clock};
    FeedSockets sockets;
    std::vector<std::shared_ptr<dispatch::ManualQueue>> queues;
    std::shared_ptr<DiscardingDelegate> delegate = std::make_shared<DiscardingDelegate>();
    std::vector<std::unique_ptr<sACNReceiver>> receivers;
};

// The whole receiving path on hand-drained queues: parse, sequence and state checks, the
// hop to the delegate queue, merge and report. Real queues add a thread hop per packet.
void BM_ReceiveFrame(benchmark::State& state) {
    const int changingPercent = static_cast<int>(state.range(0));
    HandDrainedReceivers fixture;
    FeedSockets& sockets = fixture.sockets;
    std::vector<std::uint8_t> levels(DMX::addressCount);
    // Past the sampling period, with every source admitted.
    for (int frame = 0; frame < 80; ++frame) {
        for (int u = 0; u < kUniverses; ++u) {
            for (int s = 0; s < kSources; ++s) {
                auto* socket = sockets.sockets[static_cast<std::size_t>(u)];
                socket->queue.async([socket, bytes = packet(s, u + 1, static_cast<std::uint8_t>(frame), levels)] {
                    socket->delegate.receivedMessage(socket->id(), bytes, "127.0.0.1", 5568,
                                                     ComponentSocketIPFamily::IPv4);
                });
            }
        }
        fixture.drainAll();
        fixture.clock.advance(std::chrono::microseconds(22727));
        fixture.drainAll();
    }
    // Prebuilt packets of two frames, so the loop measures receiving, not building.
    std::array<std::vector<std::vector<std::uint8_t>>, 2> frames;
    for (int f = 0; f < 2; ++f) {
        for (int u = 0; u < kUniverses; ++u) {
            for (int s = 0; s < kSources; ++s) {
                fillLevels(levels, s, f, changingPercent, false);
                frames[static_cast<std::size_t>(f)].push_back(packet(s, u + 1, 0, levels));
            }
        }
    }
    std::uint8_t sequence = 80;
    for (auto _ : state) {
        auto& frame = frames[sequence & 1];
        std::size_t index = 0;
        for (int u = 0; u < kUniverses; ++u) {
            auto* socket = sockets.sockets[static_cast<std::size_t>(u)];
            for (int s = 0; s < kSources; ++s) {
                auto& bytes = frame[index++];
                bytes[kDataPacketSequenceNumberOffset] = sequence;
                socket->queue.async([socket, &bytes] {
                    socket->delegate.receivedMessage(socket->id(), bytes, "127.0.0.1", 5568,
                                                     ComponentSocketIPFamily::IPv4);
                });
            }
        }
        fixture.drainAll();
        ++sequence;
    }
}
BENCHMARK(BM_ReceiveFrame)->ArgName("changing_percent")->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// Sources out of phase, as the socket benchmark's phased pattern: packet i of a frame is
// source i % 8 on universe i / 8, and each millisecond's packets are read as one batch,
// handed to each universe's receiver in one call. Every slot changes from one frame to the
// next. One iteration is one frame: the receivers' own work on the socket benchmark's
// traffic, without the kernel's.
void BM_ReceivePhasedBatches(benchmark::State& state) {
    const auto perBatch = static_cast<std::size_t>(state.range(0));
    HandDrainedReceivers fixture;
    FeedSockets& sockets = fixture.sockets;
    std::vector<std::vector<std::uint8_t>> frame;
    std::vector<std::uint8_t> levels(DMX::addressCount);
    for (int i = 0; i < kUniverses * kSources; ++i) frame.push_back(packet(i % kSources, i / kSources + 1, 0, levels));
    // Each slot one step up from the frame before, as the sources of the socket benchmark send.
    std::array<std::uint8_t, 256 + DMX::addressCount> ramp{};
    for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<std::uint8_t>(k);
    const std::size_t values = kRootLayerLength + kDataFramingLayerLength + kDMPValuesOffset;
    const std::string host = "127.0.0.1";
    std::vector<ComponentSocketMessage> messages;
    std::uint32_t number = 0;
    auto sendFrame = [&] {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            auto& bytes = frame[i];
            bytes[kDataPacketSequenceNumberOffset] = static_cast<std::uint8_t>(number);
            std::memcpy(bytes.data() + values, ramp.data() + ((number + (i % kSources) * 16) & 0xFF),
                        DMX::addressCount);
        }
        for (std::size_t first = 0; first < frame.size(); first += perBatch) {
            const std::size_t end = std::min(frame.size(), first + perBatch);
            for (std::size_t i = first; i < end;) {
                const std::size_t universe = i / kSources;
                messages.clear();
                for (; i < end && i / kSources == universe; ++i)
                    messages.push_back({frame[i], &host, 5568, ComponentSocketIPFamily::IPv4});
                auto* socket = sockets.sockets[universe];
                socket->queue.async([socket, &messages] { socket->delegate.receivedMessages(socket->id(), messages); });
                fixture.queues[universe]->drain();
                fixture.delegateQueue.drain();
            }
            fixture.clock.advance(std::chrono::milliseconds(1));
        }
        fixture.drainAll();
        ++number;
    };
    // Past the sampling period, with every source admitted.
    for (int f = 0; f < 80; ++f) sendFrame();
    for (auto _ : state) sendFrame();
}
BENCHMARK(BM_ReceivePhasedBatches)->ArgName("per_batch")->Arg(22)->Unit(benchmark::kMicrosecond);

}  // namespace
