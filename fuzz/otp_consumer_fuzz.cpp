// The OTP consumer fed one datagram sequence in virtual time: transform folios and their
// pages, module, name and system advertisements, from two producers' hosts, with ticks
// between them. Nothing may crash, hang or grow without bound.
//
// Input: records of one operation byte, then for a datagram a 16-bit length and its bytes.
// Operation 0 and 1 deliver the datagram from one of two IPv4 hosts, 2 from an IPv6 host;
// 3 moves time on by the next byte times 10 ms.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "protocols/otp/OTPConsumer.h"
#include "support/OTPFloodTraffic.h"

namespace {

using namespace pelomar;
using namespace pelomar::otp;

class QuietDelegate final : public OTPConsumerDelegate {
public:
    void replaceAllPoints(const std::vector<OTPPoint>&) override {}
    void changedPoints(const std::vector<OTPPoint>&) override {}
    void producerStatusChanged(const OTPProducerStatus&) override {}
    void discoveredSystemNumbers(const std::vector<std::uint8_t>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"otp.fuzz.consumer", clock};
    dispatch::ManualQueue delegateQueue{"otp.fuzz.delegate", clock};
    std::vector<OTPModuleType> types = {otpModuleType<OTPModulePosition>(), otpModuleType<OTPModuleRotation>(),
                                        otpModuleType<OTPModuleScale>()};
    auto consumer = OTPConsumer::consumerInit({clock, queue, test::SilentComponentSocket::factory()}, "Pelomar",
                                              Uuid::generate(), OTPIPMode::ipv4Only, "lo", types, {1, 2}, delegateQueue,
                                              50);
    auto delegate = std::make_shared<QuietDelegate>();
    consumer->consumerSetDelegate(delegate);
    if (!consumer->consumerStart().ok()) return 0;
    auto run = [&](std::chrono::milliseconds duration) { dispatch::runFor(clock, {&queue, &delegateQueue}, duration); };

    static const std::string kHosts[] = {"198.18.0.1", "198.18.0.2", "fe80::1%lo"};
    const std::span<const std::uint8_t> input(data, size);
    std::size_t at = 0;
    while (at < input.size()) {
        const std::uint8_t operation = input[at++] % 4;
        if (operation == 3) {
            if (at >= input.size()) break;
            run(std::chrono::milliseconds(10 * input[at++]));
            continue;
        }
        if (input.size() - at < 2) break;
        const std::size_t length = std::min<std::size_t>((input[at] << 8) | input[at + 1], input.size() - at - 2);
        at += 2;
        consumer->receivedMessage(input.subspan(at, length), kHosts[operation], 5568, operation == 2);
        at += length;
    }
    run(std::chrono::seconds(10));
    consumer->consumerStop();
    run(std::chrono::milliseconds(100));
    return 0;
}
