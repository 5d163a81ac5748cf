#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/InputOutputSetting.h"
#include "shell/settings/NetworkInterfaceChooser.h"

namespace pelomar {

class Device;
class OutputSystem;
class Settings;
class SettingsEngine;
class ShowStore;

// The columns of the output systems table, in the table's order.
enum class OutputColumn { type, enabled, interface, port, destinations, rate };
// "type", "enabled", "interface", "port", "destinations", "rate".
std::string_view columnIdentifier(OutputColumn column);

// Where a committed text field sits.
enum class OutputPaneTable { systems, additionalSettings };

// A text cell of the output systems table. An empty identifier: the cell edits nothing.
struct OutputTextCell {
    std::string text;
    std::string identifier;
    bool editable = false;
    std::string placeholder;
    friend bool operator==(const OutputTextCell&, const OutputTextCell&) = default;
};

// The output-system tab: the show's OSC, UDP and sACN systems, one row each, and the
// additional settings of the selected one. Every edit goes into the live system, restarts
// that system alone (a rate edit restarts nothing: the loops read the rate as they go) and
// stores the show. Main thread.
class OutputSystemsPane final : public NetworkInterfaceChooserDelegate {
public:
    static constexpr const char* kTitle = "Output System Settings";
    static constexpr const char* kInfoText = "Enable and configure output systems.";
    static constexpr const char* kDestinationsPlaceholder = "10.0.0.1, 10.0.0.2:5001 1:10.0.0.2:5002";
    // The interface button's title while the system's list names no device interface.
    static constexpr const char* kNoInterfaceTitle = "Choose";

    struct Services {
        std::function<Settings&()> show;
        Device& device;
        ShowStore& store;
        SettingsEngine* engine = nullptr;  // none: edits are written and stored, nothing restarts
    };

    explicit OutputSystemsPane(Services services) : services_(std::move(services)) {}

    // "[Display] Output System Settings", then reload keeping the selection.
    void appeared();
    // Sorts the show's list by type title ("OSC", "UDP", "sACN"; written back, not stored)
    // and takes the rows.
    void reload();

    std::size_t rowCount() const { return rows_.size(); }
    std::shared_ptr<OutputSystem> systemAt(std::size_t row) const;
    void setSelectedRow(std::optional<std::size_t> row) { selected_ = row; }
    std::optional<std::size_t> selectedRow() const { return selected_; }

    // The "type", "port", "destinations" and "rate" cells; the sACN system's port,
    // destinations and rate are empty and edit nothing. A port of 0 shows empty.
    OutputTextCell textCell(std::size_t row, OutputColumn column) const;
    bool isEnabled(std::size_t row) const;
    // The interface button's title; kNoInterfaceTitle while the list names no interface.
    std::string interfaceTitle(std::size_t row) const;
    // The selected system's rows; none without a selection.
    std::vector<InputOutputSetting> additionalSettings() const;

    // A field is done. `row` is the field's row in its table: a field of the systems table
    // edits the system of its own row. False (nothing written) without a selected system,
    // or for a field that edits nothing.
    bool commitText(std::string_view identifier, std::string_view text, OutputPaneTable table, std::size_t row);
    // A boolean additional setting of the selected system.
    void changeCheck(std::string_view key, bool on);
    // The "enabled" box of its own row, selected or not.
    void changeEnabled(std::size_t row, bool on);
    // The row's interface button: "[Button] Interface", selects the row alone and gives
    // the chooser to present; none for a row that is not there.
    std::unique_ptr<NetworkInterfaceChooser> makeInterfaceChooser(std::size_t row);

    void inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>&) override {}
    void outputSystemInterfacesChanged(const std::shared_ptr<OutputSystem>& system) override;

private:
    std::shared_ptr<OutputSystem> selectedSystem() const;
    void restart(const std::shared_ptr<OutputSystem>& system);

    Services services_;
    std::vector<std::shared_ptr<OutputSystem>> rows_;
    std::optional<std::size_t> selected_;
};

}  // namespace pelomar
