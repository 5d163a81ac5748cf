#include "engine/InterfaceCheck.h"

#include <algorithm>

#include "app/General/NetworkLine.h"
#include "app/net/NetworkInterfaces.h"

namespace pelomar {

void reportMissingInterfaces(std::string_view user, const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (name.empty() || std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
        if (!net::findNetworkInterface(name)) missing.push_back(name);
    }
    for (const std::string& name : missing) {
        networkLine("[Error] " + std::string(user) + ": there is no interface " + name +
                    " on this machine; the default route's interface is used");
    }
}

}  // namespace pelomar
