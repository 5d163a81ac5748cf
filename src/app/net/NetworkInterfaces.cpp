/*
 * Reads the system's interface list and folds its entries into one record per interface name, with
 * addresses turned into numeric text. Each call takes a fresh snapshot, and findNetworkInterface
 * searches one of its own, so nothing is cached and a result does not follow later changes. Inside
 * the helpers an empty text stands for an address that is absent or of another family.
 */
#include "app/net/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace pelomar::net {

namespace {

// The buffer is sized for the longest IPv6 text, so it fits both families.
std::string addressText(int family, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, address, text, sizeof text) == nullptr) return {};
    return text;
}

std::string ipv4Text(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) return {};
    // Copied rather than cast, so the read does not depend on the alignment or real type behind
    // the sockaddr pointer.
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, address, sizeof ipv4);
    return addressText(AF_INET, &ipv4.sin_addr);
}

}  // namespace

std::vector<NetworkInterface> listNetworkInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<NetworkInterface> interfaces;
    // getifaddrs gives one entry per address (and one per link), so entries are merged by name.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        std::string_view name = entry->ifa_name;
        auto it = std::find_if(interfaces.begin(), interfaces.end(),
                               [name](const NetworkInterface& i) { return i.name == name; });
        if (it == interfaces.end()) {
            NetworkInterface added;
            added.name = std::string(name);
            // Zero if the interface has vanished since the list was read.
            added.index = if_nametoindex(entry->ifa_name);
            interfaces.push_back(std::move(added));
            // push_back may have moved the records, so the iterator is taken again.
            it = interfaces.end() - 1;
        }
        it->isUp = it->isUp || (entry->ifa_flags & IFF_UP) != 0;
        it->isRunning = it->isRunning || (entry->ifa_flags & IFF_RUNNING) != 0;
        it->isLoopback = it->isLoopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
        it->supportsMulticast = it->supportsMulticast || (entry->ifa_flags & IFF_MULTICAST) != 0;
        // An entry without an address has still added its interface and flags above.
        if (entry->ifa_addr == nullptr) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            std::string text = ipv4Text(entry->ifa_addr);
            if (text.empty()) continue;
            it->ipv4Addresses.push_back(std::move(text));
            // Pushed even when empty, as is the broadcast text below, so the three IPv4 lists keep
            // equal length and matching positions.
            it->ipv4Netmasks.push_back(ipv4Text(entry->ifa_netmask));
            // Linux shares the field between the broadcast and the point-to-point peer.
            it->ipv4BroadcastAddresses.push_back((entry->ifa_flags & IFF_BROADCAST) ? ipv4Text(entry->ifa_broadaddr)
                                                                                      : std::string());
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            sockaddr_in6 address{};
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            std::string text = addressText(AF_INET6, &address.sin6_addr);
            if (!text.empty()) it->ipv6Addresses.push_back(std::move(text));
        }
    }
    // Everything kept was copied into strings by now; the names viewed in the loop point into this
    // list.
    freeifaddrs(list);
    return interfaces;
}

std::optional<NetworkInterface> findNetworkInterface(std::string_view name) {
    for (NetworkInterface& i : listNetworkInterfaces()) {
        if (i.name == name) return std::move(i);
    }
    return std::nullopt;
}

}  // namespace pelomar::net
