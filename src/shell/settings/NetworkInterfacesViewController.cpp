/*
 * Fills the popup's list of host interfaces and reports the row that is clicked. A refresh runs
 * the lister on the host queue, filters its records there and hands them to the main queue, where
 * takeInterfaces replaces the rows and restores the selection. Row 0 is "Default" and has no
 * record, so row n shows interfaces_[n - 1] throughout.
 */
#include "shell/settings/NetworkInterfacesViewController.h"

#include "app/dispatch/Queue.h"

namespace pelomar {

void NetworkInterfacesViewController::viewDidLoad() {
    if (view_) view_->reloadRows();
    refreshInterfaces();
}

void NetworkInterfacesViewController::refreshInterfaces() {
    // Both hops hold the list weakly: a popup closed meanwhile drops the answer.
    std::weak_ptr<NetworkInterfacesViewController> weak = weak_from_this();
    auto list = services_.listHostInterfaces;
    dispatch::Queue& main = services_.main;
    // The block captures no `this`: the lister is copied into it and the main queue is held by
    // reference, so that queue must outlive the block. The expiry test only saves a needless
    // listing; the lock on the main queue decides whether the answer is used.
    services_.hostQueue.async([weak, list, &main] {
        if (weak.expired() || !list) return;
        std::vector<HostInterface> records = bindableHostInterfaceRecords(list());
        main.async([weak, records = std::move(records)]() mutable {
            if (auto self = weak.lock()) self->takeInterfaces(std::move(records));
        });
    });
}

void NetworkInterfacesViewController::takeInterfaces(std::vector<HostInterface> interfaces) {
    interfaces_ = std::move(interfaces);
    std::size_t selected = 0;
    if (currentInterface_) {
        for (std::size_t at = 0; at < interfaces_.size(); ++at) {
            // A match at index 2 selects row 3. A name that is no longer listed leaves row 0
            // selected.
            if (interfaces_[at].name == *currentInterface_) {
                selected = at + 1;
                break;
            }
        }
    }
    if (view_) {
        view_->reloadRows();
        view_->selectRow(selected);
    }
}

std::optional<std::string> NetworkInterfacesViewController::text(std::size_t row, Column column) const {
    if (row == 0) return column == Column::name ? std::optional<std::string>("Default") : std::nullopt;
    if (row > interfaces_.size()) return std::nullopt;
    const HostInterface& host = interfaces_[row - 1];
    switch (column) {
    case Column::name: return host.name;
    case Column::version: return std::string(familyTitle(host.family));
    case Column::address: return host.address.value_or("");
    case Column::mask: return host.netmask.value_or("");
    case Column::broadcast: return host.broadcastAddress.value_or("");
    case Column::multicast: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> NetworkInterfacesViewController::multicast(std::size_t row) const {
    if (row == 0 || row > interfaces_.size()) return std::nullopt;
    return interfaces_[row - 1].multicast;
}

void NetworkInterfacesViewController::selectInterface(std::optional<std::size_t> clickedRow) {
    if (!clickedRow || *clickedRow >= rowCount()) return;
    if (auto delegate = delegate_.lock()) {
        std::optional<HostInterface> host;
        // Row 0 leaves `host` empty, which the delegate reads as "Default".
        if (*clickedRow > 0) host = interfaces_[*clickedRow - 1];
        delegate->networkInterfaceSelected(host, presentingRow_);
    }
    if (view_) view_->dismiss();
}

}  // namespace pelomar
