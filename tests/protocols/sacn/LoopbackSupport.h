#pragma once

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace pelomar::sacn::testing {

// Multicast stays inside a private network namespace whose only route to 224.0.0.0/4 is
// the loopback interface; elsewhere the tests that need it skip, so nothing reaches a real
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

inline constexpr const char* kNeedsNamespace =
    "needs a network namespace with 224.0.0.0/4 routed to lo "
    "(unshare -n; ip link set lo up; ip route add 224.0.0.0/4 dev lo)";

// Waits for a condition set by another thread, with a deadline that fails the test
// instead of hanging it.
class Waiter {
public:
    template <typename F>
    void update(F&& change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, done);
    }
    std::mutex& mutex() { return mutex_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace pelomar::sacn::testing
