#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "app/net/MulticastMemberships.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/OTPIPMode.h"

namespace pelomar::dispatch {
class Queue;
}
namespace pelomar::net {
class UdpSocket;
}

namespace pelomar::otp {

enum class ComponentSocketType { unicast, multicastv4, multicastv6 };

// "unicast", "multicast V4", "multicast V6".
std::string_view rawValue(ComponentSocketType type);
// Only the exact raw value gives a type.
std::optional<ComponentSocketType> componentSocketTypeFromRawValue(std::string_view text);
// The raw value with each word capitalised: "Unicast", "Multicast V4".
std::string socketTypeName(ComponentSocketType type);

struct ComponentSocketError {
    enum class Kind {
        couldNotJoin,
        couldNotLeave,
        couldNotBind,
        couldNotAssignMulticastInterface,
        couldNotReceive,
        couldNotEnablePortReuse,
    };
    Kind kind;
    std::string multicastGroup{};  // couldNotJoin, couldNotLeave
    std::string message{};         // couldNotBind, couldNotAssignMulticastInterface, couldNotReceive

    std::string logDescription() const;
    friend bool operator==(const ComponentSocketError&, const ComponentSocketError&) = default;
};

// Called on the queue the socket was made with.
class ComponentSocketDelegate {
public:
    virtual ~ComponentSocketDelegate() = default;
    virtual void receivedMessage(ByteView data, const std::string& sourceHost, std::uint16_t sourcePort,
                                 bool isIPv6) = 0;
    virtual void socketDebugLog(const std::string& text) = 0;
    // False while nobody reads the per-datagram lines, so the socket does not build them.
    virtual bool wantsSocketDebugLog() const { return true; }
    // True when receivedMessage waits on no other queue: the datagrams are then handled on
    // the thread that read them whenever the delegate queue is idle, as a task of it.
    virtual bool handlesDatagramsWithoutWaiting() const { return false; }
};

// One UDP socket of a component, as the component uses it: the unicast socket sends every
// datagram and receives replies, the multicast sockets only receive. ComponentSocket is the
// real one; tests hand in a fake.
class ComponentSocketOps {
public:
    virtual ~ComponentSocketOps() = default;

    virtual ComponentSocketType socketType() const = 0;
    // Held weakly; set before listening.
    virtual void setDelegate(std::weak_ptr<ComponentSocketDelegate> delegate) = 0;
    virtual Status<ComponentSocketError> enablePortReuse() = 0;
    // Binds, sets the sending interface (unicast), receives and joins the groups in order;
    // nothing is undone when a step fails.
    virtual Status<ComponentSocketError> startListening(std::span<const std::string> multicastGroups) = 0;
    // Fire and forget: the outcome reaches the delegate as a debug text only.
    virtual void send(ByteView bytes, const std::string& host, std::uint16_t port) = 0;
    struct Datagram {
        ByteView bytes;
        const std::string* host;
        std::uint16_t port;
    };
    // A tick's datagrams, in order: by default one send each.
    virtual void sendBatch(std::span<const Datagram> datagrams) {
        for (const Datagram& datagram : datagrams) send(datagram.bytes, *datagram.host, datagram.port);
    }
    virtual bool joinMulticastGroup(const std::string& group) = 0;
    virtual bool leaveMulticastGroup(const std::string& group) = 0;
    virtual void close() = 0;
};

struct ComponentSocketSettings {
    Uuid cid;
    ComponentSocketType socketType = ComponentSocketType::unicast;
    std::uint16_t port = 0;
    std::string interface;                   // an interface name, e.g. "lo"
    OTPIPMode ipMode = OTPIPMode::ipv4Only;  // the families a unicast socket sends on
};

// Makes the socket; its callbacks arrive on `delegateQueue`.
using ComponentSocketFactory =
    std::function<std::unique_ptr<ComponentSocketOps>(const ComponentSocketSettings& settings,
                                                      dispatch::Queue& delegateQueue)>;

// Over our UDP sockets: a multicast socket holds sockets of its family, a unicast socket one
// per family of its IP mode, and a send picks the one of the host's family. A closed socket
// is opened afresh by the next start. A multicast socket spreads its groups over as many
// sockets of its family as the memberships per socket call for (net::MulticastMemberships).
class ComponentSocket final : public ComponentSocketOps {
public:
    ComponentSocket(ComponentSocketSettings settings, dispatch::Queue& delegateQueue);
    ~ComponentSocket() override;
    ComponentSocket(const ComponentSocket&) = delete;
    ComponentSocket& operator=(const ComponentSocket&) = delete;

    ComponentSocketType socketType() const override { return settings_.socketType; }
    void setDelegate(std::weak_ptr<ComponentSocketDelegate> delegate) override;
    Status<ComponentSocketError> enablePortReuse() override;
    Status<ComponentSocketError> startListening(std::span<const std::string> multicastGroups) override;
    void send(ByteView bytes, const std::string& host, std::uint16_t port) override;
    // With sendmmsg per IP family; the lines are those of one send each.
    void sendBatch(std::span<const Datagram> datagrams) override;
    bool joinMulticastGroup(const std::string& group) override;
    bool leaveMulticastGroup(const std::string& group) override;
    void close() override;

    // The port actually bound (the one the system chose for port 0); 0 when not bound.
    std::uint16_t localPort() const;
    // How many sockets of the family the multicast memberships take now.
    std::size_t multicastSocketCount() const;

private:
    // Shared with the receive handlers, which may outlive a socket being destroyed.
    struct DelegateSlot;

    void debugLog(const std::string& text) const;
    bool debugLogging() const;
    // The line of one datagram handed to the kernel; `error` when it was refused.
    void logSent(const std::optional<std::string>& error) const;
    void openSockets();
    net::UdpSocket* socketForAddress(std::string_view address) const;
    std::string failureMessage(std::string_view what) const;
    bool startReceiving(net::UdpSocket& socket, bool isIPv6);
    // Called with `mutex_` held.
    net::UdpSocket* openMembershipSocket();
    Status<net::SocketError> joinOnInterface(net::MulticastSocketOps& socket, const std::string& group) const;

    ComponentSocketSettings settings_;
    dispatch::Queue& delegateQueue_;
    std::shared_ptr<DelegateSlot> delegate_;
    mutable std::mutex mutex_;
    std::unique_ptr<net::UdpSocket> v4_;
    std::unique_ptr<net::UdpSocket> v6_;
    // Multicast only: the sockets opened beyond the first, and where each group is joined.
    std::vector<std::unique_ptr<net::UdpSocket>> extra_;
    net::MulticastMemberships memberships_;
};

std::unique_ptr<ComponentSocketOps> makeComponentSocket(const ComponentSocketSettings& settings,
                                                        dispatch::Queue& delegateQueue);

}  // namespace pelomar::otp
