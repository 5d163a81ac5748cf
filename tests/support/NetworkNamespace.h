#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace pelomar::test {

// Multicast stays inside a private network namespace whose only route to 224.0.0.0/4 is
// the loopback interface; elsewhere the multicast tests skip, so nothing is sent on a real
// network.
inline bool hasLoopbackMulticastRoute() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCount, use, metric, mask;
        fields >> iface >> destination >> gateway >> flags >> refCount >> use >> metric >> mask;
        if (iface == "lo" && destination == "000000E0" && mask == "000000F0") return true;
    }
    return false;
}

inline constexpr const char* kNeedsLoopbackMulticast =
    "needs a network namespace with 224.0.0.0/4 routed to lo "
    "(unshare -n; ip link set lo up; ip route add 224.0.0.0/4 dev lo)";

// Whether loopback has joined the group, by `ip maddr show dev lo`.
inline bool loopbackJoined(const std::string& group) {
    FILE* out = ::popen("ip maddr show dev lo", "r");
    if (!out) return false;
    bool joined = false;
    char buffer[512];
    // Lines such as "\tinet  239.255.0.7".
    while (std::fgets(buffer, sizeof buffer, out)) {
        std::istringstream words(buffer);
        std::string family, address;
        words >> family >> address;
        joined = joined || (family == "inet" && address == group);
    }
    ::pclose(out);
    return joined;
}

// Two private network namespaces joined by a veth pair, for traffic that arrives from
// outside the host: side 0 has 198.18.0.1/24, side 1 198.18.0.2/24, each with 224.0.0.0/4
// routed to its end of the pair. The calling thread moves between them with `enter`; a
// socket stays in the namespace it was made in, so each component is made, started and
// driven while its side is entered. The namespaces have no names anywhere: they vanish
// with the last socket and descriptor in them, whatever way the test ends.
class VethNamespaces {
public:
    // Empty when this process may not make namespaces (not root, no iproute2); `why` says.
    static std::unique_ptr<VethNamespaces> make(std::string& why) {
        auto pair = std::unique_ptr<VethNamespaces>(new VethNamespaces);
        pair->origin_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (pair->origin_ < 0) {
            why = "cannot open this thread's network namespace";
            return nullptr;
        }
        for (int& side : pair->sides_) {
            if (::setns(pair->origin_, CLONE_NEWNET) != 0 || ::unshare(CLONE_NEWNET) != 0) {
                why = "cannot make a network namespace (needs root)";
                return nullptr;
            }
            side = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        }
        const std::string pid = std::to_string(::getpid());
        const std::string peer = "/proc/" + pid + "/fd/" + std::to_string(pair->sides_[1]);
        pair->enter(0);
        if (!run("ip link add " + pair->interfaceName(0) + " type veth peer name " + pair->interfaceName(1) +
                 " netns " + peer)) {
            why = "cannot make a veth pair (iproute2)";
            return nullptr;
        }
        for (int side = 0; side < 2; ++side) {
            pair->enter(side);
            const std::string name = pair->interfaceName(side);
            if (!run("ip link set lo up") || !run("ip addr add " + pair->address(side) + "/24 dev " + name) ||
                !run("ip link set " + name + " up") || !run("ip route add 224.0.0.0/4 dev " + name)) {
                why = "cannot set up " + name;
                return nullptr;
            }
        }
        pair->leave();
        return pair;
    }

    ~VethNamespaces() {
        leave();
        for (int fd : {origin_, sides_[0], sides_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
    VethNamespaces(const VethNamespaces&) = delete;
    VethNamespaces& operator=(const VethNamespaces&) = delete;

    void enter(int side) { (void)::setns(sides_[side], CLONE_NEWNET); }
    void leave() {
        if (origin_ >= 0) (void)::setns(origin_, CLONE_NEWNET);
    }
    // Unique per process, within the 15 characters Linux allows.
    std::string interfaceName(int side) const {
        return "pv" + std::to_string(::getpid() % 1000000) + (side == 0 ? "a" : "b");
    }
    std::string address(int side) const { return side == 0 ? "198.18.0.1" : "198.18.0.2"; }
    // A further address on that side's end of the pair, as a second interface or host has.
    bool addAddress(int side, const std::string& address) {
        enter(side);
        return run("ip addr add " + address + "/24 dev " + interfaceName(side));
    }

private:
    VethNamespaces() = default;
    // The child inherits the calling thread's namespace.
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    int origin_ = -1;
    std::array<int, 2> sides_{-1, -1};
};

// The descriptor of the IPv4 socket bound to `port`, or -1: for a test that must turn on a
// socket option the product never sets.
inline int descriptorBoundTo(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

}  // namespace pelomar::test
