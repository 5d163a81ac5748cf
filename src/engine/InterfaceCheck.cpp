/*
 * Turns the interfaces a system has chosen on the device into host names and finds which of them
 * this machine lacks. One path writes a log line for such a name, the other answers yes or no for
 * a system's indicator. Both go through missingInterfaces, which asks for the interface anew at
 * each call, so nothing is kept here between calls.
 */
#include "engine/InterfaceCheck.h"

#include <algorithm>

#include "app/General/NetworkLine.h"
#include "app/net/NetworkInterfaces.h"
#include "engine/PacketReceivers.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/OutputSystem.h"

namespace pelomar {

namespace {

// A name is compared with those already found missing, so a repeated missing name is reported
// once. Where eth0 exists and eth9 does not, the list eth9, empty, eth9, eth0 gives just eth9.
std::vector<std::string> missingInterfaces(const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (name.empty() || std::find(missing.begin(), missing.end(), name) != missing.end()) continue;
        if (!net::findNetworkInterface(name)) missing.push_back(name);
    }
    return missing;
}

}  // namespace

std::vector<std::string> chosenInterfaceNames(const Device& device, const std::vector<std::int64_t>& identifiers) {
    std::vector<std::string> names;
    for (const auto& entry : device.interfaces()) {
        // An identifier that matches no device interface adds nothing, and one given twice does
        // not double the name, since the walk is over the device's entries.
        if (std::find(identifiers.begin(), identifiers.end(), entry->identifier()) != identifiers.end())
            names.push_back(entry->interface());
    }
    return names;
}

bool choosesInterfacesByName(InputSystemType type) {
    return isMulticastInputType(type) || type == InputSystemType::sAcn || type == InputSystemType::otp;
}

void reportMissingInterfaces(std::string_view user, const std::vector<std::string>& names) {
    for (const std::string& name : missingInterfaces(names)) {
        networkLine("[Error] " + std::string(user) + ": there is no interface " + name +
                    " on this machine; the default route's interface is used");
    }
}

bool picksMissingInterface(const Device& device, const InputSystem& system) {
    return system.enabled() && choosesInterfacesByName(system.type()) &&
           !missingInterfaces(chosenInterfaceNames(device, system.interfaceIdentifiers())).empty();
}

bool picksMissingInterface(const Device& device, const OutputSystem& system) {
    return system.enabled() && system.type() == OutputSystemType::sAcn &&
           !missingInterfaces(chosenInterfaceNames(device, system.interfaceIdentifiers())).empty();
}

}  // namespace pelomar
