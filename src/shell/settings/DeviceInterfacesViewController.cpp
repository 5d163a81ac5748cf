/*
 * Presents the device's interface entries as table rows and writes edits back into them. The texts
 * and edits go through entry(), which takes the list afresh and shares ownership of the entry
 * found, so a setter changes the device's own object. Choosing a host interface takes two steps:
 * changeInterface() prepares the host list for a row, and its answer arrives later in
 * networkInterfaceSelected().
 */
#include "shell/settings/DeviceInterfacesViewController.h"

#include "app/General/Log.h"
#include "model/Device.h"
#include "shell/settings/SettingsEngine.h"

namespace pelomar {

std::shared_ptr<DeviceInterface> DeviceInterfacesViewController::entry(std::size_t row) const {
    // A copy of the list taken on the device's queue; it holds the device's own entries.
    const auto entries = services_.device.interfaces();
    // With three entries, rows 0 and 1 give entries 1 and 2, and row 2 gives null. Adding to the
    // row instead of subtracting from the size keeps an empty list from wrapping round.
    if (row + 1 >= entries.size()) return nullptr;
    return entries[row + 1];
}

std::size_t DeviceInterfacesViewController::rowCount() const {
    const std::size_t entries = services_.device.interfaces().size();
    // The size is unsigned, so 0 - 1 would become a huge row count.
    return entries == 0 ? 0 : entries - 1;
}

std::string DeviceInterfacesViewController::identifierText(std::size_t row) const {
    const auto found = entry(row);
    return found ? std::to_string(found->identifier()) : std::string();
}

std::string DeviceInterfacesViewController::name(std::size_t row) const {
    const auto found = entry(row);
    return found ? found->name() : std::string();
}

std::string DeviceInterfacesViewController::interfaceTitle(std::size_t row) const {
    const auto found = entry(row);
    const std::string host = found ? found->interface() : std::string();
    return host.empty() ? "Default" : host;
}

std::shared_ptr<NetworkInterfacesViewController> DeviceInterfacesViewController::changeInterface(std::optional<std::size_t> row) {
    userInfo("[Button] Interface");
    if (!row) return nullptr;
    const auto found = entry(*row);
    if (!found) return nullptr;
    auto hosts = std::make_shared<NetworkInterfacesViewController>(services_.hostList);
    hosts->setDelegate(weak_from_this());
    hosts->setCurrentInterface(found->interface());
    hosts->setPresentingRow(*row);
    selectedRows_ = {*row};
    if (view_) view_->selectRows(selectedRows_);
    return hosts;
}

bool DeviceInterfacesViewController::commitName(std::size_t row, std::string text) {
    const auto found = entry(row);
    if (!found) return false;
    found->setName(std::move(text));
    found->nameDescription();
    if (delegate_) delegate_->deviceInterfaceNamesChanged();
    if (services_.saveDevice) services_.saveDevice();
    return true;
}

void DeviceInterfacesViewController::networkInterfaceSelected(const std::optional<HostInterface>& host, std::size_t row) {
    // The popup may answer for an entry that a reloaded device file no longer has.
    const auto found = entry(row);
    if (!found) return;
    // No host is stored as an empty name, which interfaceTitle() shows as "Default".
    found->setInterface(host ? host->name : std::string());
    found->interfaceDescription();
    if (view_) {
        view_->reloadRows();
        view_->selectRows(selectedRows_);
    }
    if (delegate_) {
        if (SettingsEngine* engine = delegate_->delegate()) {
            // Looked up again after the view has reloaded, so the engine is told only of an entry
            // that is still there.
            if (const auto again = entry(row)) engine->applyInterfaceChange(again->identifier());
        }
    }
    if (services_.saveDevice) services_.saveDevice();
}

}  // namespace pelomar
