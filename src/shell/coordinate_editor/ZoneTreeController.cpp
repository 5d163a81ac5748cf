/*
 * Turns what the user does in the zone outline into changes to the live zones, then passes those
 * changes to the engine and the store. Commands find their zones by row number in visibleZones,
 * which flattens the model using the set of expanded zones, so the selection, the clicked row and
 * the insertion point all shift when a zone opens or closes. Adding and typing refresh the engine
 * at once. Paste, drop and removal go through scheduleRefresh, which later checks validity again
 * and reloads the outline. Callbacks that may run late test alive_ before they touch the
 * controller.
 */
#include "shell/coordinate_editor/ZoneTreeController.h"

#include <algorithm>

#include "app/Alert.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/TextEntry.h"
#include "shell/coordinate_editor/CoordinateEngine.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/NamedColors.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

bool holds(const std::vector<Uuid>& identifiers, const Uuid& identifier) {
    return std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end();
}

}  // namespace

// The model reports typed text and drops back through these callbacks. They capture this directly,
// which holds because the model is a member of the controller and the controller can be neither
// copied nor moved.
ZoneTreeController::ZoneTreeController(Services services) : services_(std::move(services)) {
    model_.setCommit([this](const std::shared_ptr<Zone>& zone, ZoneColumn column, const QString& text) {
        commitText(zone, column, text.toStdString());
    });
    model_.setDrop(
        [this](const std::vector<Uuid>& dragged, const Zone* target) { return canDrop(dragged, target); },
        [this](const std::vector<Uuid>& dragged, const Zone* target, int row) { return drop(dragged, target, row); });
}

ZoneTreeController::~ZoneTreeController() = default;

void ZoneTreeController::showCoordinate(std::shared_ptr<Coordinate> coordinate) {
    // The clicked row is a position among the previous coordinate's rows, so keeping it would
    // point the next command at an unrelated zone.
    clicked_.reset();
    model_.setCoordinate(std::move(coordinate));
    // Has to follow the model's reset, because it walks the new top-level zones.
    restoreExpansion();
}

// Expansion is remembered by identifier rather than by address or row, so it outlives reloads and
// a switch to another coordinate and back.
void ZoneTreeController::setExpanded(const Zone& zone, bool expanded) {
    if (expanded)
        expanded_.insert(zone.identifier());
    else
        expanded_.erase(zone.identifier());
}

bool ZoneTreeController::isExpanded(const Zone& zone) const { return expanded_.count(zone.identifier()) != 0; }

// Only expands: zones missing from the set are left as the view has them. Without a view there is
// nobody to tell, but the set still decides which rows visibleZones counts.
void ZoneTreeController::restoreExpansion() {
    if (!view_) return;
    for (const std::shared_ptr<Zone>& zone : model_.topLevel())
        if (isExpanded(*zone)) view_->setZoneExpanded(*zone, true);
}

// With top-level zones A and D, and B and C inside A, the rows are A, B, C, D (0 to 3) while A is
// expanded and A, D (0 and 1) once it is collapsed. Every row number in this class is a position
// in this list.
std::vector<std::shared_ptr<Zone>> ZoneTreeController::visibleZones() const {
    std::vector<std::shared_ptr<Zone>> rows;
    for (const std::shared_ptr<Zone>& zone : model_.topLevel()) {
        rows.push_back(zone);
        if (!isExpanded(*zone)) continue;
        const auto& children = model_.children(*zone);
        rows.insert(rows.end(), children.begin(), children.end());
    }
    return rows;
}

// Compares addresses, not identifiers. A child of a collapsed zone has no row, so callers must
// handle an empty result.
std::optional<std::size_t> ZoneTreeController::rowOf(const Zone& zone) const {
    const auto rows = visibleZones();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].get() == &zone) return row;
    return std::nullopt;
}

std::vector<std::size_t> ZoneTreeController::selectedRows() const {
    const auto rows = visibleZones();
    std::vector<std::size_t> selected;
    // The selection model lists rows in no useful order and may still hold a child whose parent
    // has been collapsed. Such a child has no visible row and is left out.
    for (const QModelIndex& index : selection_.selectedRows()) {
        const std::shared_ptr<Zone> zone = model_.zone(index);
        const auto at = std::find(rows.begin(), rows.end(), zone);
        if (zone && at != rows.end()) selected.push_back(static_cast<std::size_t>(at - rows.begin()));
    }
    return sortedRows(std::move(selected));
}

// Rows past the end are dropped by zonesAt. An empty list clears the selection, since an empty
// range is still applied with ClearAndSelect.
void ZoneTreeController::selectRows(const std::vector<std::size_t>& rows) {
    QItemSelection chosen;
    for (const std::shared_ptr<Zone>& zone : zonesAt(rows)) {
        const QModelIndex index = model_.indexOf(*zone);
        chosen.select(index, index);
    }
    selection_.select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Unlike selectRows this also moves the current index and scrolls to the zone. A zone the model
// does not show leaves the selection as it was.
void ZoneTreeController::selectZone(const Zone& zone) {
    const QModelIndex index = model_.indexOf(zone);
    if (!index.isValid()) return;
    selection_.setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (view_) view_->scrollToZone(zone);
}

// Keeps the order and any repeats of the rows it is given; rows out of range are skipped.
std::vector<std::shared_ptr<Zone>> ZoneTreeController::zonesAt(const std::vector<std::size_t>& rows) const {
    const auto visible = visibleZones();
    std::vector<std::shared_ptr<Zone>> zones;
    for (std::size_t row : rows)
        if (row < visible.size()) zones.push_back(visible[row]);
    return zones;
}

std::vector<std::shared_ptr<Zone>> ZoneTreeController::actionItems() const {
    std::optional<std::size_t> clicked = clicked_;
    // A clicked row can outlast the rows it was set for, for example after a removal. Dropping it
    // lets the command fall back to the selection instead of aiming at a row that no longer
    // exists.
    if (clicked && *clicked >= visibleZones().size()) clicked.reset();
    return zonesAt(actionRows(selectedRows(), clicked));
}

// The anchor is the clicked row when it lies outside the selection, otherwise the lowest selected
// row. With A expanded over B and C, followed by a collapsed D, anchor A gives {A, 0}, anchor C
// gives {A, 2} and anchor D gives {null, 2}.
std::optional<ZoneInsertionPoint> ZoneTreeController::insertionPoint() const {
    const std::vector<std::size_t> selected = selectedRows();
    std::optional<std::size_t> anchor;
    if (clicked_ && std::find(selected.begin(), selected.end(), *clicked_) == selected.end())
        anchor = clicked_;
    else if (!selected.empty())
        anchor = selected.back();
    if (!anchor) return std::nullopt;
    const auto zones = zonesAt({*anchor});
    if (zones.empty()) return std::nullopt;
    const Zone& zone = *zones.front();
    // This is the row among the zone's siblings, not the visible row: D above is visible row 3 but
    // top-level row 1, and the model's insert calls count siblings.
    const auto index = static_cast<std::size_t>(model_.indexOf(zone).row());
    if (model_.level(zone) == 0) {
        if (isExpanded(zone)) return ZoneInsertionPoint{&zone, 0};
        return ZoneInsertionPoint{nullptr, index + 1};
    }
    // The raw pointer stays valid after the temporary is gone because the model's top-level list
    // still holds the parent.
    return ZoneInsertionPoint{model_.parentZone(zone).get(), index + 1};
}

void ZoneTreeController::addZone() {
    userInfo("[Button] Add Zone");
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate) return;
    // The first zone follows the axes the coordinate is bound to now.
    if (coordinate->rootZone()->zones().empty()) coordinate->updateDimensions(false);
    // Without an anchor the new zone goes after the last top-level zone.
    const std::optional<ZoneInsertionPoint> point = insertionPoint();
    const Zone* parent = point ? point->parent : nullptr;
    const std::size_t index = point ? point->index : model_.topLevel().size();
    // A zone below a child would make a third level, which the model does not show.
    if (parent && model_.level(*parent) > 0) return;
    const std::shared_ptr<Zone> zone = model_.addZone(parent, index, coordinate->dimensions());
    if (!zone) return;
    selectZone(*zone);
    services_.engine.refreshZones(coordinate);
    services_.engine.requestFullRefresh();
    services_.store.save(true);
}

// Applies one typed cell to the live zone. The zone may have left the outline while its editor was
// open, so it must still be in the model; that also guarantees the parent dereferenced below.
void ZoneTreeController::commitText(const std::shared_ptr<Zone>& zone, ZoneColumn column, std::string_view text) {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate || !zone || !model_.contains(*zone)) return;
    const std::shared_ptr<Zone> parent = model_.parentZone(*zone);
    const Dimensions dimensions = coordinate->dimensions();
    // Taken before the change, so a relative entry is worked out from the bound's old value.
    const ZoneBox box = zone->box();
    // A bound that breaks the zone rules is kept; the zone's flag and red bounds show it.
    switch (column) {
        case ZoneColumn::label: zone->setLabel(std::string(text)); break;
        case ZoneColumn::minX: (void)zone->setMinX(parseNumericEntry(text, box.minX), *parent, dimensions); break;
        case ZoneColumn::maxX: (void)zone->setMaxX(parseNumericEntry(text, box.maxX), *parent, dimensions); break;
        case ZoneColumn::minY: (void)zone->setMinY(parseNumericEntry(text, box.minY), *parent, dimensions); break;
        case ZoneColumn::maxY: (void)zone->setMaxY(parseNumericEntry(text, box.maxY), *parent, dimensions); break;
        case ZoneColumn::minZ: (void)zone->setMinZ(parseNumericEntry(text, box.minZ), *parent, dimensions); break;
        case ZoneColumn::maxZ: (void)zone->setMaxZ(parseNumericEntry(text, box.maxZ), *parent, dimensions); break;
        // The actions column takes no text. Returning here skips the refresh and the save.
        case ZoneColumn::actions: return;
    }
    // A label does not alter the zone's extent, so the engine's zone pass is left out for it; the
    // display refresh and the save still follow.
    if (column != ZoneColumn::label) services_.engine.refreshZones(coordinate);
    model_.zoneChanged(*zone);
    selectZone(*zone);
    services_.engine.requestFullRefresh();
    services_.store.save(true);
}

void ZoneTreeController::colorButtonPressed(const Zone& zone) {
    userInfo("[Button] Color");
    selectZone(zone);
}

void ZoneTreeController::actionsButtonPressed(const Zone& zone) {
    userInfo("[Button] Zone Actions");
    selectZone(zone);
}

// Writes only identifiers, in row order. The zones' contents are read when they are pasted.
void ZoneTreeController::copyZones() {
    userInfo("[Button] Copy Zones");
    const std::vector<std::shared_ptr<Zone>> targets = actionItems();
    if (targets.empty()) return;
    std::vector<Uuid> identifiers;
    for (const std::shared_ptr<Zone>& zone : targets) {
        bool insideAnother = false;
        // Climbs from the zone towards the root, which is not a row of the model and so ends the
        // loop. If A and its child B are both targets, only A is written; otherwise a paste would
        // produce B twice, once inside A's copy and once by itself.
        for (auto parent = model_.parentZone(*zone); parent && model_.contains(*parent);
             parent = model_.parentZone(*parent))
            insideAnother = insideAnother || std::find(targets.begin(), targets.end(), parent) != targets.end();
        if (!insideAnother) identifiers.push_back(zone->identifier());
    }
    services_.pasteboard.writeIdentifiers(identifiers);
}

void ZoneTreeController::pasteZones() {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate) return;
    // The sources are looked up in the live show, so a zone edited since the copy pastes as it is
    // now and a zone removed since does not paste. They come out in show order, whatever order the
    // pasteboard has.
    const std::vector<Uuid> identifiers = services_.pasteboard.readIdentifiers();
    std::vector<std::shared_ptr<Zone>> sources;
    for (const std::shared_ptr<Coordinate>& each : showCoordinates(services_.show()))
        for (const std::shared_ptr<Zone>& zone : each->rootZone()->allZones())
            if (std::find(identifiers.begin(), identifiers.end(), zone->identifier()) != identifiers.end())
                sources.push_back(zone);
    if (sources.empty()) return;
    userInfo("[Button] Paste Zones");
    const std::optional<ZoneInsertionPoint> point = insertionPoint();
    const Zone* parent = point ? point->parent : nullptr;
    const std::size_t index = point ? point->index : model_.topLevel().size();
    // Zones nest two levels deep at most; the sources are judged before any copy is made,
    // so a refused paste registers nothing.
    const int level = parent ? model_.level(*parent) : -1;
    // The level is -1 for the root and 0 for a top-level parent. A source whose childLevels is 1
    // gives 0 at the root and passes, but gives 1 inside a top-level zone, and that one source
    // refuses the whole paste.
    for (const std::shared_ptr<Zone>& source : sources)
        if (source->childLevels() + level > 0) return;
    // The copies join the live show: their desk-controlled actions register once, here.
    ZoneTreeModel::ZoneList copies;
    for (const std::shared_ptr<Zone>& source : sources)
        copies.push_back(source->deepCopy(services_.engine.deskUniverses()));
    model_.insertZones(copies, parent, index);
    // Rows can be worked out only once the copies are in the model. A copy without a visible row
    // is left out of the selection.
    std::vector<std::size_t> rows;
    for (const std::shared_ptr<Zone>& copy : copies)
        if (const auto row = rowOf(*copy)) rows.push_back(*row);
    selectRows(rows);
    if (view_ && !copies.empty()) view_->scrollToZone(*copies.front());
    scheduleRefresh();
    services_.store.save(true);
}

std::unique_ptr<ZoneActionController> ZoneTreeController::zoneActionEditor(std::shared_ptr<Zone> zone) {
    return std::make_unique<ZoneActionController>(
        ZoneActionController::Services{
            .show = services_.show,
            .store = services_.store,
            .engine = services_.engine,
            .alerts = services_.alerts,
            .pasteboard = services_.pasteboard,
            .zoneChanged =
                [this, alive = std::weak_ptr<bool>(alive_)](const Zone& changed) {
                    // The editor may outlive this controller, so alive_ is tested before this is
                    // used. The zone may also have been removed, or another coordinate shown, in
                    // which case there is no row to redraw.
                    if (alive.lock() && model_.contains(changed)) model_.zoneChanged(changed);
                }},
        std::move(zone));
}

void ZoneTreeController::zoneColorSelected(std::int64_t colorIndex, const Uuid& identifier) {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    // The range is checked before the value is stored, and the sign before the cast, since a
    // negative number would turn into a huge unsigned one.
    if (!coordinate || colorIndex < 0 || static_cast<std::size_t>(colorIndex) >= kZoneColorCount) return;
    const std::shared_ptr<Zone> zone = coordinate->rootZone()->zone(identifier);
    if (!zone) return;
    zone->setColorIndex(colorIndex);
    model_.zoneChanged(*zone);
    // A colour leaves the zone's bounds alone, so a display refresh is enough and the engine's
    // zone pass is not asked for.
    services_.engine.requestFullRefresh();
    services_.store.save(true);
}

// Decides without changing anything, and drop calls it again before it moves zones. A null target
// means the top level, which takes any zone the outline can hold.
bool ZoneTreeController::canDrop(const std::vector<Uuid>& dragged, const Zone* target) const {
    if (!target) return true;
    if (!model_.contains(*target)) return false;
    // The target and its parent, if it has one, are all the zones above the landing place.
    // Dragging either of them there would put a zone inside itself.
    std::vector<Uuid> lineage{target->identifier()};
    if (model_.level(*target) > 0) lineage.push_back(model_.parentZone(*target)->identifier());
    for (const Uuid& identifier : dragged)
        if (holds(lineage, identifier)) return false;
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate) return false;
    const int level = model_.level(*target);
    // Under a top-level target the level is 0, so only zones with no child levels pass. Under a
    // child it is 1, so every dragged zone of this outline is refused.
    for (const std::shared_ptr<Zone>& zone : model_.allZones())
        if (holds(dragged, zone->identifier()) && zone->childLevels() + level > 0) return false;
    return true;
}

bool ZoneTreeController::drop(const std::vector<Uuid>& dragged, const Zone* target, int row) {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (dragged.empty() || !coordinate || !canDrop(dragged, target)) return false;
    std::vector<std::shared_ptr<Zone>> moved;
    // Collected in outline order, not drag order, so the zones land in the order they were shown
    // and a repeated identifier counts once.
    for (const std::shared_ptr<Zone>& zone : model_.allZones())
        if (holds(dragged, zone->identifier())) moved.push_back(zone);
    // A drop onto a zone makes the dragged zones its first children.
    model_.moveZones(moved, target, row < 0 ? 0 : static_cast<std::size_t>(row));
    if (target) {
        // Recorded here as well as told to the view, so the moved zones count as visible rows even
        // when no view is attached.
        expanded_.insert(target->identifier());
        if (view_) view_->setZoneExpanded(*target, true);
    }
    scheduleRefresh();
    services_.store.save(true);
    return true;
}

void ZoneTreeController::scheduleRefresh() {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate) return;
    // The task keeps the coordinate's identifier rather than a pointer and looks it up again when
    // due. Calls are not merged: each one queues its own pass.
    services_.main.asyncAfter(kRefreshDelay,
                              [this, alive = std::weak_ptr<bool>(alive_), id = coordinate->uniqueIdentifier()] {
                                  // Must come first, because everything below reaches through
                                  // this.
                                  if (!alive.lock()) return;
                                  // The coordinate may have gone, or the outline moved on to another, meanwhile.
                                  for (const std::shared_ptr<Coordinate>& each : showCoordinates(services_.show())) {
                                      if (each->uniqueIdentifier() != id) continue;
                                      // Validity is settled before the reload so that the redrawn
                                      // bounds show the new flags. The engine is told even if the
                                      // outline has moved on to another coordinate.
                                      each->rootZone()->updateValidity(each->dimensions());
                                      if (each == this->coordinate()) reloadKeepingRows();
                                      services_.engine.refreshZones(each);
                                      services_.engine.requestFullRefresh();
                                      return;
                                  }
                              });
}

// The immediate form of scheduleRefresh's work, for the coordinate shown now.
void ZoneTreeController::refreshZoneTree() {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate) return;
    coordinate->rootZone()->updateValidity(coordinate->dimensions());
    reloadKeepingRows();
    services_.engine.refreshZones(coordinate);
    services_.engine.requestFullRefresh();
}

// The rows are noted first because the model's reset empties the selection. They come back by
// position, not by zone: if row 2 was selected, row 2 is selected again even when another zone now
// stands there.
void ZoneTreeController::reloadKeepingRows() {
    const std::vector<std::size_t> rows = selectedRows();
    model_.reload();
    restoreExpansion();
    selectRows(rows);
}

Alert ZoneTreeController::removeZoneAlert() {
    return removalAlert("Remove zone?", "Are you sure you wish to remove this zone? This cannot be undone.");
}

void ZoneTreeController::removeZones() {
    const std::shared_ptr<Coordinate> coordinate = this->coordinate();
    if (!coordinate) return;
    userInfo("[Button] Remove Zone");
    const std::vector<std::shared_ptr<Zone>> targets = actionItems();
    if (targets.empty()) return;
    const auto visible = visibleZones();
    const std::optional<std::size_t> first = rowOf(*targets.front());
    // The zone to select afterwards is chosen while the rows are still complete, and kept by
    // identifier because the row numbers change as zones go.
    const std::optional<std::size_t> above = first ? rowAfterRemoval(*first) : std::nullopt;
    std::optional<Uuid> kept;
    if (above) kept = visible[*above]->identifier();
    std::vector<Uuid> identifiers;
    for (const std::shared_ptr<Zone>& zone : targets) identifiers.push_back(zone->identifier());

    // Any answer other than 0 leaves the zones untouched.
    if (services_.alerts.runModal(removeZoneAlert()) != 0) return;
    // The alert ran a nested loop: the zones are looked up again.
    if (this->coordinate() != coordinate) return;
    std::vector<Uuid> removed;
    for (const Uuid& identifier : identifiers) {
        // A target inside another target has already gone with it, so its identifier is skipped.
        if (holds(removed, identifier)) continue;
        // Read afresh for each target, because the previous removal changed the list.
        const auto all = model_.allZones();
        const auto zone =
            std::find_if(all.begin(), all.end(), [&](const auto& z) { return z->identifier() == identifier; });
        if (zone == all.end()) continue;
        // The parent comes from the model: a child of a collapsed zone leaves that zone too.
        const std::shared_ptr<Zone> parent = model_.parentZone(**zone);
        removed = removeZone(*zone, *parent, std::move(removed));
    }
    // Cleared before the kept zone is selected. If no zone carries that identifier any more, the
    // selection stays empty.
    selection_.clearSelection();
    if (kept) {
        for (const std::shared_ptr<Zone>& zone : model_.allZones())
            if (zone->identifier() == *kept) selectZone(*zone);
    }
    scheduleRefresh();
    services_.store.save(true);
}

// Works depth first: removing A with children B and C appends B, C, A to the list. The list is
// passed in and handed back so that removeZones can tell which targets are already gone.
std::vector<Uuid> ZoneTreeController::removeZone(const std::shared_ptr<Zone>& zone, Zone& parent,
                                                 std::vector<Uuid> removed) {
    for (const std::shared_ptr<Zone>& child : zone->zones()) removed = removeZone(child, *zone, std::move(removed));
    removed.push_back(zone->identifier());
    // The engine is told while the zone is still in its parent's list and in the model.
    services_.engine.zoneRemoved(zone);
    model_.takeOut(*zone, parent);
    // The siblings left behind are checked again without the removed zone. The coordinate is
    // dereferenced unchecked because removeZones has already made sure one is shown.
    parent.validateChildren(coordinate()->dimensions());
    return removed;
}

}  // namespace pelomar
