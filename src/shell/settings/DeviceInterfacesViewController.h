#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings/NetworkInterfacesViewController.h"

namespace pelomar {

class Device;
class DeviceInterface;
class SettingsEngine;

// The system pane, which opens the device-interface list.
class DeviceInterfacesViewControllerDelegate {
public:
    virtual ~DeviceInterfacesViewControllerDelegate() = default;
    // An entry's name has changed: the backup-interface pop-up shows the names.
    virtual void deviceInterfaceNamesChanged() = 0;
    // The pane's own delegate, the engine; none leaves the engine untold.
    virtual SettingsEngine* delegate() = 0;
};

// What the device-interface list asks of its table.
class DeviceInterfacesView {
public:
    virtual ~DeviceInterfacesView() = default;
    virtual void reloadRows() = 0;
    virtual void selectRows(const std::vector<std::size_t>& rows) = 0;  // replacing the selection
};

// The device-interface list: one row per entry of the device's interfaces from entry 1 on
// (entry 0, the host's default, is never shown), with the entry's identifier, its name and
// the host interface it stands for. Every edit writes the device's own entry, logs it,
// tells the system pane or the engine and rewrites "Device.dat". Made shared, since the host
// lists it opens hold it weakly. Main thread.
class DeviceInterfacesViewController final : public NetworkInterfacesViewControllerDelegate,
                                             public std::enable_shared_from_this<DeviceInterfacesViewController> {
public:
    enum class Column { identifier, name, interface };
    static constexpr const char* kInterfaceButton = "interface";  // the button's identifier

    struct Services {
        Device& device;
        std::function<void()> saveDevice;  // rewrites "Device.dat"; failures stay unreported
        NetworkInterfacesViewController::Services hostList;
    };

    explicit DeviceInterfacesViewController(Services services) : services_(std::move(services)) {}

    // Not owned; it outlives the list.
    void setDelegate(DeviceInterfacesViewControllerDelegate* delegate) { delegate_ = delegate; }
    DeviceInterfacesViewControllerDelegate* delegate() const { return delegate_; }
    void setView(DeviceInterfacesView* view) { view_ = view; }

    std::size_t rowCount() const;
    std::string identifierText(std::size_t row) const;
    std::string name(std::size_t row) const;
    // The title of the row's interface button: the host interface's name, or "Default".
    std::string interfaceTitle(std::size_t row) const;

    // The table tells the controller what the operator selected.
    void setSelectedRows(std::vector<std::size_t> rows) { selectedRows_ = std::move(rows); }
    const std::vector<std::size_t>& selectedRows() const { return selectedRows_; }

    // The row's interface button was clicked: "[Button] Interface", the row is selected
    // alone, and the host list to present for it comes back; none for a row that is not there.
    std::shared_ptr<NetworkInterfacesViewController> changeInterface(std::optional<std::size_t> row);
    // The name field of `row` is done: false (keep editing, nothing written) when the row
    // has no entry.
    bool commitName(std::size_t row, std::string text);
    void networkInterfaceSelected(const std::optional<HostInterface>& host, std::size_t row) override;

private:
    std::shared_ptr<DeviceInterface> entry(std::size_t row) const;

    Services services_;
    DeviceInterfacesViewControllerDelegate* delegate_ = nullptr;
    DeviceInterfacesView* view_ = nullptr;
    std::vector<std::size_t> selectedRows_;
};

}  // namespace pelomar
