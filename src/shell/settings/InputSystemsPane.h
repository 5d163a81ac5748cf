#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/InputOutputSetting.h"
#include "model/InputSystemType.h"
#include "shell/ports/Pasteboard.h"
#include "shell/settings/NetworkInterfaceChooser.h"

namespace pelomar {

class AlertPanel;
class Device;
class InputSystem;
class InputSystemVariable;
class InputVariablesEngine;
class Settings;
class SettingsEngine;
class ShowStore;

// Where a committed text field sits.
enum class InputPaneTable { systems, additionalSettings, variables };

// The input-system tab: the show's input systems, one row each, the additional settings of
// the selected one and its input variables. Every system edit goes into the live system,
// restarts just that system, and stores the show; variable edits keep the engine's caches
// and sACN receive observers in step and restart nothing. Main thread.
class InputSystemsPane final : public NetworkInterfaceChooserDelegate {
public:
    static constexpr const char* kTitle = "Input System Settings";

    struct Services {
        std::function<Settings&()> show;
        Device& device;
        ShowStore& store;
        SettingsEngine* engine = nullptr;  // none: edits are written and stored, nothing restarts
        InputVariablesEngine* variables = nullptr;  // none: variable edits reach no engine
        AlertPanel* alerts = nullptr;               // none: removing variables is refused
        Pasteboard& pasteboard = appPasteboard();
    };

    static constexpr const char* kAddVariableRefusedText =
        "Every input variable number from 1 to 1000 is in use. Remove a variable before adding another.";

    explicit InputSystemsPane(Services services) : services_(std::move(services)) {}

    // "[Display] Input System Settings", then reload keeping the selection.
    void appeared();
    // Sorts the show's list by type name (written back, not stored) and takes the rows.
    void reload();

    std::size_t rowCount() const { return rows_.size(); }
    std::shared_ptr<InputSystem> systemAt(std::size_t row) const;
    // Another system leaves no variable rows selected.
    void setSelectedRow(std::optional<std::size_t> row);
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
    // without an identifier, and in the variables table without a selected variable row.
    // A variables field edits the variable of its own row (`row`) when it names one.
    bool commitText(std::string_view identifier, std::string_view text, InputPaneTable table,
                    std::optional<std::size_t> row = std::nullopt);
    // The "enabled" box of its own row, selected or not.
    void changeEnabled(std::size_t row, bool on);
    // The row's interface button: "[Button] Interface", selects the row alone and gives
    // the chooser to present; none for a row that is not there.
    std::unique_ptr<NetworkInterfaceChooser> makeInterfaceChooser(std::size_t row);

    void inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>& system) override;
    void outputSystemInterfacesChanged(const std::shared_ptr<OutputSystem>&) override {}

    // The variables table, for the selected system. Columns exist for an sACN system only;
    // the table and its add button are enabled for the sACN type only.
    std::vector<std::string> variableColumns() const;
    bool variablesEnabled() const;
    // The table's reload: the selected system's variables sorted by their order (stable),
    // written back, the engine's cache reloaded and the show stored.
    void reloadVariables();
    std::size_t variableCount() const;
    std::shared_ptr<InputSystemVariable> variableAt(std::size_t row) const;
    // The cell of a column; none for no such row or column.
    std::optional<InputOutputSetting> variableSetting(std::size_t row, std::string_view column) const;

    // Rows as the table shows them selected, ascending; the clicked row of a context menu.
    void setSelectedVariableRows(std::vector<std::size_t> rows);
    const std::vector<std::size_t>& selectedVariableRows() const { return variableSelection_; }
    void setClickedVariableRow(std::optional<std::size_t> row) { clickedVariable_ = row; }
    // The rows that add, remove, copy and paste act on: the selection, or a clicked row
    // outside it alone.
    std::vector<std::size_t> targetVariableRows() const;
    // The row an operation wants scrolled into view; taken once.
    std::optional<std::size_t> takeVariableScrollRow();

    void addVariable();
    // Asks first; references to the removed variables are cleared everywhere in the show.
    void removeVariables();
    // The target rows' identifiers on the pasteboard; from another table an empty text.
    void copy(InputPaneTable table);
    void paste(InputPaneTable table);
    // The "16 bit" box of a row: the selection when the row is in it, else the row alone.
    void changeVariableCheck(std::size_t row, std::string_view identifier, bool on);
    // One identifier text per dragged row.
    std::vector<std::string> dragItems(const std::vector<std::size_t>& rows) const;
    // False without a selected system.
    bool dropVariables(const std::vector<std::string>& items, std::size_t row);

private:
    void restart(const std::shared_ptr<InputSystem>& system);
    std::shared_ptr<InputSystem> selectedSystem() const;
    bool commitVariableText(const std::shared_ptr<InputSystem>& system, std::string_view identifier,
                            std::string_view text, std::optional<std::size_t> row);
    void applyVariableSetting(InputSystemVariable& variable, std::string_view key, const InputOutputSetting::Value& value);
    void clearReferences(const InputSystem& system, const InputSystemVariable& variable);
    void observeUniverse(const InputSystemVariable& variable);
    void refreshEngine(InputSystemType type);
    void refuseAddition();

    Services services_;
    std::vector<std::shared_ptr<InputSystem>> rows_;
    std::optional<std::size_t> selected_;
    std::vector<std::size_t> variableSelection_;
    std::optional<std::size_t> clickedVariable_;
    std::optional<std::size_t> variableScroll_;
};

}  // namespace pelomar
