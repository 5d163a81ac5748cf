#pragma once

// The wire around a tracked show on loopback: a free port for its PosiStageNet input, the
// tracker's datagram sent while the test waits, and every frame of one sACN universe.
// The wire helpers name a field `slots`: include this with QT_NO_KEYWORDS.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "protocols/sacn/MulticastAddress.h"
#include "support/SACNWire.h"
#include "support/TrackedShow.h"

namespace pelomar::test {

inline constexpr const char* kTrackerGroup = "236.10.10.10";

inline std::uint16_t freeUdpPort() {
    net::UdpSocket probe;
    EXPECT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
    return probe.localEndpoint().value().port;
}

// Sends the datagram to the tracker group on lo every 10 ms while events run, until `done`.
class Tracker {
public:
    Tracker(TrackerDatagram datagram, std::uint16_t port) : datagram_(std::move(datagram)), port_(port) {
        EXPECT_TRUE(socket_.setMulticastInterface("lo").ok());
    }
    bool sendUntil(const std::function<bool()>& done) {
        return processEventsUntil([&] {
            EXPECT_TRUE(socket_.sendTo(datagram_, kTrackerGroup, port_).ok());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return done();
        });
    }

private:
    TrackerDatagram datagram_;
    std::uint16_t port_;
    net::UdpSocket socket_;
};

// Every frame of one universe's group, in arrival order.
class UniverseFrames {
public:
    explicit UniverseFrames(std::int64_t universe)
        : capture_(sacn::ipv4MulticastAddress(universe), queue_, [this](Captured frame) {
              std::lock_guard lock(mutex_);
              frames_.push_back(std::move(frame));
          }) {}
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::vector<Captured> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // Whether a frame from `from` on passes the test.
    bool anySince(std::size_t from, const std::function<bool(const std::vector<std::uint8_t>&)>& test) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < frames_.size(); ++i)
            if (test(frames_[i].bytes)) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Captured> frames_;
    dispatch::SerialQueue queue_{"capture"};
    GroupCapture capture_;
};

}  // namespace pelomar::test
