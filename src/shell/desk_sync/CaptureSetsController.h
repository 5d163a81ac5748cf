#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console/ConsoleLinkTypes.h"
#include "model/ConversionKinds.h"
#include "shell/desk_sync/CaptureSetsModel.h"

namespace pelomar {

class AlertPanel;
class CaptureSet;
class Console;
class NetworkControl;
class Pasteboard;
class Settings;
class ShowStore;

// What the capture-sets controller asks of its window.
class CaptureSetsView {
public:
    virtual ~CaptureSetsView() = default;
    // Exactly these rows selected; with `scrollTo` the first comes into view.
    virtual void selectRows(const std::vector<std::size_t>& rows, bool scrollTo) = 0;
    // The targets editor of the set, beside the row's targets cell: the grid of an array
    // set, the list of any other.
    virtual void showTargetsEditor(std::size_t row, std::shared_ptr<CaptureSet> set) = 0;
};

// The capture-sets window without widgets: the show console's capture sets, added, typed,
// labelled, removed, copied, pasted and moved. Every accepted change is saved at once. It
// listens to the console link (held weakly) and redraws on its news. Main thread.
class CaptureSetsController final : public ConsoleConnectionModelDelegate,
                                    public std::enable_shared_from_this<CaptureSetsController> {
public:
    static constexpr std::string_view kWindowAutosaveName = "CaptureSetsWindow";

    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        AlertPanel& alerts;
        NetworkControl& network;
        Pasteboard& pasteboard;
    };

    static std::shared_ptr<CaptureSetsController> make(Services services);
    explicit CaptureSetsController(Services services);

    void setView(CaptureSetsView* view) { view_ = view; }
    // Fills the table and joins the console link's listeners.
    void viewDidLoad();

    CaptureSetsModel& model() { return model_; }

    // The rows the view shows selected, ascending, and the row a context menu was opened on.
    void setSelectedRows(std::vector<std::size_t> rows) { selected_ = std::move(rows); }
    const std::vector<std::size_t>& selectedRows() const { return selected_; }
    void setClickedRow(std::optional<std::size_t> row) { clicked_ = row; }

    void addCaptureSet(ConversionTypeGroup type);
    void changeType(std::size_t row, ConversionTypeGroup type);
    // The set of the edited row takes the text as typed; false when there is none.
    bool commitLabel(std::size_t row, std::string text);
    void showTargets(std::size_t row);
    void removeCaptureSets();
    void copyCaptureSets();
    void pasteCaptureSets();
    // The dragged texts dropped at `row`; false without a console.
    bool move(const std::vector<std::string>& texts, std::size_t dropRow);

    // ConsoleConnectionModelDelegate: the table reloads and keeps its selected rows.
    void consoleConnectionStatusChanged(ConsoleConnectionStatus) override { reload(); }
    void consoleConnectionModelUpdated() override { reload(); }

private:
    std::shared_ptr<Console> console() const;
    void reload();
    std::vector<std::size_t> actedOnRows() const;
    void select(std::vector<std::size_t> rows, bool scrollTo);

    Services services_;
    CaptureSetsModel model_;
    CaptureSetsView* view_ = nullptr;
    std::vector<std::size_t> selected_;
    std::optional<std::size_t> clicked_;
};

}  // namespace pelomar
