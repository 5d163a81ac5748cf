/*
 * Keeps the Edit, Show and Active outlines in step with the display mode, the groups' expansion
 * and the text search. Rows are passed around as identifiers and turned into row numbers through a
 * `VisibleRows` built from the tree and the outline's current expansion, so methods that reveal
 * conversions open their groups first and build the rows afterwards. The mode stored in the device
 * decides which outline's selection is published and feeds into the state of the find buttons.
 * Results leave through the views and the callbacks in `services_`.
 */
#include "shell/main_window/OutlineController.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {

namespace {

// Any mode other than show and active reads as "edit", the same fallback as in `outlineOf`, so the
// logged name and the outline agree.
std::string_view caseName(Device::DisplayMode mode) {
    switch (mode) {
        case Device::DisplayMode::show: return "show";
        case Device::DisplayMode::active: return "active";
        default: return "edit";
    }
}

}  // namespace

Outline outlineOf(Device::DisplayMode mode) {
    switch (mode) {
        case Device::DisplayMode::show: return Outline::show;
        case Device::DisplayMode::active: return Outline::active;
        default: return Outline::edit;
    }
}

// `services_` keeps references to the views and the device, so both must outlive the controller.
OutlineController::OutlineController(Services services) : services_(std::move(services)) {}

// Built anew on each call from the expansion at that moment; a list taken before groups are opened
// lacks the rows they reveal.
VisibleRows OutlineController::rows(Outline outline) {
    return VisibleRows(services_.views.tree(), services_.views.expandedGroups(outline));
}

// Ignores conversion rows and the Active outline. Opening a closed group in Edit sets the group's
// flag, opens it in Show and saves once.
void OutlineController::groupExpansionChanged(Outline outline, const OutlineNode& node, bool expanded) {
    if (!node.group || outline == Outline::active) return;
    const bool before = node.group->expanded();
    node.group->setExpanded(expanded);
    // The mirrored call finds the flag already set and saves nothing more.
    services_.views.setGroupExpanded(outline == Outline::edit ? Outline::show : Outline::edit,
                                     node.group->identifier, expanded);
    // Compares with the value read before `setExpanded`; a view that reports a state the group
    // already has causes no save.
    if (before != expanded) services_.saveShow();
}

ConversionList OutlineController::selectedConversions() {
    const Outline outline = outlineOf(services_.device.displayMode());
    // The Active outline is matched against its own list of rows rather than the tree. The outer
    // loop runs over the selection, so the result keeps the selection's order.
    if (outline == Outline::active) {
        const ConversionList active = services_.views.activeRows();
        const std::vector<Uuid> selected = services_.views.selectedRows(Outline::active);
        ConversionList conversions;
        for (const Uuid& identifier : selected)
            for (const std::shared_ptr<Conversion>& conversion : active)
                if (conversion->identifier() == identifier) conversions.push_back(conversion);
        return conversions;
    }
    // Selected group rows have no conversion and drop out here, as do identifiers the tree cannot
    // find.
    const OutlineTree& tree = services_.views.tree();
    ConversionList conversions;
    for (const Uuid& identifier : services_.views.selectedRows(outline)) {
        const OutlineNode* node = tree.find(identifier);
        if (node && node->conversion) conversions.push_back(node->conversion);
    }
    return conversions;
}

// The published conversions come from the outline of the current display mode; `outline` decides
// only whether the summary is updated.
void OutlineController::selectionChanged(Outline outline) {
    ConversionList selected = selectedConversions();
    // Counted before the list is moved into `publishSelection`, after which its size can no longer
    // be relied on.
    const auto count = static_cast<std::int64_t>(selected.size());
    services_.publishSelection(std::move(selected));
    if (outline == Outline::edit) services_.updateSummary(count, false);
}

void OutlineController::expandGroups(const ConversionList& conversions, Outline outline) {
    std::vector<Uuid> groups;
    for (const std::shared_ptr<ConversionGroup>& group : services_.views.tree().groupsHolding(conversions))
        groups.push_back(group->identifier);
    services_.views.expandGroups(outline, groups);
}

// Translates the clicked and selected identifiers with one row list, so their numbers are
// comparable. An identifier without a row there yields no number.
OutlinePointing OutlineController::pointing(Outline outline) {
    const VisibleRows shown = rows(outline);
    OutlinePointing pointing;
    if (const std::optional<Uuid> clicked = services_.views.clickedRow(outline)) pointing.clickedRow = shown.rowOf(*clicked);
    for (const Uuid& identifier : services_.views.selectedRows(outline))
        if (const std::optional<std::size_t> row = shown.rowOf(identifier)) pointing.selectedRows.push_back(*row);
    return pointing;
}

std::vector<const OutlineNode*> OutlineController::itemsForAction(Outline outline) {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function that applies the targeting rule.
    return pelomar::itemsForAction(rows(outline), pointing(outline));
}

std::optional<InsertionPoint> OutlineController::insertionPoint(Outline outline) {
    return pelomar::insertionPoint(rows(outline), pointing(outline), services_.views.expandedGroups(outline));
}

void OutlineController::selectConversions(const ConversionList& conversions, Outline outline, bool reveal) {
    // Must come before `rows(outline)` below, or conversions inside groups that were closed would
    // have no row and be skipped.
    if (reveal) expandGroups(conversions, Outline::edit);
    std::vector<Uuid> selected;
    if (outline == Outline::active) {
        // Here conversions are matched by shared pointer, so an equal identifier on a different
        // object does not count.
        const ConversionList active = services_.views.activeRows();
        for (const std::shared_ptr<Conversion>& conversion : conversions)
            if (std::find(active.begin(), active.end(), conversion) != active.end())
                selected.push_back(conversion->identifier());
    } else {
        const VisibleRows shown = rows(outline);
        for (const std::shared_ptr<Conversion>& conversion : conversions)
            if (shown.rowOf(conversion->identifier())) selected.push_back(conversion->identifier());
    }
    services_.views.selectRows(outline, selected);
}

void OutlineController::rowsDropped(const OutlineNode* target) {
    // A drop on a group opens that one node; a top-level drop visits the whole top level, where
    // the loop passes over conversions.
    const std::vector<const OutlineNode*> open = target ? std::vector{target} : services_.views.tree().topLevel();
    for (const OutlineNode* node : open)
        if (node->group) services_.views.setGroupExpanded(Outline::edit, node->group->identifier, true);
    services_.saveShow();
}

// Carries the selection over while the device still holds the old mode, then switches. The find
// buttons and the published selection read the mode from the device, so both must follow
// `setDisplayMode`. Choosing the current mode again does nothing, not even a log line.
void OutlineController::changeDisplayMode(Device::DisplayMode mode, bool shift) {
    const Device::DisplayMode old = services_.device.displayMode();
    if (mode == old) return;
    userInfo("[Button] Display Mode " + std::string(caseName(mode)));
    const Outline from = outlineOf(old), to = outlineOf(mode);
    // Nothing is carried into the Active outline. Without Shift, the selection the target outline
    // already has is left alone.
    if (shift && to != Outline::active) {
        std::vector<Uuid> carried;
        if (from == Outline::active) {
            const ConversionList conversions = [&] {
                const ConversionList active = services_.views.activeRows();
                const std::vector<Uuid> selected = services_.views.selectedRows(Outline::active);
                ConversionList list;
                for (const std::shared_ptr<Conversion>& conversion : active)
                    if (std::find(selected.begin(), selected.end(), conversion->identifier()) != selected.end())
                        list.push_back(conversion);
                return list;
            }();
            // Opens the groups in the target outline first, so that the carried conversions have
            // rows when `selectRows` runs.
            expandGroups(conversions, to);
            for (const std::shared_ptr<Conversion>& conversion : conversions) carried.push_back(conversion->identifier());
        } else {
            // The same row numbers: both outlines show one tree.
            const VisibleRows oldRows = rows(from), newRows = rows(to);
            for (const Uuid& identifier : services_.views.selectedRows(from)) {
                const std::optional<std::size_t> row = oldRows.rowOf(identifier);
                // The row number is carried, not the identifier. With five rows in the target,
                // selected row 3 takes whatever stands at its row 3, while row 7 is dropped.
                if (row && *row < newRows.size()) carried.push_back(newRows.at(*row).identifier());
            }
        }
        services_.views.selectRows(to, carried);
        const VisibleRows shown = rows(to);
        // Finds the topmost carried row: for rows 9, 4 and 6 the view scrolls to 4. With no
        // carried row it does not scroll.
        std::optional<std::size_t> first;
        for (const Uuid& identifier : carried)
            if (std::optional<std::size_t> row = shown.rowOf(identifier); row && (!first || *row < *first)) first = row;
        if (first) services_.views.scrollTo(to, shown.at(*first).identifier());
    }
    services_.device.setDisplayMode(mode);
    logDeviceChange("displayMode", std::string(caseName(mode)));
    services_.views.showDisplayMode(mode);
    updateFindButtons();
    services_.publishSelection(selectedConversions());
    services_.updateSummary(0, true);
    services_.device.save();
}

// The numbers must come from the Edit outline's current rows, since they index `shown` directly.
// An empty list clears the selection and skips the scroll, where `min_element` would have nothing
// to point at.
void OutlineController::selectSearchRows(const std::vector<std::size_t>& found) {
    const VisibleRows shown = rows(Outline::edit);
    std::vector<Uuid> identifiers;
    for (std::size_t row : found) identifiers.push_back(shown.at(row).identifier());
    services_.views.selectRows(Outline::edit, identifiers);
    if (!found.empty())
        services_.views.scrollTo(Outline::edit, shown.at(*std::min_element(found.begin(), found.end())).identifier());
}

void OutlineController::searchForText(const std::string& text, bool visibleOnly) {
    if (text.empty()) {
        clearSearch();
        return;
    }
    const ConversionList conversions = services_.conversions();
    // Opens the groups above matching conversions before the search is given the rows, so hidden
    // matches gain one. With `visibleOnly` the expansion stays as it is.
    if (!visibleOnly) expandGroups(conversionsMatchingText(conversions, text), Outline::edit);
    search_.search(conversions, text, visibleOnly, rows(Outline::edit));
    if (!search_.results().empty()) {
        const std::optional<std::size_t> row = search_.currentRow(rows(Outline::edit));
        // A first result without a row selects nothing.
        if (row) selectSearchRows({*row});
    }
    updateFindButtons();
}

// Passes freshly built rows at each step, so groups opened or closed since the last step are taken
// into account. A result without a row leaves the selection unchanged.
void OutlineController::findNext() {
    if (search_.results().empty()) return;
    if (const std::optional<std::size_t> row = search_.next(rows(Outline::edit))) selectSearchRows({*row});
}

void OutlineController::findPrevious() {
    if (search_.results().empty()) return;
    if (const std::optional<std::size_t> row = search_.previous(rows(Outline::edit))) selectSearchRows({*row});
}

void OutlineController::findAll() {
    // Without a result that has a row nothing stays selected: a Delete that follows acts on
    // no row that was not found.
    selectSearchRows(search_.allRows(rows(Outline::edit)));
}

// Drops the results and refreshes the buttons; the selected rows stay selected.
void OutlineController::clearSearch() {
    search_.clear();
    updateFindButtons();
}

// Depends on both the search state and the device's mode, so it has to run again after either
// changes.
void OutlineController::updateFindButtons() {
    services_.views.showFindResults(search_.resultsCountText(), search_.findButtonsEnabled(services_.device.displayMode()));
}

OutlineColumns::Family OutlineController::showColumnsMenu() {
    userInfo("[Button] Columns");
    return OutlineColumns::familyOf(services_.device.displayMode());
}

void OutlineController::showSelectMenu() { userInfo("[Button] Select"); }

}  // namespace pelomar
