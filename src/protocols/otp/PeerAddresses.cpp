/*
 * Keeps lists of a peer's addresses sorted and free of duplicates: one function returns a new list
 * with the host merged in, the other finds a host by exact string comparison.
 */
#include "protocols/otp/PeerAddresses.h"

#include <algorithm>

namespace pelomar::otp {

std::vector<std::string> addressesWith(const std::vector<std::string>& addresses, const std::string& host) {
    std::vector<std::string> result = addresses;
    result.push_back(host);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

bool containsAddress(const std::vector<std::string>& addresses, const std::string& host) {
    return std::find(addresses.begin(), addresses.end(), host) != addresses.end();
}

}  // namespace pelomar::otp
