/*
 * Creates, starts and closes the sockets of a component. A multicast socket the IP mode rules out
 * stays null, and start and close skip it. The unicast socket is made in every mode, and start
 * uses it without a null check, so the sockets must come from make first.
 */
#include "protocols/otp/OTPComponentSockets.h"

#include <cstdint>
#include <vector>

#include "protocols/otp/OTPMulticastGroups.h"

namespace pelomar::otp {
namespace {

const std::vector<std::string> kAdvertisementGroupsIPv4{kAdvertisementGroupIPv4};
const std::vector<std::string> kAdvertisementGroupsIPv6{kAdvertisementGroupIPv6};

}  // namespace

OTPComponentSockets OTPComponentSockets::make(const OTPComponentRuntime& runtime, const Uuid& cid,
                                              const std::string& interface, OTPIPMode ipMode) {
    auto make = [&](ComponentSocketType type, std::uint16_t port) {
        return runtime.makeSocket(ComponentSocketSettings{cid, type, port, interface, ipMode}, runtime.queue);
    };
    OTPComponentSockets sockets;
    sockets.unicast = make(ComponentSocketType::unicast, 0);
    // Each test names the opposite single-version mode, so a mode that allows both versions gets
    // both sockets.
    if (ipMode != OTPIPMode::ipv6Only) sockets.multicast4 = make(ComponentSocketType::multicastv4, kOTPPort);
    if (ipMode != OTPIPMode::ipv4Only) sockets.multicast6 = make(ComponentSocketType::multicastv6, kOTPPort);
    return sockets;
}

Status<ComponentSocketError> OTPComponentSockets::start(const std::weak_ptr<ComponentSocketDelegate>& delegate) {
    // Port reuse has to be set before a socket is bound, so this pass over the multicast sockets
    // precedes all listening.
    for (ComponentSocketOps* socket : {multicast4.get(), multicast6.get()}) {
        if (!socket) continue;
        if (auto reuse = socket->enablePortReuse(); !reuse.ok()) return reuse;
    }
    // Delegates are in place before the first socket listens, so an early datagram already has a
    // receiver.
    for (ComponentSocketOps* socket : {unicast.get(), multicast4.get(), multicast6.get()}) {
        if (socket) socket->setDelegate(delegate);
    }
    if (auto listening = unicast->startListening({}); !listening.ok()) return listening;
    if (multicast4) {
        if (auto listening = multicast4->startListening(kAdvertisementGroupsIPv4); !listening.ok()) return listening;
    }
    if (multicast6) {
        if (auto listening = multicast6->startListening(kAdvertisementGroupsIPv6); !listening.ok()) return listening;
    }
    return Ok{};
}

// Also fits after a start that failed midway, which leaves the sockets it had opened as they were.
void OTPComponentSockets::close() {
    for (ComponentSocketOps* socket : {unicast.get(), multicast4.get(), multicast6.get()}) {
        if (socket) socket->close();
    }
}

}  // namespace pelomar::otp
