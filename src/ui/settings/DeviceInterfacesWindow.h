#pragma once

#include <memory>

#include <QFrame>
#include <QWidget>

#include "shell/settings/DeviceInterfacesViewController.h"

class QPushButton;
class QTableWidget;

namespace pelomar {

// The host interface list's popup at an interface button: "Default" and the host's
// interfaces with their addresses. A click on a row chooses it and closes the popup; it
// also closes on a click outside it.
class NetworkInterfacesPopup final : public QFrame, public NetworkInterfacesView {
public:
    NetworkInterfacesPopup(std::shared_ptr<NetworkInterfacesViewController> controller, QWidget* parent = nullptr);
    ~NetworkInterfacesPopup() override;

    QTableWidget* table() const { return table_; }
    QPushButton* refreshButton() const { return refresh_; }
    NetworkInterfacesViewController& controller() const { return *controller_; }

    void reloadRows() override;
    void selectRow(std::size_t row) override;
    void dismiss() override;

private:
    std::shared_ptr<NetworkInterfacesViewController> controller_;
    QTableWidget* table_;
    QPushButton* refresh_;
};

// The device-interface list: entries 1 on of the device's interfaces, each with its
// identifier, its editable name and the button of the host interface it stands for.
class DeviceInterfacesWindow final : public QWidget, public DeviceInterfacesView {
public:
    explicit DeviceInterfacesWindow(DeviceInterfacesViewController::Services services, QWidget* parent = nullptr);
    ~DeviceInterfacesWindow() override;

    // The system pane that opened the list; not owned.
    void setDelegate(DeviceInterfacesViewControllerDelegate* delegate) { controller_->setDelegate(delegate); }
    DeviceInterfacesViewController& controller() const { return *controller_; }
    QTableWidget* table() const { return table_; }

    // The interface button of `row`: opens the host list at the button's right-hand edge.
    NetworkInterfacesPopup* openHostList(int row);

    void reloadRows() override;
    void selectRows(const std::vector<std::size_t>& rows) override;

private:
    std::shared_ptr<DeviceInterfacesViewController> controller_;
    QTableWidget* table_;
    bool filling_ = false;  // item changes made while rebuilding are no edits
};

}  // namespace pelomar
