#include "ui/desk_sync/DeskSyncWindows.h"

#include "app/Display.h"
#include "app/dispatch/Queue.h"
#include "model/ConversionSelection.h"
#include "shell/desk_sync/NetworkDeskSync.h"
#include "ui/desk_sync/CaptureSetsWindow.h"
#include "ui/desk_sync/DeskSyncWindow.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

DeskSyncWindows::DeskSyncWindows(Services services)
    : services_(std::move(services)),
      commands_(std::make_unique<NetworkDeskCommands>(services_.network)),
      levels_(std::make_unique<NetworkLevelSource>(services_.engine)) {}

DeskSyncWindows::~DeskSyncWindows() {
    // The windows go first, then their queues (whose threads end with them).
    array_.reset();
    map_.reset();
}

void DeskSyncWindows::showDeskSyncArray() {
    // A window closed for another show is made afresh for the show now open.
    if (array_ && array_->closedForOpenedShow()) array_.reset();
    if (!array_) {
        if (!arrayQueue_)
            arrayQueue_ = std::make_unique<dispatch::SerialQueue>(std::string(DeskSyncArrayModel::kQueueLabel));
        auto model = DeskSyncArrayModel::make({.show = services_.show,
                                               .store = services_.store,
                                               .runStore = services_.runStore,
                                               .alerts = services_.alerts,
                                               .network = services_.network,
                                               .commands = *commands_,
                                               .levels = *levels_,
                                               .main = services_.main,
                                               .queue = *arrayQueue_});
        array_ = std::make_unique<DeskSyncWindow>(model);
        model->viewDidLoad(array_.get(), Display::shared(), ConversionSelection::shared());
    }
    presentWindow(*array_);
}

void DeskSyncWindows::showDeskSyncMap() {
    // A window closed for another show is made afresh for the show now open.
    if (map_ && map_->closedForOpenedShow()) map_.reset();
    if (!map_) {
        if (!mapQueue_) mapQueue_ = std::make_unique<dispatch::SerialQueue>(std::string(DeskSyncMapModel::kQueueLabel));
        auto model = DeskSyncMapModel::make({.show = services_.show,
                                             .store = services_.store,
                                             .runStore = services_.runStore,
                                             .alerts = services_.alerts,
                                             .network = services_.network,
                                             .commands = *commands_,
                                             .levels = *levels_,
                                             .main = services_.main,
                                             .queue = *mapQueue_});
        map_ = std::make_unique<DeskSyncWindow>(model);
        model->viewDidLoad(map_.get(), Display::shared(), ConversionSelection::shared());
    }
    presentWindow(*map_);
}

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

void DeskSyncWindows::closeCaptureSets() {
    if (captureSets_) captureSets_->close();
}

}  // namespace pelomar
