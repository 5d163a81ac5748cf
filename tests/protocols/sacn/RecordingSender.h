#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "protocols/sacn/DatagramSender.h"

namespace pelomar::sacn::testing {

struct SentDatagram {
    std::string interfaceName;  // "" for the default socket
    std::string host;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> bytes;
};

// Transmit sockets that record what they are asked to do. Sends on a socket that is not
// listening are counted apart, since a real one would drop them.
class RecordingSenderFactory final : public DatagramSenderFactory {
public:
    class Socket final : public DatagramSender {
    public:
        Socket(RecordingSenderFactory& owner, dispatch::Queue& queue, ComponentSocketDelegate& delegate)
            : owner_(owner), queue_(queue), delegate_(delegate) {}
        ~Socket() override { std::erase(owner_.live_, this); }

        const Uuid& id() const override { return id_; }
        Status<sACNComponentSocketError> startListening(const std::optional<std::string>& interfaceName) override {
            if (owner_.startFailure) {
                if (auto error = owner_.startFailure(interfaceName)) return fail(*error);
            }
            interfaceName_ = interfaceName.value_or("");
            listening_ = true;
            ++starts_;
            return Ok{};
        }
        void send(std::span<const std::uint8_t> message, const std::string& host, std::uint16_t port) override {
            if (!listening_) {
                ++owner_.sendsWhileClosed;
                return;
            }
            owner_.sent.push_back({interfaceName_, host, port, {message.begin(), message.end()}});
        }
        void stopListening() override { listening_ = false; }

        bool isListening() const { return listening_; }
        int starts() const { return starts_; }
        const std::string& interfaceName() const { return interfaceName_; }
        // Reports a close to the owner as the library would, on the owner's queue.
        void closeWithError(std::optional<std::string> error) {
            queue_.async([this, error] { delegate_.socketDidClose(id_, error); });
        }
        void log(std::string text) {
            queue_.async([this, text] { delegate_.socketLog(id_, text); });
        }
        // Whether the owner reads the per-datagram lines, as a real socket asks it.
        bool ownerWantsLog() const { return delegate_.wantsSocketLog(); }

    private:
        RecordingSenderFactory& owner_;
        dispatch::Queue& queue_;
        ComponentSocketDelegate& delegate_;
        Uuid id_ = Uuid::generate();
        std::string interfaceName_;
        bool listening_ = false;
        int starts_ = 0;
    };

    std::unique_ptr<DatagramSender> makeTransmitSocket(sACNIPMode, dispatch::Queue& delegateQueue,
                                                       ComponentSocketDelegate& delegate) override {
        auto socket = std::make_unique<Socket>(*this, delegateQueue, delegate);
        live_.push_back(socket.get());
        ++made;
        return socket;
    }

    // The live socket last started on `interfaceName`, or none.
    Socket* socket(const std::string& interfaceName) const {
        for (Socket* s : live_) {
            if (s->starts() > 0 && s->interfaceName() == interfaceName) return s;
        }
        return nullptr;
    }
    bool isListening(const std::string& interfaceName) const {
        const Socket* s = socket(interfaceName);
        return s != nullptr && s->isListening();
    }
    int starts(const std::string& interfaceName) const {
        const Socket* s = socket(interfaceName);
        return s == nullptr ? 0 : s->starts();
    }
    std::size_t liveCount() const { return live_.size(); }

    // Everything sent since the last call.
    std::vector<SentDatagram> takeSent() { return std::exchange(sent, {}); }

    std::function<std::optional<sACNComponentSocketError>(const std::optional<std::string>&)> startFailure;
    std::vector<SentDatagram> sent;
    int sendsWhileClosed = 0;
    int made = 0;

private:
    std::vector<Socket*> live_;
};

}  // namespace pelomar::sacn::testing
