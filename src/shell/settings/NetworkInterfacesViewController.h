#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/net/NetworkInterfaces.h"
#include "shell/settings/HostInterfaces.h"

namespace pelomar::dispatch {
class Queue;
}

namespace pelomar {

class NetworkInterfacesViewControllerDelegate {
public:
    virtual ~NetworkInterfacesViewControllerDelegate() = default;
    // `host` none stands for "Default"; `row` is the row of the device-interface list that
    // opened the host list. Main thread.
    virtual void networkInterfaceSelected(const std::optional<HostInterface>& host, std::size_t row) = 0;
};

// What the host interface list asks of its popup.
class NetworkInterfacesView {
public:
    virtual ~NetworkInterfacesView() = default;
    virtual void reloadRows() = 0;
    virtual void selectRow(std::size_t row) = 0;  // alone
    virtual void dismiss() = 0;
};

// The host interface list: "Default", then the host's interfaces that a device interface
// may stand for, with their addresses. One per opening of the popup; made shared, since the
// lister's answer comes back to it only while it is still there. Main thread, but for the
// lister, which runs on the hosts queue.
class NetworkInterfacesViewController final : public std::enable_shared_from_this<NetworkInterfacesViewController> {
public:
    enum class Column { name, version, address, mask, broadcast, multicast };

    struct Services {
        dispatch::Queue& main;
        dispatch::Queue& hostQueue;  // a worker queue; the lister may take its time
        std::function<std::vector<net::NetworkInterface>()> listHostInterfaces;
    };

    explicit NetworkInterfacesViewController(Services services) : services_(std::move(services)) {}

    void setDelegate(std::weak_ptr<NetworkInterfacesViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setCurrentInterface(std::optional<std::string> name) { currentInterface_ = std::move(name); }
    const std::optional<std::string>& currentInterface() const { return currentInterface_; }
    void setPresentingRow(std::size_t row) { presentingRow_ = row; }
    std::size_t presentingRow() const { return presentingRow_; }
    // Not owned; the popup clears it when it goes.
    void setView(NetworkInterfacesView* view) { view_ = view; }
    const std::vector<HostInterface>& interfaces() const { return interfaces_; }

    // Shows "Default" alone, then starts a refresh.
    void viewDidLoad();
    // Lists the host's interfaces again; the rows and the selection follow on the main queue.
    void refreshInterfaces();

    std::size_t rowCount() const { return interfaces_.size() + 1; }
    // The text of a cell; none where the row has no cell (row 0 has only its name) and in
    // the multicast column, which holds a check box.
    std::optional<std::string> text(std::size_t row, Column column) const;
    // The multicast check box of a row; none for row 0.
    std::optional<bool> multicast(std::size_t row) const;

    // A click on a row: reports it and dismisses the popup. None (a click below the rows)
    // changes nothing and keeps the popup open.
    void selectInterface(std::optional<std::size_t> clickedRow);

private:
    void takeInterfaces(std::vector<HostInterface> interfaces);

    Services services_;
    std::weak_ptr<NetworkInterfacesViewControllerDelegate> delegate_;
    std::optional<std::string> currentInterface_;
    std::size_t presentingRow_ = 0;
    std::vector<HostInterface> interfaces_;
    NetworkInterfacesView* view_ = nullptr;
};

}  // namespace pelomar
