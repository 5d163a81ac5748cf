#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Display.h"
#include "model/OutputSystemType.h"
#include "sacn_service/SACNEngine.h"
#include "shell/monitoring/GridTextViewController.h"
#include "shell/monitoring/MonitoringTableModel.h"
#include "shell/monitoring/MonitoringWindowController.h"

namespace pelomar {

class OutputCache;
class OutputCaches;

// What the output cache viewer asks of its window. Main queue.
struct OutputCacheView {
    virtual ~OutputCacheView() = default;
    // Reload the message table from messageRows(); with `keepSelection` the same row indexes
    // are selected again afterwards.
    virtual void reloadOutputs(bool keepSelection) = 0;
    // Reload the universe table from universeRows() and select the same row indexes again.
    virtual void reloadUniverses() = 0;
    virtual void redrawAddresses() = 0;
    // Select that row of the cache table alone.
    virtual void selectCacheRow(std::size_t row) = 0;
};

// The output cache viewer without its window: the engine's OSC and UDP caches with the
// messages of the selected one, the sACN output universes and the slots of the selected
// universe as a 16 × 32 grid. The display tick (off the main queue) reloads the messages only
// when the selected cache took in values or on a full refresh, the universes when their list
// changed, and redraws the grid at every tick. It only reads the engine.
class OutputCacheViewController final : public MonitoringWindowController,
                                        public DisplayDelegate,
                                        public GridTextViewDelegate {
public:
    static constexpr std::size_t kAddressColumns = 32;
    static constexpr std::size_t kAddressRows = 16;

    struct Services {
        Device& device;
        dispatch::Queue& main;
        // The sACN engine in use; it answers on its own queues.
        SACNEngine& sacn;
        // The engine's converting flag, read on its modify queue.
        std::function<bool()> converting;
    };
    using CacheList = std::vector<std::shared_ptr<OutputCache>>;

    static std::shared_ptr<OutputCacheViewController> make(Services services);
    explicit OutputCacheViewController(Services services);
    ~OutputCacheViewController() override;

    // Main queue. Not owned; the window clears it before it goes.
    void setCacheView(OutputCacheView* view) { view_ = view; }

    // The opener, before the window comes on screen: the engine's caches and output universes
    // as they are now, and the type whose cache is selected once it is on screen.
    void setInternalOutputCaches(CacheList caches);
    void setInternalOutputUniverses(std::vector<std::uint16_t> universes);
    void setSelectedOutputSystemType(std::optional<OutputSystemType> type) { selectedOutputSystemType_ = type; }
    std::optional<OutputSystemType> selectedOutputSystemType() const { return selectedOutputSystemType_; }
    // The universes of the engine in use, ascending.
    std::vector<std::uint16_t> engineOutputUniverses() const;
    // All three before an opening off screen: the engine's caches (none while networking is
    // stopped: the tables stay empty), its universes and the type to select.
    void prepareOpening(const OutputCaches* caches, std::optional<OutputSystemType> select);

    // Main queue.
    void viewDidLoad(Display& display);
    void viewDidAppear();
    void selectOutputSystemType(OutputSystemType type);
    void cacheSelectionChanged(std::optional<std::size_t> row);
    void universeSelectionChanged(std::optional<std::size_t> row);
    std::shared_ptr<OutputCache> selectedOutputCache() const;
    std::optional<std::uint16_t> selectedUniverse() const;

    // The tables' rows, built afresh for each reload. Main queue.
    std::vector<MonitoringRow> cacheRows() const;
    std::vector<MonitoringRow> messageRows() const;
    std::vector<MonitoringRow> universeRows() const;

    void displayRefresh(bool fullRefresh, bool openedShow) override;

    std::optional<GridText> headerForRow(std::size_t row, GridTextViewController& view) override;
    std::optional<GridText> textForCell(std::size_t column, std::size_t row, GridTextViewController& view) override;
    std::optional<GridTextViewItem> itemAt(std::size_t, GridTextViewController&) override { return std::nullopt; }
    std::size_t numberOfRows(GridTextViewController&) override { return kAddressRows; }
    std::size_t numberOfColumns(GridTextViewController&) override { return kAddressColumns; }
    std::size_t numberOfItems(GridTextViewController&) override { return 0; }
    bool canSelectCell(std::size_t, GridTextViewController&) override { return false; }
    void selectionDidChange(GridTextViewController&) override {}

private:
    CacheList caches() const;
    std::optional<std::vector<std::uint16_t>> universes() const;
    std::optional<SACNSlots> readSlots(std::uint16_t universe) const;
    // Runs `work` with the view on the main queue, if the window is still there.
    template <typename F>
    void onView(F work);

    SACNEngine& sacn_;
    std::function<bool()> converting_;
    OutputCacheView* view_ = nullptr;  // main queue
    std::optional<OutputSystemType> selectedOutputSystemType_;  // main queue
    // The tables' selections as the tick reads them.
    SelectionMirror cacheSelection_;
    SelectionMirror universeSelection_;
    // On queue(): a copy is taken for every read.
    std::optional<CacheList> internalOutputCaches_;
    std::optional<std::vector<std::uint16_t>> internalOutputUniverses_;
    // The selected universe's slots as the grid draws them: each tick hands its reading to
    // the main queue with the redraw, so a draw of 512 cells reads no other queue.
    std::optional<SACNSlots> internalOutputAddresses_;  // main queue
};

}  // namespace pelomar
