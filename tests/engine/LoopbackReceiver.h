#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar::test {

using namespace std::chrono_literals;

// Datagrams arriving on a loopback port, gathered on the socket's own thread.
class LoopbackReceiver {
public:
    LoopbackReceiver() {
        EXPECT_TRUE(socket_.bindToPortOnInterface(0, "lo").ok());
        port_ = socket_.localEndpoint().value().port;
        EXPECT_TRUE(socket_.startReceiving(queue_, [this](std::span<const std::uint8_t> bytes, const net::Endpoint&) {
            std::lock_guard lock(mutex_);
            datagrams_.emplace_back(bytes.begin(), bytes.end());
            arrived_.notify_all();
        }).ok());
    }
    // A delivery already running on the queue outlasts close: it ends before the members go.
    ~LoopbackReceiver() {
        socket_.close();
        queue_.sync([] {});
    }

    std::uint16_t port() const { return port_; }
    // Waits (in real time: the loopback path runs on the socket thread) for `count`.
    std::vector<osc::Bytes> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, 10s, [&] { return datagrams_.size() >= count; });
        return datagrams_;
    }
    // What arrived, once a datagram sent after all others has come too.
    std::vector<osc::Bytes> settled(net::UdpSocket& marker) {
        const std::size_t before = waitFor(0).size();
        const std::uint8_t end[] = {'E', 'N', 'D', 0};
        EXPECT_TRUE(marker.sendTo(end, "127.0.0.1", port_).ok());
        const osc::Bytes endBytes(std::begin(end), std::end(end));
        auto all = waitFor(before + 1);
        while (!all.empty() && all.back() != endBytes) {
            auto more = waitFor(all.size() + 1);
            if (more.size() == all.size()) break;  // the marker was lost: the counts will say so
            all = std::move(more);
        }
        if (!all.empty() && all.back() == endBytes) all.pop_back();
        std::lock_guard lock(mutex_);
        datagrams_.clear();
        return all;
    }

private:
    dispatch::SerialQueue queue_{"receiver", dispatch::SystemClock::shared()};
    net::UdpSocket socket_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<osc::Bytes> datagrams_;
};

// The addresses of the OSC messages among the datagrams.
inline std::vector<std::string> oscAddresses(const std::vector<osc::Bytes>& datagrams) {
    std::vector<std::string> addresses;
    for (const osc::Bytes& datagram : datagrams) {
        const auto decoded = osc::decodeOSCPacket(datagram);
        if (!decoded) continue;
        for (const osc::OSCMessage& message : decoded.value()) addresses.push_back(message.address);
    }
    return addresses;
}

}  // namespace pelomar::test
