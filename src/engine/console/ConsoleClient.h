#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "model/Console.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

// What the console link hears from its client; always on the main queue.
class ConsoleClientEvents {
public:
    virtual ~ConsoleClientEvents() = default;
    virtual void handleConnected() = 0;
    // The open link ended: the console closed it or it failed (`cause` says how), or it
    // was closed here (`cause` empty).
    virtual void handleDisconnected(const std::string& cause) = 0;
    // No link came up; the client is ready for the next attempt.
    virtual void handleConnectFailed(const std::string& error) = 0;
    virtual void handleConsoleReply(const osc::OSCMessage& message) = 0;
    // The replies that came since the main queue last took them, in order.
    virtual void handleConsoleReplies(std::span<const osc::OSCMessage> messages) {
        for (const osc::OSCMessage& message : messages) handleConsoleReply(message);
    }
};

// OSC over TCP to the console, framed as the console record says. Called from the main
// queue; returns at once, the work runs on the client's side.
class ConsoleClient {
public:
    virtual ~ConsoleClient() = default;
    virtual void setEvents(std::weak_ptr<ConsoleClientEvents> events) = 0;
    // A connect while a link is up does nothing; one made while another is under way
    // runs after it, as a retry when that one failed.
    virtual void connect(const std::string& host, std::uint16_t port, OSCStreamFraming framing) = 0;
    virtual void disconnect() = 0;
    // Dropped while no link is up.
    virtual void send(const osc::OSCMessage& message) = 0;
};

// The client on the socket layer: connects, writes and reads on its own serial queue, so a
// console that is slow or silent never holds up the main queue or the engine, and one that
// sends without pause is held back by TCP rather than queued without limit.
class ConsoleTcpClient final : public ConsoleClient {
public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds kConnectTimeout{5000};
    // A console that takes no bytes for this long has stopped listening.
    static constexpr Milliseconds kWriteTimeout{3000};
    // A run of undecodable packets this long means the peer is not speaking OSC.
    static constexpr int kUndecodableLimit = 16;
    // Replies gathered for the main queue at most before the link stops reading: what the
    // main queue works through in one turn.
    static constexpr std::size_t kMaxBatchMessages = 256;
    static constexpr std::size_t kMaxBatchBytes = 64 * 1024;

    ConsoleTcpClient(std::shared_ptr<dispatch::Queue> linkQueue, dispatch::Queue& main);
    ~ConsoleTcpClient() override;
    ConsoleTcpClient(const ConsoleTcpClient&) = delete;
    ConsoleTcpClient& operator=(const ConsoleTcpClient&) = delete;

    void setEvents(std::weak_ptr<ConsoleClientEvents> events) override;
    void connect(const std::string& host, std::uint16_t port, OSCStreamFraming framing) override;
    void disconnect() override;
    void send(const osc::OSCMessage& message) override;

private:
    struct State;
    std::shared_ptr<dispatch::Queue> link_;  // outlives the state, whose socket reports to it
    std::shared_ptr<State> state_;
};

}  // namespace pelomar
