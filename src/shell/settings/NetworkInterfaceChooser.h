#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelomar {

class Device;
class InputSystem;
class OutputSystem;
class ShowStore;

// The title of a system's interface button: the chooser's row titles of the listed
// identifiers, in the device's order; several are cut to 7 characters each and joined by
// ", ". Empty when the list names no device interface.
std::string interfaceButtonTitle(const Device& device, const std::vector<std::int64_t>& identifiers);

// Told after each change of the edited system's interface list; the presenting pane
// restarts that one system.
class NetworkInterfaceChooserDelegate {
public:
    virtual ~NetworkInterfaceChooserDelegate() = default;
    virtual void inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>& system) = 0;
    virtual void outputSystemInterfacesChanged(const std::shared_ptr<OutputSystem>& system) = 0;
};

// Which device interfaces one input or output system uses. Every click writes the list
// into the live system, tells the delegate and stores the show; there is no confirm step.
// The list is always [0] or identifiers from 1 to 5 in the order they were added.
// Main thread; one chooser per presentation.
class NetworkInterfaceChooser {
public:
    static constexpr const char* kUseColumn = "use";

    NetworkInterfaceChooser(Device& device, ShowStore& store) : device_(device), store_(store) {}

    // The presenter sets one of the two; an input system wins if both are set.
    void setInputSystem(std::shared_ptr<InputSystem> system) { inputSystem_ = std::move(system); }
    void setOutputSystem(std::shared_ptr<OutputSystem> system) { outputSystem_ = std::move(system); }
    // Not owned; none restarts nothing.
    void setDelegate(NetworkInterfaceChooserDelegate* delegate) { delegate_ = delegate; }

    // "Ctrl+Click to select multiple." where the edited system takes several interfaces.
    std::string advisoryText() const;
    bool allowsMultipleSelection() const;

    std::size_t rowCount() const;
    // "Default", or "<identifier> - <name>".
    std::string rowTitle(std::size_t row) const;
    // The "use" box of the row: on when the edited list holds the row's identifier.
    bool isUsed(std::size_t row) const;

    // The row's box was clicked and now shows `on`; `extend` is the multiple-selection
    // modifier (Ctrl here). The view reloads every row afterwards.
    void useInterface(std::size_t row, bool on, bool extend);

private:
    std::vector<std::int64_t> editedList() const;

    Device& device_;
    ShowStore& store_;
    NetworkInterfaceChooserDelegate* delegate_ = nullptr;
    std::shared_ptr<InputSystem> inputSystem_;
    std::shared_ptr<OutputSystem> outputSystem_;
};

}  // namespace pelomar
