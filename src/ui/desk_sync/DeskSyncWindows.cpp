/*
 * Makes the desk sync and capture-sets windows on demand and brings them forward again later. The
 * array and map windows go through one template, which makes the queue, the model and the window
 * in that order and then connects the model to its view. Both models get the same command and
 * level objects, made once in the constructor. A desk sync window closed for another show is
 * replaced, while the capture-sets window is kept and its controller refreshed.
 */
#include "ui/desk_sync/DeskSyncWindows.h"

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "model/ConversionSelection.h"
#include "shell/desk_sync/NetworkDeskSync.h"
#include "ui/desk_sync/CaptureSetsWindow.h"
#include "ui/desk_sync/DeskSyncWindow.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

// The parameter has been moved from, so the other members read services_, which is declared first
// and therefore ready.
DeskSyncWindows::DeskSyncWindows(Services services)
    : services_(std::move(services)),
      commands_(std::make_unique<NetworkDeskCommands>(services_.network)),
      levels_(std::make_unique<NetworkLevelSource>(services_.engine)) {}

DeskSyncWindows::~DeskSyncWindows() {
    // The windows go first, then their queues (whose threads end with them).
    array_.reset();
    map_.reset();
}

// The window and queue are passed as references to the member pointers, so the template fills
// whichever pair belongs to Model.
template <typename Model>
void DeskSyncWindows::showDeskSync(std::unique_ptr<DeskSyncWindow>& window, std::unique_ptr<dispatch::Queue>& queue) {
    // A window closed for another show is made afresh for the show now open.
    if (window && window->closedForOpenedShow()) window.reset();
    if (!window) {
        // The queue survives a replaced window, so a second window of the same kind reuses it.
        if (!queue) queue = std::make_unique<dispatch::SerialQueue>(std::string(Model::kQueueLabel));
        auto model = Model::make({.show = services_.show,
                                  .store = services_.store,
                                  .runStore = services_.runStore,
                                  .alerts = services_.alerts,
                                  .network = services_.network,
                                  .commands = *commands_,
                                  .levels = *levels_,
                                  .main = services_.main,
                                  .queue = *queue});
        window = std::make_unique<DeskSyncWindow>(model);
        // Must follow the construction of the window, whose raw pointer the model receives as its
        // view. The window's destructor withdraws it with setView(nullptr).
        model->viewDidLoad(window.get(), Display::shared(), ConversionSelection::shared());
    }
    presentWindow(*window);
}

void DeskSyncWindows::showDeskSyncArray() { showDeskSync<DeskSyncArrayModel>(array_, arrayQueue_); }
void DeskSyncWindows::showDeskSyncMap() { showDeskSync<DeskSyncMapModel>(map_, mapQueue_); }

void DeskSyncWindows::showCaptureSets() {
    if (!captureSets_) {
        auto controller = CaptureSetsController::make({.show = services_.show,
                                                       .store = services_.store,
                                                       .alerts = services_.alerts,
                                                       .network = services_.network,
                                                       .pasteboard = services_.pasteboard});
        captureSets_ = std::make_unique<CaptureSetsWindow>(
            controller, CaptureSetsWindow::Services{
                            .show = services_.show, .store = services_.store, .network = services_.network});
    } else {
        // The sets of the show as it is now.
        captureSets_->controller().consoleConnectionModelUpdated();
    }
    presentWindow(*captureSets_);
}

// The window object is kept, so the next showCaptureSets takes the refresh branch. Before the
// first opening this does nothing.
void DeskSyncWindows::closeCaptureSets() {
    if (captureSets_) captureSets_->close();
}

}  // namespace pelomar
