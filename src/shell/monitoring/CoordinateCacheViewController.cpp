/*
 * Fills the cards of the coordinate window from the records of a coordinate cache, writes captured
 * positions into conversion extents and puts new zones around positions. A card's index is the
 * index of its record, and the grid's selection, itemAt and coordinateInputs all depend on that
 * match. Work begun on another queue returns to the main queue through a weak pointer, so it
 * lapses when the controller is gone. Without a cache the grid is empty, a capture writes no
 * extent and no zone is made.
 */
#include "shell/monitoring/CoordinateCacheViewController.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Formatting.h"
#include "model/Settings.h"
#include "model/TextReplace.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/SpatialKinds.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

using Style = GridTextViewController::Style;

// Both sources of capture targets, the selection notice and the scan of the whole show, filter
// with this, so conversions of other types never have their extents captured.
bool isArray(const Conversion& conversion) {
    const ConversionType type = conversion.conversionType();
    return type == ConversionType::array || type == ConversionType::arrayIntensity;
}

// The line after the switch is reached only by a value outside the enum; it answers false, so such
// a control writes nothing.
bool hasAxis(DimensionAxes axes, CaptureControl control) {
    switch (control) {
    case CaptureControl::minX: case CaptureControl::maxX: return axes.x;
    case CaptureControl::minY: case CaptureControl::maxY: return axes.y;
    case CaptureControl::minZ: case CaptureControl::maxZ: return axes.z;
    }
    return false;
}

// The setter logs the field's change line before it stores and moves the 50 % point.
void writeExtent(Conversion& conversion, CaptureControl control, const Pose& pose) {
    switch (control) {
    case CaptureControl::minX: conversion.setInputMinX(pose.x); break;
    case CaptureControl::maxX: conversion.setInputMaxX(pose.x); break;
    case CaptureControl::minY: conversion.setInputMinY(pose.y); break;
    case CaptureControl::maxY: conversion.setInputMaxY(pose.y); break;
    case CaptureControl::minZ: conversion.setInputMinZ(pose.z); break;
    case CaptureControl::maxZ: conversion.setInputMaxZ(pose.z); break;
    }
}

// The whole text has to be a decimal number that fits: "12" gives 12, while "12a" stops before the
// end and gives 0, as does a number too large for 64 bits. No identifier gives 0 too.
std::int64_t colorIndexOf(const std::optional<std::string>& identifier) {
    if (!identifier) return 0;
    std::int64_t value = 0;
    const char* first = identifier->data();
    const char* last = first + identifier->size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last ? value : 0;
}

}  // namespace

// Pending sets only text and tint. Shown in the middle of a capture, it leaves the progress bar
// visible and the window not closable until complete arrives; shown after complete, it leaves the
// bar hidden and the window closable.
CaptureStatusDisplay captureStatusDisplay(CaptureStatus status) {
    switch (status) {
    case CaptureStatus::pending: return {"Pending", "PMRed", std::nullopt, std::nullopt, std::nullopt};
    case CaptureStatus::capturing: return {"Capturing", "PMRed", true, 0.0, false};
    case CaptureStatus::complete: return {"Complete", "PMGreen", false, 100.0, true};
    }
    return {};
}

// Labels are read once into pairs, so the comparison works on fixed strings and does not ask the
// zones again. Labels that differ only in case keep their order: "b", "A", "a" becomes "A", "a",
// "b".
void sortZonesByLabel(Zone& root) {
    Zone::ZoneList zones = root.zones();
    std::vector<std::pair<std::string, std::shared_ptr<Zone>>> labelled;
    labelled.reserve(zones.size());
    for (auto& zone : zones) labelled.emplace_back(zone->label(), zone);
    std::stable_sort(labelled.begin(), labelled.end(),
                     [](const auto& a, const auto& b) { return compareCaseInsensitive(a.first, b.first) < 0; });
    // Both lists have the same length, so every slot of the copied list is overwritten before the
    // root receives it as a whole.
    for (std::size_t i = 0; i < zones.size(); ++i) zones[i] = std::move(labelled[i].second);
    root.setZones(std::move(zones));
}

std::shared_ptr<CoordinateCacheViewController> CoordinateCacheViewController::make(Services services) {
    return std::make_shared<CoordinateCacheViewController>(std::move(services));
}

// The base class is built before the members, so the device and main queue are read from services
// before it is moved into services_.
CoordinateCacheViewController::CoordinateCacheViewController(Services services)
    : MonitoringWindowController({.display = MonitoringDisplay::coordinateCache,
                                  .controllerName = "coordinateCacheViewController",
                                  .title = "Coordinate Monitoring",
                                  .windowAutosaveName = "CoordinateCacheWindow",
                                  // It logs as the input monitor does; its own title tells the two windows apart.
                                  .displayLine = "Input Monitoring"},
                                 services.device, services.main),
      services_(std::move(services)) {}

CoordinateCacheViewController::~CoordinateCacheViewController() = default;

// Works only while a shared_ptr owns the controller, which make() provides. It cannot be called
// from the constructor, which is why the delegates are joined in viewDidLoad.
std::shared_ptr<CoordinateCacheViewController> CoordinateCacheViewController::self() {
    return std::static_pointer_cast<CoordinateCacheViewController>(shared_from_this());
}

// The block holds the parameter by reference, which relies on sync running it before it returns;
// an async call here would leave a dangling reference.
void CoordinateCacheViewController::setInternalCoordinateCache(std::shared_ptr<CoordinateCache> cache) {
    queue().sync([this, &cache] { internalCoordinateCache_ = std::move(cache); });
}

// Callers get their own shared pointer and keep it in a local while they work, so replacing the
// cache meanwhile does not destroy the one they are reading.
std::shared_ptr<CoordinateCache> CoordinateCacheViewController::internalCoordinateCache() const {
    return queue().sync([this] { return internalCoordinateCache_; });
}

// The view, the grid and the cache should be set before this call: without a view or grid the
// title, status and style are skipped, and the style is chosen from the cache's records.
void CoordinateCacheViewController::viewDidLoad(Display& display, ConversionSelection& selection) {
    display.addDelegate(self());
    selection.addDelegate(self());
    if (grid_) grid_->setStyle(gridStyleForCoordinates());
    updateSelectedConversionsTitle();
}

bool CoordinateCacheViewController::captureSelectedConversions() const {
    return device().captureSelectedConversions();
}

// Counts array conversions only, since conversions_ is filtered on arrival; the number can be
// lower than that of the conversions selected.
std::string CoordinateCacheViewController::selectedConversionsTitle() const {
    return "Capture " + std::to_string(conversions_.size()) + " selected conversions only";
}

void CoordinateCacheViewController::updateSelectedConversionsTitle() {
    if (view_) view_->showSelectedConversionsTitle(selectedConversionsTitle());
    showStatus(CaptureStatus::pending);
}

void CoordinateCacheViewController::showStatus(CaptureStatus status) {
    if (view_) view_->showCaptureStatus(captureStatusDisplay(status));
}

// The way for the capture queue to reach the view: view_ is read inside the posted block, on the
// main queue, because the window may have cleared it by then.
void CoordinateCacheViewController::postStatus(CaptureStatus status) {
    mainQueue().async([weak = weak_from_this(), status] {
        if (auto locked = weak.lock()) static_cast<CoordinateCacheViewController&>(*locked).showStatus(status);
    });
}

// One coordinate with rotation switches the whole grid to the wide cards, as all cards share one
// size. A missing or empty cache gives the narrow ones.
Style CoordinateCacheViewController::gridStyleForCoordinates() const {
    const auto cache = internalCoordinateCache();
    if (!cache) return Style::positionZoned;
    for (const CoordinateInput& record : cache->coordinateInputs())
        if (record.coordinate->usesRotation()) return Style::positionRotationZoned;
    return Style::positionZoned;
}

// No value means there is no cache, whereas an empty list means that nothing was selected or
// recorded. Callers treat the two differently: createZone stops at the first but still refreshes
// and saves after the second.
std::optional<std::vector<CoordinateInput>> CoordinateCacheViewController::coordinateInputs(
    bool selectedOnly, const std::vector<std::size_t>& selectedCells) const {
    const auto cache = internalCoordinateCache();
    if (!cache) return std::nullopt;
    std::vector<CoordinateInput> records = cache->coordinateInputs();
    if (!selectedOnly) return records;
    // The grid lists cells in the order they were clicked, so a copy is sorted into record order
    // and freed of duplicates. Cells 5, 2, 2 with four records give record 2 alone: index 5 is
    // dropped, since the cache may have shrunk since the click.
    std::vector<std::size_t> indexes = selectedCells;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::vector<CoordinateInput> chosen;
    for (std::size_t index : indexes)
        if (index < records.size()) chosen.push_back(records[index]);
    return chosen;
}

void CoordinateCacheViewController::selectionOption(bool on) {
    device().setCaptureSelectedConversions(on);
    logDeviceChange("CaptureSelectedConversions", on);
    if (services_.saveDevice) services_.saveDevice();
    showStatus(CaptureStatus::pending);
}

// The option, the selected conversions and the selected cells are all taken at the click, so
// changes made while the capture waits in its queue do not alter it.
void CoordinateCacheViewController::capturePosition(CaptureControl control) {
    userInfo("[Button] Capture Coordinate Position");
    const bool selectedOnly = device().captureSelectedConversions();
    std::vector<std::size_t> cells = grid_ ? grid_->selectedCells() : std::vector<std::size_t>{};
    // Only copies reach the capture queue: the main thread may change the originals meanwhile.
    services_.captureQueue.async([weak = weak_from_this(), control, selectedOnly, selected = conversions_,
                                  cells = std::move(cells)]() mutable {
        if (auto locked = weak.lock())
            static_cast<CoordinateCacheViewController&>(*locked).performCapture(control, selectedOnly,
                                                                                std::move(selected), std::move(cells));
    });
}

// Runs through to the save and the complete status even without targets or cache. Capturing makes
// the window not closable, and only complete undoes that, so an early return added here would
// leave it locked.
void CoordinateCacheViewController::performCapture(CaptureControl control, bool selectedConversionsOnly,
                                                   std::vector<std::shared_ptr<Conversion>> selected,
                                                   std::vector<std::size_t> selectedCells) {
    postStatus(CaptureStatus::capturing);
    std::vector<std::shared_ptr<Conversion>> targets;
    if (selectedConversionsOnly) {
        targets = std::move(selected);
    } else {
        for (const auto& conversion : services_.show().conversions())
            if (isArray(*conversion)) targets.push_back(conversion);
    }
    // Whole percent for each target: three targets give a step of 33 and progress of 33, 66 and
    // 99, after which complete sets 100. Above 100 targets the step is 0 and the bar waits for
    // complete. The test for no targets also prevents a division by zero.
    const int step = targets.empty() ? 0 : 100 / static_cast<int>(targets.size());
    // The option is negated on purpose: selected conversions look up their coordinate among all
    // records, while a capture for every array conversion of the show is limited to the selected
    // cards. In that second case an empty card selection writes no extent.
    const auto records = targets.empty() ? std::nullopt : coordinateInputs(!selectedConversionsOnly, selectedCells);
    if (records) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Conversion& target = *targets[i];
            const std::int64_t coordinate = target.coordinateIdentifier();
            const auto record = std::find_if(records->begin(), records->end(), [&](const CoordinateInput& r) {
                return r.coordinate->identifier() == coordinate;
            });
            // A target without a matching record is passed over together with its progress step,
            // but the next one counts it through i. With four targets and the second skipped, the
            // bar goes 25, 75, 100.
            if (record == records->end()) continue;
            // A target that lacks the control's axis keeps its extent, yet its progress is still
            // reported below.
            if (hasAxis(axesOf(target.dimensions()), control)) writeExtent(target, control, record->pose);
            const double progress = static_cast<double>((static_cast<int>(i) + 1) * step);
            mainQueue().async([weak = weak_from_this(), progress] {
                auto locked = weak.lock();
                auto* controller = static_cast<CoordinateCacheViewController*>(locked.get());
                if (controller && controller->view_) controller->view_->showProgress(progress);
            });
        }
    }
    services_.saveShow(true);
    postStatus(CaptureStatus::complete);
    // Leaves the complete status readable for a moment before the text returns to pending.
    mainQueue().asyncAfter(kPendingAfterComplete, [weak = weak_from_this()] {
        if (auto locked = weak.lock()) static_cast<CoordinateCacheViewController&>(*locked).showStatus(CaptureStatus::pending);
    });
}

// Gives each chosen record's coordinate a zone of its own, all with the same label and colour.
// Here the option is passed on unchanged, so true means the selected cards only, unlike in
// performCapture.
void CoordinateCacheViewController::createZone(const std::string& label, bool selectedCoordinatesOnly) {
    userInfo("[Button] Create Coordinate Zone");
    const auto records =
        coordinateInputs(selectedCoordinatesOnly, grid_ ? grid_->selectedCells() : std::vector<std::size_t>{});
    if (!records) return;
    const std::int64_t color = colorIndexOf(zoneColorIdentifier_);
    // Asked for at each call, because the window keeps the cache it was opened with and the engine
    // may since have made another; the new zones have to reach the one in use now.
    const auto engineCache = services_.engineCoordinateCache ? services_.engineCoordinateCache() : nullptr;
    for (const CoordinateInput& record : *records) {
        Coordinate& coordinate = *record.coordinate;
        const std::shared_ptr<Zone> root = coordinate.rootZone();
        // The first zone follows the axes the coordinate is bound to now.
        if (root->zones().empty()) coordinate.updateDimensions(false);
        // Read after the possible update above, so the zone, its bounds and the axes tested below
        // agree on the same dimensions.
        const Dimensions dimensions = coordinate.dimensions();
        const std::shared_ptr<Zone> zone = Zone::make(root, 0, true, dimensions);
        zone->setColorIndex(color);
        zone->setLabel(label);
        const Pose& p = record.pose;
        // Each axis in use gets bounds 0.1 either side of the current position: x at 2.0 gives 1.9
        // to 2.1. For the other axes no bound is set here.
        const DimensionAxes axes = axesOf(dimensions);
        // A bound that breaks the zone rules stays; the zone's flag records it.
        if (axes.x) {
            (void)zone->setMinX(p.x - 0.1, *root, dimensions);
            (void)zone->setMaxX(p.x + 0.1, *root, dimensions);
        }
        if (axes.y) {
            (void)zone->setMinY(p.y - 0.1, *root, dimensions);
            (void)zone->setMaxY(p.y + 0.1, *root, dimensions);
        }
        if (axes.z) {
            (void)zone->setMinZ(p.z - 0.1, *root, dimensions);
            (void)zone->setMaxZ(p.z + 0.1, *root, dimensions);
        }
        // Sorting needs the label, and the engine's cache is refreshed last, when bounds, label
        // and order of the zones are settled.
        sortZonesByLabel(*root);
        if (engineCache) engineCache->refreshZones(record.coordinate);
    }
    if (services_.requestFullRefresh) services_.requestFullRefresh();
    if (services_.reloadZoneOutline) services_.reloadZoneOutline();
    services_.saveShow(true);
}

// The index is kept as text, which colorIndexOf parses back when a zone is created.
void CoordinateCacheViewController::zoneColorSelected(std::int64_t index) {
    zoneColorIdentifier_ = std::to_string(index);
    if (view_) view_->showZoneColor(index);
}

// The dirty mark is taken before fullRefresh is looked at, so a full refresh clears it as well;
// with the operands swapped, the mark would survive and cause a second redraw at the next tick.
// The grid and view belong to the main queue, hence the post.
void CoordinateCacheViewController::displayRefresh(bool fullRefresh, bool openedShow) {
    if (closeOnOpenedShow(openedShow)) return;
    const auto cache = internalCoordinateCache();
    if (!cache) return;
    // Tested and cleared in one step: a pose taken after it marks the cache for the next tick.
    if (!cache->takeDirtyDisplay() && !fullRefresh) return;
    mainQueue().async([weak = weak_from_this(), fullRefresh] {
        if (auto locked = weak.lock()) static_cast<CoordinateCacheViewController&>(*locked).refreshGrid(fullRefresh);
    });
}

// The style is chosen again only on a full refresh, and before the redraw so that the new card
// size applies to it.
void CoordinateCacheViewController::refreshGrid(bool fullRefresh) {
    if (fullRefresh && grid_) grid_->setStyle(gridStyleForCoordinates());
    if (view_) view_->redrawGrid();
}

// Filters on the notifier's queue but assigns conversions_ on the main queue, where it is read.
// Null entries are dropped, so later code can dereference each one.
void CoordinateCacheViewController::conversionSelectionChanged(
    const std::vector<std::shared_ptr<Conversion>>& conversions) {
    std::vector<std::shared_ptr<Conversion>> arrays;
    for (const auto& conversion : conversions)
        if (conversion && isArray(*conversion)) arrays.push_back(conversion);
    mainQueue().async([weak = weak_from_this(), arrays = std::move(arrays)]() mutable {
        auto locked = weak.lock();
        if (!locked) return;
        auto& controller = static_cast<CoordinateCacheViewController&>(*locked);
        controller.conversions_ = std::move(arrays);
        controller.updateSelectedConversionsTitle();
    });
}

// Reads the records afresh, so the index is tested again even though the grid has just asked for
// the count: the cache may have changed between the two calls.
std::optional<GridTextViewItem> CoordinateCacheViewController::itemAt(std::size_t index, GridTextViewController&) {
    const auto cache = internalCoordinateCache();
    if (!cache) return std::nullopt;
    const std::vector<CoordinateInput> records = cache->coordinateInputs();
    if (index >= records.size()) return std::nullopt;
    const CoordinateInput& record = records[index];
    // Also protects the back() call below, which needs at least one zone. The grid leaves the slot
    // of such a record blank.
    if (record.zones.empty()) return std::nullopt;
    const Coordinate& coordinate = *record.coordinate;
    GridTextViewItem item;
    item.title = "[" + std::to_string(coordinate.identifier()) + "] " + coordinate.label();
    item.posTitle = "Position";
    item.rotTitle = "Rotation";
    // Texts are set only for axes in use; the others keep the item's defaults. Rotation has
    // dimensions of its own, tested separately below.
    const DimensionAxes axes = axesOf(coordinate.dimensions());
    const Pose& p = record.pose;
    if (axes.x) item.xPos = formatCoordinate(p.x);
    if (axes.y) item.yPos = formatCoordinate(p.y);
    if (axes.z) item.zPos = formatCoordinate(p.z);
    if (coordinate.usesRotation()) {
        const DimensionAxes rot = axesOf(coordinate.rotDimensions());
        if (rot.x) item.xRot = formatCoordinate(p.rX);
        if (rot.y) item.yRot = formatCoordinate(p.rY);
        if (rot.z) item.zRot = formatCoordinate(p.rZ);
    }
    item.zone = record.zones.back();
    return item;
}

// Counts records without zones too, although itemAt returns nothing for them. Leaving them out
// would shift the later cards against the record indexes used by the selection.
std::size_t CoordinateCacheViewController::numberOfItems(GridTextViewController&) {
    const auto cache = internalCoordinateCache();
    return cache ? cache->coordinateInputs().size() : 0;
}

}  // namespace pelomar
