/*
 * Plays the console's end of a socket link in tests. Received bytes pass through the stream
 * decoder, each whole packet is decoded into OSC messages, and these queue up until read() hands
 * them out oldest first. Replies go the other way: a message is encoded, framed as the link
 * expects and sent. The descriptor is used but never closed here, so its owner must keep it open
 * meanwhile.
 */
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/console/OSCStreamCodec.h"
#include "model/Console.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar::test {

// The console's side of one link: reads what the link sends, answers in the same framing.
class FakeConsole {
public:
    using Bytes = std::vector<std::uint8_t>;
    // An upper bound, not a fixed delay: read() returns as soon as it has enough messages.
    static constexpr int kWaitMs = 5000;

    FakeConsole(int fd, OSCStreamFraming framing) : fd_(fd), framing_(framing), decoder_(framing) {}

    // The next `count` messages, or fewer once the wait is over.
    std::vector<osc::OSCMessage> read(std::size_t count, int waitMs = kWaitMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (messages_.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            // Waits in slices of 50 ms so that the deadline is checked again even when nothing
            // arrives.
            if (::poll(&ready, 1, 50) <= 0) continue;
            std::uint8_t chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            // 0 means the peer closed and a negative value an error; what came before is still
            // returned.
            if (got <= 0) break;
            // One recv may end inside a packet or hold several, so the decoder is a member and
            // outlives the call.
            auto status = decoder_.feed(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(got)),
                                        [this](std::span<const std::uint8_t> packet) {
                                            auto decoded = osc::decodeOSCPacket(packet);
                                            EXPECT_TRUE(decoded.ok());
                                            if (decoded.ok())
                                                messages_.insert(messages_.end(), decoded->begin(), decoded->end());
                                        });
            EXPECT_TRUE(status.ok());
        }
        // Surplus messages stay queued: with 3 waiting and a count of 2, the third goes to the
        // next read.
        const std::size_t taken = std::min(count, messages_.size());
        std::vector<osc::OSCMessage> out(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(taken));
        messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(taken));
        return out;
    }
    std::vector<std::string> readAddresses(std::size_t count) {
        std::vector<std::string> out;
        for (const osc::OSCMessage& message : read(count)) out.push_back(message.address);
        return out;
    }

    Bytes framed(const osc::OSCMessage& message) { return frameOSCPacket(osc::encodeOSCMessage(message).value(), framing_); }
    // MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that ends the
    // test program. A partial send fails too.
    void write(const Bytes& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send(const osc::OSCMessage& message) { write(framed(message)); }

    // The console's answer to a patch request for a channel: its label and absolute slot.
    static osc::OSCMessage patchReply(std::int32_t channel, std::string label, std::int32_t absolute) {
        return osc::OSCMessage{"/eos/out/get/patch/" + std::to_string(channel) + "/1/list/0/6",
                               {channel, std::string("uid"), std::move(label), std::int32_t{0}, std::int32_t{0},
                                absolute}};
    }

private:
    int fd_;
    OSCStreamFraming framing_;
    OSCStreamDecoder decoder_;
    std::vector<osc::OSCMessage> messages_;
};

}  // namespace pelomar::test
