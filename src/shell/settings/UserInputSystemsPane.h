#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/InputOutputSetting.h"

namespace pelomar {

class AlertPanel;
class InputCaches;
class Pasteboard;
class Settings;
class ShowStore;
class UserInputSystem;
// Both complete in UserInputSettingCell.h, which the pane's readers include. The application's
// shell makes the pane beside the main window's outline, whose cell names clash with the tables'.
struct CellControl;
struct UserInputSettingCell;

// The two tables of the tab; copy and paste act on the one that holds the focus.
enum class UserInputPaneTable { systems, additionalSettings };

// The user-input-system tab: the show's user input systems, one row each, by position in
// the show's list, and the own settings of the one selected system. Every edit goes into
// the live system, keeps the engine's user cache in step and stores the show; nothing is
// restarted, the input loop computes them from the caches. Main thread.
class UserInputSystemsPane {
public:
    static constexpr const char* kTitle = "User Input System Settings";
    static constexpr const char* kInfoText =
        "Create and edit user input systems which perform special calculations such as trilateration and revolve "
        "positioning.";

    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        AlertPanel& alerts;
        Pasteboard& pasteboard;
        // The running engine's caches; none (or an empty function) while networking is
        // stopped: the show is still edited and stored.
        std::function<std::shared_ptr<InputCaches>()> inputCaches = {};
        std::function<void()> requestFullRefresh = {};
    };

    explicit UserInputSystemsPane(Services services) : services_(std::move(services)) {}

    // "[Display] User Input System Settings", then the list is sorted as a reload does.
    void appeared();
    // What a reload of the systems table does before it counts the rows: the show's list
    // sorted by order (stable) and stored back, the user cache put in that order, a full
    // refresh and a save. Selected rows past the end are dropped.
    void reload();

    std::size_t rowCount() const;
    std::shared_ptr<UserInputSystem> systemAt(std::size_t row) const;

    // Rows in ascending order; the right-clicked row, if any, until the menu has acted.
    void setSelectedRows(std::vector<std::size_t> rows);
    const std::vector<std::size_t>& selectedRows() const { return selected_; }
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }
    // The selected rows, or the clicked row alone when it lies outside them.
    std::vector<std::size_t> actionRows() const;
    // The system of the one selected row; none with no or several rows selected.
    std::shared_ptr<UserInputSystem> selectedUserInputSystem() const;

    // Cells of the systems table.
    std::string identifierText(std::size_t row) const;
    std::string labelText(std::size_t row) const;
    CellControl kindPopup(std::size_t row) const;       // identifier "type", tags 0...3
    CellControl inputTypePopup(std::size_t row) const;  // identifier "system", tags = type table rows
    // The selected system's rows; none unless exactly one row is selected.
    std::vector<UserInputSettingCell> settingCells() const;

    void add();
    void remove();
    void copy(std::optional<UserInputPaneTable> focus);
    void paste(std::optional<UserInputPaneTable> focus);
    // The dragged rows' identifier texts dropped before row `row`; false when the drag
    // carried no items at all.
    bool drop(const std::vector<std::string>& items, std::size_t row);
    // The kind popup of `row` chose the kind table's row `kindIndex`.
    void changeKind(std::size_t row, std::size_t kindIndex);
    // The input-type popup of `row` chose the type table's row `typeIndex`.
    void changeInputSystemType(std::size_t row, std::size_t typeIndex);

    // A text field is done: false (keep editing, nothing written) without one selected
    // system or without an identifier.
    bool commitText(std::string_view identifier, std::string_view text, UserInputPaneTable table);
    void changeCheck(std::string_view identifier, bool on);
    void changePopup(std::string_view identifier, std::int64_t tag);

private:
    std::vector<std::shared_ptr<UserInputSystem>> systems() const;
    void storeSystems(const std::vector<std::shared_ptr<UserInputSystem>>& systems);
    std::vector<std::shared_ptr<UserInputSystem>> targets(std::size_t row) const;
    std::size_t insertionRow() const;
    // The next free identifier of the list, or none (and the operator told) when every one is taken.
    std::optional<std::int64_t> freeIdentifier(const std::vector<std::shared_ptr<UserInputSystem>>& systems);
    void renumber();
    void addToCache(const std::shared_ptr<UserInputSystem>& system);
    void removeFromCache(const std::shared_ptr<UserInputSystem>& system);
    // Reorders the user cache, asks for a full refresh and saves the show.
    void finishListChange();
    void requestFullRefresh();
    CellControl sACNVariablePopup(const std::string& key, const InputOutputSetting::Value& object) const;

    Services services_;
    std::vector<std::size_t> selected_;
    std::optional<std::size_t> clicked_;
};

}  // namespace pelomar
