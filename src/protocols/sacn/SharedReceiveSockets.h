#pragma once

#include <cstdint>
#include <memory>

#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/IPMode.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar::sacn {

class ComponentSocketDelegate;

// Receive sockets that share system sockets. Those made for one queue, port and IP mode
// (the receivers of a group, or of an engine, all on one queue) listen through a few
// system sockets per interface, each joined to several groups, instead of one system
// socket each: one read, one wake-up and one hand-over then serve the datagrams of
// several universes. Each datagram goes to the sockets that joined its universe's group,
// by the universe in the packet; one that is not a data packet goes to the socket that
// started first. A lone socket gets every datagram, as a socket of its own would.
//
// Each socket behaves as a ComponentSocket of type receive: operations on the delegate
// queue, destroyed there, reports to its delegate there, nothing once destroyed. It always
// shares its port (several system sockets bind it).
class SharedReceiveSockets {
public:
    // Groups a system socket takes, below the system's 20: sources sending all their
    // universes at once fill the default receive buffer of a socket that holds many.
    static constexpr std::size_t kGroupsPerSocket = 8;

    SharedReceiveSockets();
    ~SharedReceiveSockets();
    SharedReceiveSockets(const SharedReceiveSockets&) = delete;
    SharedReceiveSockets& operator=(const SharedReceiveSockets&) = delete;

    std::unique_ptr<DatagramReceiver> makeReceiveSocket(sACNIPMode ipMode, std::uint16_t port,
                                                        dispatch::Queue& delegateQueue,
                                                        ComponentSocketDelegate& delegate);

private:
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

}  // namespace pelomar::sacn
