#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/InputOutputSetting.h"
#include "shell/settings/NetworkInterfaceChooser.h"

namespace pelomar {

class Device;
class InputSystem;
class Settings;
class SettingsEngine;
class ShowStore;

// Where a committed text field sits.
enum class InputPaneTable { systems, additionalSettings, variables };

// Ports typed by the operator: pieces between commas, each a whole decimal number with an
// optional sign, kept to 1...65535, without duplicates, ascending. Nothing read: empty.
std::vector<std::int64_t> parsePortList(std::string_view text);

// The input-system tab: the show's input systems, one row each, and the additional
// settings of the selected one. Every edit goes into the live system, restarts just that
// system, and stores the show. Main thread.
class InputSystemsPane final : public NetworkInterfaceChooserDelegate {
public:
    static constexpr const char* kTitle = "Input System Settings";

    struct Services {
        std::function<Settings&()> show;
        Device& device;
        ShowStore& store;
        SettingsEngine* engine = nullptr;  // none: edits are written and stored, nothing restarts
    };

    explicit InputSystemsPane(Services services) : services_(std::move(services)) {}

    // "[Display] Input System Settings", then reload keeping the selection.
    void appeared();
    // Sorts the show's list by type name (written back, not stored) and takes the rows.
    void reload();

    std::size_t rowCount() const { return rows_.size(); }
    std::shared_ptr<InputSystem> systemAt(std::size_t row) const;
    void setSelectedRow(std::optional<std::size_t> row) { selected_ = row; }
    std::optional<std::size_t> selectedRow() const { return selected_; }

    bool isEnabled(std::size_t row) const;
    // None for the types that choose no interface.
    std::optional<std::string> interfaceTitle(std::size_t row) const;
    // The ports joined by ","; empty (and not editable) when the first port is 0.
    std::string portText(std::size_t row) const;
    std::string typeName(std::size_t row) const;
    // The selected system's rows; none without a selection.
    std::vector<InputOutputSetting> additionalSettings() const;

    // A field is done: false (keep editing, nothing written) without a selected system or
    // without an identifier.
    bool commitText(std::string_view identifier, std::string_view text, InputPaneTable table);
    // The "enabled" box of its own row, selected or not.
    void changeEnabled(std::size_t row, bool on);
    // The row's interface button: "[Button] Interface", selects the row alone and gives
    // the chooser to present; none for a row that is not there.
    std::unique_ptr<NetworkInterfaceChooser> makeInterfaceChooser(std::size_t row);

    void inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>& system) override;
    void outputSystemInterfacesChanged(const std::shared_ptr<OutputSystem>&) override {}

private:
    void restart(const std::shared_ptr<InputSystem>& system);

    Services services_;
    std::vector<std::shared_ptr<InputSystem>> rows_;
    std::optional<std::size_t> selected_;
};

}  // namespace pelomar
