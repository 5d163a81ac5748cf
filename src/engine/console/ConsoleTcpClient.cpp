#include "engine/console/ConsoleClient.h"

#include <mutex>

#include "app/dispatch/Queue.h"
#include "app/net/TcpClient.h"
#include "engine/console/OSCStreamCodec.h"

namespace pelomar {

struct ConsoleTcpClient::State : std::enable_shared_from_this<ConsoleTcpClient::State> {
    // Replies decoded on the link queue and not yet handed to the main queue, which takes all of
    // them in one task.
    struct Batch {
        std::mutex mutex;  // the fields below: the link adds, the main queue takes
        std::vector<osc::OSCMessage> messages;
        std::size_t bytes = 0;
        bool taken = false;
    };

    State(dispatch::Queue& linkQueue, dispatch::Queue& mainQueue) : link(linkQueue), main(mainQueue) {}

    dispatch::Queue& link;
    dispatch::Queue& main;

    std::mutex mutex;  // guards `events` (set from any thread, read when posting)
    std::weak_ptr<ConsoleClientEvents> events;

    // On the link queue.
    net::TcpClient tcp;
    OSCStreamDecoder decoder{OSCStreamFraming::SLIP};
    bool up = false;
    int undecodable = 0;
    std::shared_ptr<Batch> batch;  // the one the main queue has not taken yet, if any
    bool holding = false;          // reading waits for the main queue to take the batch

    template <typename Call>
    void post(Call call) {
        std::weak_ptr<ConsoleClientEvents> target;
        {
            std::lock_guard lock(mutex);
            target = events;
        }
        main.async([target, call = std::move(call)] {
            if (auto alive = target.lock()) call(*alive);
        });
    }

    void open(const std::string& host, std::uint16_t port, OSCStreamFraming framing) {
        if (up) return;
        decoder.reset(framing);
        undecodable = 0;
        if (auto connected = tcp.connect(host, port, kConnectTimeout); !connected.ok()) {
            post([error = connected.error().errorDescription()](ConsoleClientEvents& e) { e.handleConnectFailed(error); });
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        auto receiving = tcp.startReceiving(
            link,
            [weak](std::span<const std::uint8_t> bytes) {
                if (auto self = weak.lock()) self->received(bytes);
            },
            [weak](const net::TcpError& cause) {
                if (auto self = weak.lock()) self->end(cause.errorDescription());
            });
        if (!receiving.ok()) {
            tcp.close();
            post([error = receiving.error().errorDescription()](ConsoleClientEvents& e) { e.handleConnectFailed(error); });
            return;
        }
        up = true;
        post([](ConsoleClientEvents& e) { e.handleConnected(); });
    }

    void received(std::span<const std::uint8_t> bytes) {
        if (!up) return;
        std::vector<osc::OSCMessage> messages;
        std::size_t size = 0;
        auto framed = decoder.feed(bytes, [this, &messages, &size](std::span<const std::uint8_t> packet) {
            auto decoded = osc::decodeOSCPacket(packet);
            if (!decoded.ok()) {
                ++undecodable;
                return;
            }
            undecodable = 0;
            // The console answers in plain messages; a bundle is not acted on.
            if (packet.front() == '#') return;
            size += packet.size();
            for (osc::OSCMessage& message : *decoded) messages.push_back(std::move(message));
        });
        if (!messages.empty()) hand(std::move(messages), size);
        if (!framed.ok()) {
            end(framed.error().errorDescription());
        } else if (undecodable >= kUndecodableLimit) {
            end("The console sends packets that are not OSC.");
        }
    }

    // Replies join the batch the main queue has yet to take, or start one with one task on
    // the main queue; so a console that answers faster than the main queue works costs it
    // one task per turn, and past the bound the link reads no more until the batch is taken.
    void hand(std::vector<osc::OSCMessage> messages, std::size_t size) {
        bool full = false;
        if (batch) {
            std::lock_guard lock(batch->mutex);
            if (!batch->taken) {
                batch->messages.insert(batch->messages.end(), std::make_move_iterator(messages.begin()),
                                       std::make_move_iterator(messages.end()));
                batch->bytes += size;
                messages.clear();
                full = batch->messages.size() >= kMaxBatchMessages || batch->bytes >= kMaxBatchBytes;
            }
        }
        if (!messages.empty()) {
            batch = std::make_shared<Batch>();
            batch->messages = std::move(messages);
            batch->bytes = size;
            full = batch->messages.size() >= kMaxBatchMessages || batch->bytes >= kMaxBatchBytes;
            post([taken = batch, weak = weak_from_this()](ConsoleClientEvents& e) {
                std::vector<osc::OSCMessage> replies;
                {
                    std::lock_guard lock(taken->mutex);
                    taken->taken = true;
                    replies.swap(taken->messages);
                }
                if (auto self = weak.lock()) self->link.async([weak] {
                    if (auto state = weak.lock()) state->resume();
                });
                e.handleConsoleReplies(replies);
            });
        }
        if (full && !holding) {
            holding = true;
            tcp.holdReceiving(true);
        }
    }

    void resume() {
        if (!holding) return;
        holding = false;
        tcp.holdReceiving(false);
    }

    // Once per link: the main queue hears of its end exactly once, whoever ended it.
    void end(const std::string& cause) {
        if (!up) return;
        up = false;
        tcp.close();
        // Replies of a later link go in a batch of their own, after this end.
        batch.reset();
        holding = false;
        post([cause](ConsoleClientEvents& e) { e.handleDisconnected(cause); });
    }

    void write(const std::vector<std::uint8_t>& packet) {
        if (!up) return;
        if (auto written = tcp.write(frameOSCPacket(packet, decoder.framing()), kWriteTimeout); !written.ok())
            end(written.error().errorDescription());
    }
};

ConsoleTcpClient::ConsoleTcpClient(std::shared_ptr<dispatch::Queue> linkQueue, dispatch::Queue& main)
    : link_(std::move(linkQueue)), state_(std::make_shared<State>(*link_, main)) {}

ConsoleTcpClient::~ConsoleTcpClient() {
    // The socket closes on its own queue, before the queue goes.
    dispatch::runOrSync(*link_, [this] {
        state_->up = false;
        state_->tcp.close();
    });
    state_.reset();
}

void ConsoleTcpClient::setEvents(std::weak_ptr<ConsoleClientEvents> events) {
    std::lock_guard lock(state_->mutex);
    state_->events = std::move(events);
}

void ConsoleTcpClient::connect(const std::string& host, std::uint16_t port, OSCStreamFraming framing) {
    link_->async([weak = std::weak_ptr<State>(state_), host, port, framing] {
        if (auto state = weak.lock()) state->open(host, port, framing);
    });
}

void ConsoleTcpClient::disconnect() {
    link_->async([weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock()) state->end({});
    });
}

void ConsoleTcpClient::send(const osc::OSCMessage& message) {
    auto encoded = osc::encodeOSCMessage(message);
    if (!encoded.ok()) return;  // the link's own texts never hold a NUL
    link_->async([weak = std::weak_ptr<State>(state_), packet = std::move(*encoded)] {
        if (auto state = weak.lock()) state->write(packet);
    });
}

}  // namespace pelomar
