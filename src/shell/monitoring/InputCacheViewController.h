#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Display.h"
#include "app/base/Uuid.h"
#include "model/InputRecords.h"
#include "model/InputSystemType.h"
#include "shell/monitoring/GridTextViewController.h"
#include "shell/monitoring/MonitoringTableModel.h"
#include "shell/monitoring/MonitoringWindowController.h"

namespace pelomar {

class InputCache;
class InputCaches;
class Settings;

// The labels over a card's two blocks of values, with the units the input type delivers.
struct InputCardLabels {
    std::string position;
    std::string rotation;
    friend bool operator==(const InputCardLabels&, const InputCardLabels&) = default;
};
InputCardLabels inputCardLabels(InputSystemType type);

// Which optional parts the card titles show.
struct InputTitleInfo {
    bool system = false;  // the input's system name
    bool input = false;   // the input's own name
};

// A card's title: the input's identifier (Simotion and PosiStageNet 1 after their world),
// with the names the toggles ask for; a user input shows its system's label and an sACN
// input its variable's label instead.
std::string inputCardTitle(const Input& input, InputSystemType type, InputTitleInfo info, const Settings& show);
// The whole card of one input: its title, its first six values and the type's labels.
GridTextViewItem inputCard(const Input& input, InputSystemType type, InputTitleInfo info, const Settings& show);

// What the input cache viewer asks of its window. Main queue.
struct InputCacheView {
    virtual ~InputCacheView() = default;
    // Redraw the cards; with `emptySelection` the selected cards are deselected first.
    virtual void redrawCards(bool emptySelection) = 0;
    // Select that row of the cache table alone.
    virtual void selectCacheRow(std::size_t row) = 0;
    virtual void setGetNamesEnabled(bool enabled) = 0;
};

// The input cache viewer without its window: the engine's input caches, one card per live
// input of the selected one, the title toggles kept in the device settings and the OTP name
// request. The display tick (off the main queue) redraws only when the selected cache changed
// since this viewer last drew it, or on a full refresh.
class InputCacheViewController final : public MonitoringWindowController,
                                       public DisplayDelegate,
                                       public GridTextViewDelegate {
public:
    struct Services {
        Device& device;
        dispatch::Queue& main;
        std::function<Settings&()> show;
        // Asks the OTP model of that number for its producers' point names; false when the
        // model runs no consumer.
        std::function<bool(std::size_t model)> requestNames;
    };

    static std::shared_ptr<InputCacheViewController> make(Services services);
    explicit InputCacheViewController(Services services);
    ~InputCacheViewController() override;

    // Main queue. Not owned; the window clears it before it goes.
    void setCacheView(InputCacheView* view) { view_ = view; }
    // This viewer's key in the caches' sets of refreshed displays.
    const Uuid& instance() const { return instance_; }

    // The opener, before the window comes on screen: the engine's caches as they are now,
    // and the type whose cache is selected once it is on screen.
    void setInternalInputCaches(std::shared_ptr<InputCaches> caches);
    void setSelectedInputSystemType(std::optional<InputSystemType> type) { selectedInputSystemType_ = type; }
    std::optional<InputSystemType> selectedInputSystemType() const { return selectedInputSystemType_; }

    // Main queue.
    void viewDidLoad(Display& display);
    // Selects the cache of the type asked for at the opening, then forgets the type.
    void viewDidAppear();
    void selectInputSystemType(InputSystemType type);
    void cacheSelectionChanged(std::optional<std::size_t> row);
    InputCache* selectedInputCache() const;
    std::vector<MonitoringRow> cacheRows() const;
    bool showSystemInfo() const { return info_.system; }
    bool showInputInfo() const { return info_.input; }
    // Either check box: both settings are stored and logged.
    void changeDisplayedOptions(bool systemInfo, bool inputInfo);
    void getNames();

    void displayRefresh(bool fullRefresh, bool openedShow) override;

    std::optional<GridText> headerForRow(std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::optional<GridText> textForCell(std::size_t, std::size_t, GridTextViewController&) override {
        return std::nullopt;
    }
    std::optional<GridTextViewItem> itemAt(std::size_t index, GridTextViewController& view) override;
    std::size_t numberOfRows(GridTextViewController&) override { return 0; }
    std::size_t numberOfColumns(GridTextViewController&) override { return 0; }
    std::size_t numberOfItems(GridTextViewController& view) override;
    bool canSelectCell(std::size_t, GridTextViewController&) override { return true; }
    void selectionDidChange(GridTextViewController&) override {}

private:
    std::shared_ptr<InputCaches> caches() const;
    InputCache* cacheAt(const std::shared_ptr<InputCaches>& caches, std::optional<std::size_t> row) const;
    void showInputsOf(InputCache* cache);

    std::function<Settings&()> show_;
    std::function<bool(std::size_t)> requestNames_;
    const Uuid instance_ = Uuid::generate();
    InputCacheView* view_ = nullptr;  // main queue
    std::optional<InputSystemType> selectedInputSystemType_;  // main queue
    InputTitleInfo info_;  // main queue
    SelectionMirror cacheSelection_;
    std::shared_ptr<InputCaches> internalInputCaches_;  // on queue()
    // The selected cache's inputs as the cards draw them: read when a tick finds the cache
    // changed and handed to the main queue with the redraw, so a draw reads no other queue.
    std::optional<InputSystemType> shownType_;  // main queue
    std::vector<Input> shownInputs_;            // main queue
};

}  // namespace pelomar
