#pragma once

#include <cstdint>
#include <string_view>

#include "app/net/UdpSocket.h"

namespace pelomar::net {

// A socket interface built on MulticastSocketOps whose binding and group ops go to a real
// UdpSocket; the interface's own calls are the deriving class's.
template <typename Interface>
class UdpSocketOps : public Interface {
public:
    Status<SocketError> enablePortReuse() override { return socket_.enablePortReuse(); }
    Status<SocketError> bindToPortOnInterface(std::uint16_t port, std::string_view interfaceName) override {
        return socket_.bindToPortOnInterface(port, interfaceName);
    }
    Status<SocketError> bindToPortOnAllInterfaces(std::uint16_t port) override {
        return socket_.bindToPortOnAllInterfaces(port);
    }
    Status<SocketError> joinGroupOnInterface(std::string_view group, std::string_view interfaceName) override {
        return socket_.joinGroupOnInterface(group, interfaceName);
    }
    Status<SocketError> joinGroupOnDefaultInterface(std::string_view group) override {
        return socket_.joinGroupOnDefaultInterface(group);
    }
    Status<SocketError> leaveGroup(std::string_view group) override { return socket_.leaveGroup(group); }

protected:
    UdpSocket socket_;
};

}  // namespace pelomar::net
