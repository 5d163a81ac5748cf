// The sACN raw receiver and the discovery receiver fed one datagram sequence in virtual time:
// levels, priorities, terminations and discovery pages from any source, in any order, with
// time passing between them. Nothing may crash, hang or grow without bound.
//
// Input: records of one operation byte, then for a datagram a 16-bit length and its bytes.
// Operation 0 hands the datagram to the raw receiver, 1 to the discovery receiver, 2 to both
// (as one batch to the raw receiver); 3 moves time on by the next byte times 10 ms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "protocols/sacn/DiscoveryReceiver.h"
#include "protocols/sacn/RawReceiver.h"
#include "protocols/sacn/ReceiverTestSupport.h"

namespace {

using namespace pelomar;
using namespace pelomar::sacn;

class QuietRawDelegate final : public sACNReceiverRawDelegate {
public:
    void socketClosed(std::uint16_t, const std::optional<std::string>&, const std::string&) override {}
    void receivedSourceData(std::uint16_t, const sACNReceiverRawSourceData&) override {}
    void samplingStarted(std::uint16_t) override {}
    void samplingEnded(std::uint16_t) override {}
    void sourcesLost(std::uint16_t, const std::vector<Uuid>&) override {}
    void perAddressPriorityLost(std::uint16_t, const Uuid&) override {}
    void sourceLimitExceeded(std::uint16_t) override {}
};

class QuietDiscoveryDelegate final : public sACNDiscoveryReceiverDelegate {
public:
    void discoveryReceiverSocketClosed(const std::optional<std::string>&, const std::string&) override {}
    void discoveryReceiverReceivedSource(const sACNDiscoveryReceiverSource&) override {}
    void discoveryReceiverLostSources(const std::vector<Uuid>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testing::ReceiverTestEnvironment env;
    sACNReceiverSettings settings;
    // The universe of the golden data packets the seeds carry.
    auto raw = sACNReceiverRaw::make(258, settings, env.delegateQueue, env.environment());
    sACNDiscoveryReceiver discovery(sACNIPMode::ipv4Only, {}, env.delegateQueue, env.environment());
    auto rawDelegate = std::make_shared<QuietRawDelegate>();
    auto discoveryDelegate = std::make_shared<QuietDiscoveryDelegate>();
    raw->setDelegate(rawDelegate);
    discovery.setDelegate(discoveryDelegate);
    if (!raw->startListening() || !discovery.startListening()) return 0;
    // The raw receiver made its socket first.
    if (env.sockets.live().size() < 2) return 0;
    testing::FakeReceiveSocket* rawSocket = env.sockets.live()[0];
    testing::FakeReceiveSocket* discoverySocket = env.sockets.live()[1];

    const std::span<const std::uint8_t> input(data, size);
    std::size_t at = 0;
    while (at < input.size()) {
        const std::uint8_t operation = input[at++] % 4;
        if (operation == 3) {
            if (at >= input.size()) break;
            env.runFor(std::chrono::milliseconds(10 * input[at++]));
            continue;
        }
        if (input.size() - at < 2) break;
        const std::size_t length = std::min<std::size_t>((input[at] << 8) | input[at + 1], input.size() - at - 2);
        at += 2;
        std::vector<std::uint8_t> datagram(input.begin() + static_cast<std::ptrdiff_t>(at),
                                           input.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        if (operation == 0) rawSocket->deliver(datagram);
        if (operation == 1) discoverySocket->deliver(datagram);
        if (operation == 2) {
            rawSocket->deliverBatch({datagram, datagram});
            discoverySocket->deliver(std::move(datagram));
        }
        env.drain();
    }
    env.runFor(std::chrono::seconds(30));
    raw->stopListening();
    discovery.stopListening();
    env.drain();
    return 0;
}
