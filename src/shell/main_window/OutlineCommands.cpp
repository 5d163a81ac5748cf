/*
 * Carries out the commands that add, group, copy, paste and delete conversions and groups in the
 * Edit outline. A command first resolves the selection or clicked row into nodes or an insertion
 * point, then changes the show's lists and the tree model, and finally sets the selection and
 * saves the show. Positions are read before the model changes, and the show's lists are updated
 * before insertItems, which receives them as arguments. The pasteboard carries identifiers alone,
 * so the pasting commands work from the objects as they are at the time of pasting.
 */
#include "shell/main_window/OutlineCommands.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "app/General/Log.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/MapPoint.h"
#include "model/Settings.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/Pasteboard.h"

namespace pelomar {

namespace {

// Each search resumes where the last erase happened, since the following text has moved up to that
// place. The fragment must not be empty: an empty one is found everywhere and erases nothing, so
// the loop would not end.
void removeAll(std::string& text, std::string_view fragment) {
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at))
        text.erase(at, fragment.size());
}

bool isArray(ConversionType type) { return type == ConversionType::array || type == ConversionType::arrayIntensity; }

bool isMapLike(ConversionType type) {
    return type == ConversionType::map || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistance || type == ConversionType::sourceTargetDistanceIntensity;
}

// Limits a level to 0...100: -3 gives 0, 42.5 stays and 130 gives 100.
double percent(double value) { return value <= 0 ? 0 : std::min(value, 100.0); }

void copyExtents(Conversion& target, const Conversion& source) {
    target.setInputMinX(source.inputMinX());
    target.setInputMaxX(source.inputMaxX());
    target.setInputMinY(source.inputMinY());
    target.setInputMaxY(source.inputMaxY());
    target.setInputMinZ(source.inputMinZ());
    target.setInputMaxZ(source.inputMaxZ());
}

}  // namespace

// The match is exact and case-sensitive. The table is built on the first call and its keys are
// literals, so the string views in it stay valid.
std::optional<PasteIntoFieldGroup> pasteIntoFieldGroup(std::string_view identifier) {
    static const std::map<std::string_view, PasteIntoFieldGroup> groups{
        {"pasteInto", PasteIntoFieldGroup::pasteInto}, {"inputOutput", PasteIntoFieldGroup::inputOutput},
        {"inputExtents", PasteIntoFieldGroup::inputExtents}, {"offsets", PasteIntoFieldGroup::offsets},
        {"logicTime", PasteIntoFieldGroup::logicTime}, {"inhibitLevel", PasteIntoFieldGroup::inhibitLevel}};
    auto found = groups.find(identifier);
    if (found == groups.end()) return std::nullopt;
    return found->second;
}

void copyFieldGroup(Conversion& target, PasteIntoFieldGroup group, const Conversion& source) {
    // The source's type decides which fields are copied, and the target's type decides whether
    // output values are limited to percentages. A source that is neither an array nor map-like
    // gives nothing for inputOutput.
    const ConversionType type = source.conversionType();
    switch (group) {
        case PasteIntoFieldGroup::pasteInto: return;
        case PasteIntoFieldGroup::inputOutput:
            if (isArray(type)) {
                copyExtents(target, source);
                const bool intensity = isIntensity(target.conversionType());
                for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner) {
                    const double value = source.outputCorner(corner);
                    // A source corner of 180 arrives as 100 in an intensity target and as 180 in
                    // any other.
                    target.setOutputCorner(corner, intensity ? percent(value) : value);
                }
            } else if (isMapLike(type)) {
                const bool intensity = isIntensity(target.conversionType());
                // Every call makes its own points, so several targets of one paste do not share
                // them with each other or with the source. The list is complete before it is set,
                // which also keeps the loop valid when the source is itself one of the targets.
                MapPointList copies;
                for (const std::shared_ptr<MapPoint>& point : *source.mapPoints()) {
                    std::shared_ptr<MapPoint> copy = point->copy();
                    if (intensity) copy->setOutput(percent(copy->output()));
                    copies.push_back(std::move(copy));
                }
                target.setMapPoints(std::move(copies));
            }
            return;
        case PasteIntoFieldGroup::inputExtents:
            // Input extents are taken from array sources alone; for a map-like source this group
            // leaves the target as it was.
            if (isArray(type)) copyExtents(target, source);
            return;
        case PasteIntoFieldGroup::offsets:
            target.setInputXOffset(source.inputXOffset());
            target.setInputYOffset(source.inputYOffset());
            target.setInputZOffset(source.inputZOffset());
            target.setInputXOffsetController(source.inputXOffsetController());
            target.setInputYOffsetController(source.inputYOffsetController());
            target.setInputZOffsetController(source.inputZOffsetController());
            return;
        case PasteIntoFieldGroup::logicTime: target.setTimeController(source.timeController()); return;
        case PasteIntoFieldGroup::inhibitLevel: target.setInhibitLevel(source.inhibitLevel()); return;
    }
}

Alert removalAlert(std::size_t conversions, std::size_t groups) {
    // The callers go ahead only when runModal answers 0 and treat other answers as a cancel, so
    // the confirming button has to stay first in the list.
    Alert alert{.style = Alert::Style::informational, .buttons = {"Remove", "Cancel"}};
    // The counts keep the plural also for one.
    const std::string c = std::to_string(conversions), g = std::to_string(groups);
    // Tested first, so the wording for groups alone would also be used with both counts at zero;
    // deleteItems returns before that can happen. Its counts are those of the selected rows: a
    // group selected together with one conversion inside it is reported as 1 and 1.
    if (conversions < 1) {
        alert.title = "Remove conversion groups?";
        alert.text = "Are you sure you wish to remove " + g +
                     " selected conversion groups, and all nested items? This cannot be undone.";
    } else if (groups < 1) {
        alert.title = "Remove conversions?";
        alert.text = "Are you sure you wish to remove " + c + " selected conversions? This cannot be undone.";
    } else {
        alert.title = "Remove conversion groups and conversions?";
        alert.text = "Are you sure you wish to remove " + g + " selected conversion groups, " + c +
                     " selected conversions, and all nested items? This cannot be undone.";
    }
    return alert;
}

Alert pasteIntoAlert(std::string_view title) {
    // The menu title supplies the name: "Paste Offsets..." is reduced to "Offsets", which gives
    // the title "Replace Offsets?".
    std::string name(title);
    removeAll(name, "Paste ");
    removeAll(name, "...");
    return Alert{.style = Alert::Style::informational,
                 .title = "Replace " + name + "?",
                 .text = "Are you sure you wish to replace the " + name +
                         " of the selected conversions? This cannot be undone.",
                 .buttons = {"Replace", "Cancel"}};
}

OutlineCommands::OutlineCommands(Services services) : services_(std::move(services)) {}

ShowTreeEdits OutlineCommands::edits() { return ShowTreeEdits(show(), services_.engine); }

// Row numbers depend on which groups are open in that outline and change with the tree, so
// deleteItems calls this once before the removal and again after it.
VisibleRows OutlineCommands::rows(Outline outline) {
    return VisibleRows(services_.model.tree(), services_.views.expandedGroups(outline));
}

bool OutlineCommands::editMode() const { return services_.device.displayMode() == Device::DisplayMode::edit; }

std::vector<const OutlineNode*> OutlineCommands::topmost(const std::vector<const OutlineNode*>& items) {
    // Looks up the whole parent chain, so an item goes even when its listed ancestor is several
    // levels up. A group, a conversion inside it and an unrelated conversion are reduced to the
    // group and the unrelated conversion. The input order is kept and repeated items are dropped.
    std::unordered_set<const OutlineNode*> listed(items.begin(), items.end());
    std::vector<const OutlineNode*> kept;
    for (const OutlineNode* item : items) {
        bool nested = false;
        for (const OutlineNode* up = item->parent; up && !nested; up = up->parent) nested = listed.contains(up);
        if (!nested && std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(item);
    }
    return kept;
}

void OutlineCommands::select(const std::vector<Uuid>& selected, bool scroll) {
    services_.views.selectRows(Outline::edit, selected);
    // Scrolls to the first identifier of the list, so callers put the row that should be in view
    // first; front needs the test for an empty list.
    if (scroll && !selected.empty()) services_.views.scrollTo(Outline::edit, selected.front());
}

std::shared_ptr<Conversion> OutlineCommands::addConversion(AddKind kind) {
    Settings& show = this->show();
    // The console's value is divided by 1000 as floating point, so 2500 gives an exit time of 2.5
    // instead of a truncated 2.
    const double exitTime = static_cast<double>(show.console()->sneakTime()) / 1000.0;
    static constexpr std::pair<AddKind, const char*> kLines[]{
        {AddKind::array, "[Button] Add Conversion (Array)"},
        {AddKind::map, "[Button] Add Conversion (Map)"},
        {AddKind::mapIntensity, "[Button] Add Conversion (Map Intensity)"},
        {AddKind::arrayIntensity, "[Button] Add Conversion (Array Intensity)"},
        {AddKind::threeD, "[Button] Add Conversion (3D)"}};
    for (const auto& [each, line] : kLines)
        if (each == kind) userInfo(line);

    ShowTreeEdits edits = this->edits();
    std::shared_ptr<Conversion> made;
    if (kind == AddKind::threeD) {
        auto [primary, shadow] = Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr,
                                                              nullptr, nullptr, exitTime, show.console()->oscUser());
        // The shadow joins the show and the engine here but gets no row in the tree. The primary
        // takes the common path below, where the show's list is read afresh and so already holds
        // the shadow.
        ConversionList conversions = show.conversions();
        conversions.push_back(shadow);
        show.setConversions(std::move(conversions));
        // The engine call at the end names the made conversion alone, so the shadow has to be
        // handed over separately.
        edits.addConversionsToEngine({shadow});
        made = primary;
    } else {
        static constexpr std::pair<AddKind, ConversionType> kTypes[]{{AddKind::array, ConversionType::array},
                                                                     {AddKind::map, ConversionType::map},
                                                                     {AddKind::mapIntensity, ConversionType::mapIntensity},
                                                                     {AddKind::arrayIntensity, ConversionType::arrayIntensity}};
        ConversionType type = ConversionType::array;
        for (const auto& [each, t] : kTypes)
            if (each == kind) type = t;
        made = Conversion::make(type, false, exitTime);
    }

    const std::optional<InsertionPoint> point = services_.outline.insertionPoint(Outline::edit);
    const OutlineNode* parent = point ? point->parent : nullptr;
    // Without a reference row the new conversion goes to the end of the top level.
    const std::size_t index = point ? point->index : services_.model.tree().childrenOf(nullptr).size();
    ConversionList conversions = show.conversions();
    conversions.push_back(made);
    show.setConversions(std::move(conversions));
    services_.model.insertItems(parent, index, {{nullptr, made}}, show.conversionGroups(), show.conversions());
    // The new row is selected by identity: the row after the reference row is the new one
    // only while the reference is the selection, not a clicked row outside it.
    select({made->identifier()}, true);
    edits.addConversionsToEngine({made});
    services_.updateSummary(0, true);
    services_.saveShow();
    return made;
}

std::shared_ptr<ConversionGroup> OutlineCommands::addConversionGroup() {
    userInfo("[Button] Add Conversion Group");
    Settings& show = this->show();
    auto group = std::make_shared<ConversionGroup>();
    ConversionGroupList groups = show.conversionGroups();
    groups.push_back(group);
    show.setConversionGroups(std::move(groups));

    // Taken before the new group has a row, so the row numbers match the tree the selection refers
    // to.
    const VisibleRows shown = rows(Outline::edit);
    std::optional<std::size_t> anchor;
    // Finds the lowest selected row on screen. Selected identifiers without a visible row are
    // passed over, and a clicked row plays no part here, unlike in addConversion.
    for (const Uuid& identifier : services_.views.selectedRows(Outline::edit))
        if (const std::optional<std::size_t> row = shown.rowOf(identifier); row && (!anchor || *row > *anchor)) anchor = row;
    const OutlineNode* item = anchor ? &shown.at(*anchor) : nullptr;
    const ConversionGroupList all = show.conversionGroups();
    const ConversionList conversions = show.conversions();
    if (item && item->conversion) {
        services_.model.insertItems(item->parent, item->indexInParent + 1, {{group, nullptr}}, all, conversions);
    } else if (item && item->group) {
        // A new group goes in as the last child of a selected group, whether that group is open or
        // not. With three children it gets index 3.
        services_.model.insertItems(item, item->children.size(), {{group, nullptr}}, all, conversions);
        // The parent is opened in the stored group and in both views, as the new row could not be
        // selected and scrolled to inside a closed one.
        item->group->setExpanded(true);
        services_.views.setGroupExpanded(Outline::edit, item->group->identifier, true);
        services_.views.setGroupExpanded(Outline::show, item->group->identifier, true);
    } else {
        services_.model.insertItems(nullptr, services_.model.tree().topLevel().size(), {{group, nullptr}}, all,
                                    conversions);
    }
    select({group->identifier}, true);
    services_.saveShow();
    return group;
}

std::shared_ptr<ConversionGroup> OutlineCommands::addConversionGroupFromSelection() {
    if (!editMode()) return nullptr;
    userInfo("[Button] Create Conversion Group from selection");
    const std::vector<const OutlineNode*> items = services_.outline.itemsForAction(Outline::edit);
    if (items.empty()) return nullptr;
    Settings& show = this->show();
    // The new group takes the place of the first item. Items come in row order, so siblings taken
    // out of this parent lie at or after that index and it stays valid: moving children 2 and 4
    // puts the group at 2.
    const OutlineNode* targetParent = items.front()->parent;
    const std::size_t targetIndex = items.front()->indexInParent;
    // A child selected along with its group must not be moved separately: it would be listed both
    // in the new group and in its old one.
    const std::vector<const OutlineNode*> moving = topmost(items);

    // Per parent, from the last row up, so the rows still to go keep their indexes.
    std::vector<std::pair<const OutlineNode*, std::vector<std::size_t>>> plan;
    for (const OutlineNode* item : moving) {
        auto entry = std::find_if(plan.begin(), plan.end(), [&](const auto& e) { return e.first == item->parent; });
        if (entry == plan.end()) entry = plan.insert(plan.end(), {item->parent, {}});
        entry->second.push_back(item->indexInParent);
    }
    auto group = std::make_shared<ConversionGroup>();
    // Identifiers are collected while the nodes are still in the tree, before the removals below.
    std::vector<Uuid> children;
    for (const OutlineNode* item : moving) children.push_back(item->identifier());
    for (auto& [parent, indexes] : plan) {
        std::sort(indexes.rbegin(), indexes.rend());
        for (std::size_t index : indexes) services_.model.removeItems(parent, index, 1);
    }
    // Set before insertItems, which builds the rows below the new group from its list of children.
    // The group must also be in the show's list by then, because that list is passed along.
    group->setChildren(std::move(children));
    ConversionGroupList groups = show.conversionGroups();
    groups.push_back(group);
    show.setConversionGroups(std::move(groups));
    services_.model.insertItems(targetParent, targetIndex, {{group, nullptr}}, show.conversionGroups(),
                                show.conversions());
    // The moved groups come back as new rows: open again those that were open.
    if (const OutlineNode* made = services_.model.tree().find(group->identifier)) {
        // Walks all levels below the new group with an explicit stack. Conversions end a branch,
        // but the children of a closed group are still visited, since a group inside it may have
        // been open.
        std::vector<const OutlineNode*> stack(made->children.begin(), made->children.end());
        while (!stack.empty()) {
            const OutlineNode* node = stack.back();
            stack.pop_back();
            if (!node->group) continue;
            if (node->group->expanded())
                for (Outline outline : {Outline::edit, Outline::show})
                    services_.views.setGroupExpanded(outline, node->group->identifier, true);
            stack.insert(stack.end(), node->children.begin(), node->children.end());
        }
    }
    select({group->identifier}, false);
    services_.saveShow();
    services_.updateSummary(0, true);
    return group;
}

void OutlineCommands::copy() {
    if (!editMode()) return;
    userInfo("[Button] Copy Conversion Groups / Conversions");
    // Nested items are left out because their group brings them along; listing them as well would
    // paste them twice. An empty result returns without writing, so the pasteboard keeps what it
    // held.
    const std::vector<const OutlineNode*> items = topmost(services_.outline.itemsForAction(Outline::edit));
    if (items.empty()) return;
    std::vector<Uuid> identifiers;
    for (const OutlineNode* item : items) identifiers.push_back(item->identifier());
    services_.pasteboard.writeIdentifiers(identifiers);
}

void OutlineCommands::paste() {
    if (!editMode()) return;
    const std::vector<Uuid> pasted = services_.pasteboard.readIdentifiers();
    if (pasted.empty()) return;
    userInfo("[Button] Paste Conversion Groups / Conversions");
    Settings& show = this->show();
    // Found before anything is duplicated, so the place refers to the rows the user was pointing
    // at.
    const std::optional<InsertionPoint> point = services_.outline.insertionPoint(Outline::edit);

    ConversionList copies;
    // Fills two results: the top items to insert as rows, and in copies the conversions made on
    // the way.
    const std::vector<OutlineItem> made = edits().duplicate(pasted, &copies);
    const OutlineNode* parent = point ? point->parent : nullptr;
    const std::size_t index = point ? point->index : services_.model.tree().childrenOf(parent).size();
    // The copied groups list only copies: they are resolved among those, not the whole show.
    services_.model.insertItems(parent, index, made, show.conversionGroups(), copies);
    std::vector<Uuid> selected;
    for (const OutlineItem& item : made) selected.push_back(item.identifier());
    select(selected, true);
    services_.updateSummary(0, true);
    services_.saveShow();
}

void OutlineCommands::pasteInto(const std::string& identifier, const std::string& title) {
    // Group rows in the selection are skipped, and so are the conversions inside them unless they
    // are selected themselves.
    ConversionList targets;
    for (const OutlineNode* item : services_.outline.itemsForAction(Outline::edit))
        if (item->conversion) targets.push_back(item->conversion);
    if (targets.empty()) return;
    // Exactly one identifier: a group or several items paste into nothing.
    const std::vector<Uuid> pasted = services_.pasteboard.readIdentifiers();
    if (pasted.size() != 1) return;
    std::shared_ptr<Conversion> source;
    // The source may have been deleted since it was copied. This and the check of the field group
    // come before the alert, so the user is not asked to confirm a paste that could do nothing.
    for (const std::shared_ptr<Conversion>& conversion : show().conversions())
        if (conversion->identifier() == pasted.front()) {
            source = conversion;
            break;
        }
    if (!source) return;
    const std::optional<PasteIntoFieldGroup> group = pasteIntoFieldGroup(identifier);
    if (!group) return;
    if (services_.alerts.runModal(pasteIntoAlert(title)) != 0) return;
    userInfo("[Button] Paste Into Conversions");
    for (const std::shared_ptr<Conversion>& target : targets) copyFieldGroup(*target, *group, *source);
    // Field values change but no rows do, so neither the tree model nor the selection is touched.
    services_.saveShow();
}

void OutlineCommands::deleteItems() {
    if (!editMode()) return;
    userInfo("[Button] Delete Conversion Groups / Conversions");
    const std::vector<const OutlineNode*> items = services_.outline.itemsForAction(Outline::edit);
    if (items.empty()) return;
    // Remembered before the removal, when the first item still has a row; it is used at the end to
    // choose the new selection.
    const std::optional<std::size_t> anchor = rows(Outline::edit).rowOf(items.front()->identifier());
    std::vector<const OutlineNode*> groups, conversions;
    for (const OutlineNode* item : items) (item->group ? groups : conversions).push_back(item);
    if (services_.alerts.runModal(removalAlert(conversions.size(), groups.size())) != 0) return;

    ShowTreeEdits edits = this->edits();
    std::vector<Uuid> removed;
    // The set catches up with the list on demand, so a lookup does not search the whole list. If 3
    // entries are indexed and removing a group brings the list to 8, the next test adds the other
    // 5. This relies on identifiers being appended and never reordered or taken out.
    std::unordered_set<Uuid> removedSet;  // `removed`, as far as `indexed`
    std::size_t indexed = 0;
    auto isRemoved = [&](const Uuid& identifier) {
        for (; indexed < removed.size(); ++indexed) removedSet.insert(removed[indexed]);
        return removedSet.contains(identifier);
    };
    RowRemoval removal;
    // Groups go before conversions, so that a conversion inside a removed group is recognised
    // below and skipped. Row order puts an outer group ahead of those nested in it. The tree stays
    // unchanged during both loops, which keeps the node pointers and indexes valid.
    for (const OutlineNode* group : groups) {
        // Removed already inside an earlier group: its row goes with that group's.
        if (isRemoved(group->identifier())) continue;
        removal.add(*group);
        removed = edits.removeConversionGroup(group->group, std::move(removed));
    }
    ConversionList doomed;  // out of the show in one change
    ConversionList selected;
    for (const OutlineNode* conversion : conversions) selected.push_back(conversion->conversion);
    // Looked up once for all selected conversions, while they and their shadows are still in the
    // show.
    const std::unordered_map<Uuid, std::shared_ptr<Conversion>> shadows = edits.shadowsOf(selected);
    for (const OutlineNode* conversion : conversions) {
        if (isRemoved(conversion->identifier())) continue;
        removal.add(*conversion);
        // A shadow leaves the show together with its primary. It is not added to the row removal,
        // as addConversion gives it no row.
        if (const auto shadow = shadows.find(conversion->identifier()); shadow != shadows.end())
            doomed.push_back(shadow->second);
        doomed.push_back(conversion->conversion);
        removed.push_back(conversion->identifier());
    }
    edits.removeConversions(doomed);
    // From here on the item pointers gathered above must not be used, since their rows are leaving
    // the tree.
    removal.removeFrom(services_.model);
    // What the rows did not take: the same identifiers listed elsewhere.
    edits.forgetInGroups(removed);
    services_.reloadActive();
    // The row above the first removed one; the top row when that was the first, none when
    // nothing is left.
    const VisibleRows left = rows(Outline::edit);
    if (left.size() == 0) {
        services_.views.selectRows(Outline::edit, {});
    } else {
        // With the first removed row at 4, row 3 is selected; with it at 0, or without an anchor,
        // row 0 is. The upper limit keeps the index inside the remaining rows, and the empty case
        // is handled first because size() - 1 would wrap around at zero.
        const std::size_t row = std::min(anchor && *anchor > 0 ? *anchor - 1 : 0, left.size() - 1);
        services_.views.selectRows(Outline::edit, {left.at(row).identifier()});
    }
    services_.saveShow();
}

}  // namespace pelomar
