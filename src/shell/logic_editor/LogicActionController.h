#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QItemSelectionModel>

#include "shell/logic_editor/LogicActionModel.h"
#include "shell/ports/Pasteboard.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

class AlertPanel;
class LogicEngine;
class Settings;
class ShowStore;
struct Alert;

// What the logic editor asks of its page. Main thread.
struct LogicActionView {
    virtual ~LogicActionView() = default;
    virtual void scrollToRow(std::size_t row) = 0;
};

// The logic tab without its widgets: the show's logic actions as table rows, each edit
// written into the live action, told to the engine and stored; the list added to, removed
// from, copied, pasted and reordered; each result of the logic pass redrawn in its one cell.
// Main thread.
class LogicActionController final : public NetworkLogicActionDelegate,
                                    public std::enable_shared_from_this<LogicActionController> {
public:
    static constexpr std::string_view kTitle = "Logic Settings";
    static constexpr std::string_view kInfoText = "Create and edit logic actions to be used by conversions.";

    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        LogicEngine& engine;
        AlertPanel& alerts;
        Pasteboard& pasteboard = appPasteboard();
    };

    // Registers itself as the engine's logic-action delegate.
    static std::shared_ptr<LogicActionController> make(Services services);
    explicit LogicActionController(Services services);
    LogicActionController(const LogicActionController&) = delete;
    LogicActionController& operator=(const LogicActionController&) = delete;

    LogicActionModel& model() { return model_; }
    QItemSelectionModel& selection() { return selection_; }
    void setView(LogicActionView* view) { view_ = view; }

    // The tab is shown: "[Display] Logic Settings", and the table read again.
    void appeared();
    // The show's list sorted by order (stable) and stored back, the show saved, the table
    // read again with its selected rows kept.
    void reload();

    std::vector<std::size_t> selectedRows() const;
    void selectRows(const std::vector<std::size_t>& rows);
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }
    std::vector<std::size_t> actionRows() const;

    // A value given to a cell, always for the action of that cell's row: a popup item's
    // value or the typed label.
    void commit(std::size_t row, LogicColumn column, const QVariant& value);
    void commitLabel(std::size_t row, std::string_view text);

    void addLogicAction();
    // Asks first; the engine unlinks the conversions of every action before it goes.
    void removeLogicActions();
    Alert removeLogicActionsAlert() const;
    void copy();
    void paste();
    // A drop of dragged texts at `row`; texts that name no action move nothing.
    bool drop(const std::vector<std::string>& texts, std::size_t row);

    // The logic pass has a new result for the action: its "active" cell alone is drawn
    // again; nothing for an action no longer listed.
    void reloadActiveState(const LogicAction& action) override;

private:
    std::shared_ptr<LogicAction> at(std::size_t row) const { return model_.at(row); }
    // Each action's order set to its place in the list, which the show takes; the show saved.
    void store(const std::vector<std::shared_ptr<LogicAction>>& actions);
    void selectInserted(std::size_t index, std::size_t count);

    Services services_;
    LogicActionModel model_;
    QItemSelectionModel selection_{&model_};
    LogicActionView* view_ = nullptr;
    std::optional<std::size_t> clicked_;
};

}  // namespace pelomar
