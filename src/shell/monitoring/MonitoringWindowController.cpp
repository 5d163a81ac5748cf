/*
 * Gives a monitoring window a serial queue of its own, on which its table selections are stored
 * and read with blocking calls. Opening by command adds the window's number to the device and the
 * operator's close takes it out, while a close caused by another show goes through the main queue
 * and leaves the number listed.
 */
#include "shell/monitoring/MonitoringWindowController.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"

namespace pelomar {

void SelectionMirror::set(std::vector<std::size_t> rows) {
    // Sorted before it is stored, so that first() gets the lowest row by taking the front: rows 4,
    // 1 are kept as 1, 4.
    std::sort(rows.begin(), rows.end());
    queue_.sync([this, &rows] { rows_ = std::move(rows); });
}

std::vector<std::size_t> SelectionMirror::rows() const {
    return queue_.sync([this] { return rows_; });
}

std::optional<std::size_t> SelectionMirror::first() const {
    return queue_.sync([this]() -> std::optional<std::size_t> {
        if (rows_.empty()) return std::nullopt;
        return rows_.front();
    });
}

MonitoringWindowController::MonitoringWindowController(Identity identity, Device& device, dispatch::Queue& main)
    : identity_(std::move(identity)),
      device_(device),
      main_(main),
      queue_(std::make_unique<dispatch::SerialQueue>(queueLabel(identity_.controllerName), main.clock())) {}

MonitoringWindowController::~MonitoringWindowController() = default;

std::string MonitoringWindowController::queueLabel(std::string_view controllerName) {
    return "com.brenholt.Pelomar." + std::string(controllerName) + "Queue";
}

void MonitoringWindowController::viewWillAppear(MonitoringOpening opening) {
    if (opening == MonitoringOpening::command) device_.addMonitoringDisplay(static_cast<std::int64_t>(identity_.display));
}

void MonitoringWindowController::viewDidAppear() {
    systemInfo("[Display] " + (identity_.displayLine.empty() ? identity_.title : identity_.displayLine));
}

bool MonitoringWindowController::windowShouldClose() {
    device_.removeMonitoringDisplay(static_cast<std::int64_t>(identity_.display));
    return true;
}

bool MonitoringWindowController::closeOnOpenedShow(bool openedShow) {
    if (!openedShow) return false;
    // Queued, not waited for, because the tick must not block on the main queue. view_ belongs to
    // that queue, and a controller gone by then is skipped.
    main_.async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && self->view_) self->view_->closeWithoutForgetting();
    });
    return true;
}

}  // namespace pelomar
