#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar::test {

// The sACN packets of one universe as they reach this side of the wire, each with when it
// came and from where. Started in the calling thread's network namespace.
class SACNCapture {
public:
    using Clock = std::chrono::steady_clock;
    struct Arrival {
        Clock::time_point at;
        std::string from;
        std::vector<std::uint8_t> packet;
    };
    using Arrivals = std::vector<Arrival>;

    SACNCapture() = default;
    // A delivery already running on the queue outlasts close: it ends before the members go.
    ~SACNCapture() {
        socket_.close();
        queue_.sync([] {});
    }
    SACNCapture(const SACNCapture&) = delete;
    SACNCapture& operator=(const SACNCapture&) = delete;

    bool start(const std::string& interfaceName, std::int64_t universe) {
        return socket_.enablePortReuse().ok() && socket_.bindToPortOnAllInterfaces(5568).ok() &&
               socket_.joinGroupOnInterface(sacn::ipv4MulticastAddress(universe), interfaceName).ok() &&
               socket_
                   .startReceiving(queue_,
                                   [this](std::span<const std::uint8_t> bytes, const net::Endpoint& from) {
                                       std::lock_guard lock(mutex_);
                                       arrivals_.push_back({Clock::now(), from.address, {bytes.begin(), bytes.end()}});
                                       arrived_.notify_all();
                                   })
                   .ok();
    }

    // Until `done` holds for what has come, at most `timeout`; whether it held.
    bool waitFor(std::chrono::milliseconds timeout, const std::function<bool(const Arrivals&)>& done) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return done(arrivals_); });
    }

    Arrivals arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

    // A data packet with levels (START code 0) and its options byte.
    static bool carriesLevels(const Arrival& a) { return a.packet.size() == 638 && a.packet[125] == 0; }
    static std::uint8_t options(const Arrival& a) { return a.packet[112]; }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    Arrivals arrivals_;
    dispatch::SerialQueue queue_{"capture"};
    net::UdpSocket socket_;  // last: it closes before the queue goes
};

}  // namespace pelomar::test
