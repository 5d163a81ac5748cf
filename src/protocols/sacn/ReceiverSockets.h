#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/base/Result.h"
#include "protocols/sacn/ComponentSocketDelegate.h"
#include "protocols/sacn/DatagramReceiver.h"
#include "protocols/sacn/IPMode.h"

namespace pelomar::sacn {

// A receiver's sockets by interface name; "" is the single socket on the default interface.
using ReceiverSockets = std::map<std::string, std::unique_ptr<DatagramReceiver>>;

// The interface a socket key stands for: absent for the default socket.
std::optional<std::string> interfaceNameOfSocket(const std::string& key);

// The named interfaces in use; empty while the default socket is.
std::set<std::string> interfaceNamesOf(const ReceiverSockets& sockets);

// Enables port reuse, starts the socket on its interface and joins the group of each IP
// version the mode uses. A failed join stops the socket again.
Status<sACNComponentSocketError> listenOnGroups(DatagramReceiver& socket,
                                                const std::optional<std::string>& interfaceName, sACNIPMode ipMode,
                                                const std::string& ipv4Group, const std::string& ipv6Group);

}  // namespace pelomar::sacn
