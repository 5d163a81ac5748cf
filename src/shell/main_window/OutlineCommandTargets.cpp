/*
 * Turns row numbers and clicks in an outline into the tree nodes a command works on, and holds
 * shared steps for adding to the engine and removing rows. Row numbers are resolved against a
 * VisibleRows, and results are plain pointers to its nodes, so they have to be used before the
 * tree changes under them. RowRemoval works in two stages for that reason: add records positions
 * while the tree is intact, and removeFrom then changes the model in one go.
 */
#include "shell/main_window/OutlineCommandTargets.h"

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/ConversionOutput.h"
#include "model/OutputSystemType.h"
#include "shell/main_window/ConversionTreeModel.h"

namespace pelomar {

std::vector<const OutlineNode*> itemsAtRows(const VisibleRows& rows, std::vector<std::size_t> indexes) {
    // Works on its own copy of the indexes. With three rows, {4, 1, 4} becomes {1, 4}, and row 4
    // is then dropped as past the end, leaving the item of row 1.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::vector<const OutlineNode*> items;
    for (std::size_t row : indexes)
        if (row < rows.size()) items.push_back(&rows.at(row));
    return items;
}

ConversionList conversionsAtRows(const VisibleRows& rows, std::vector<std::size_t> indexes) {
    ConversionList conversions;
    for (const OutlineNode* item : itemsAtRows(rows, std::move(indexes)))
        if (item->conversion) conversions.push_back(item->conversion);
    return conversions;
}

ConversionGroupList groupsAtRows(const VisibleRows& rows, std::vector<std::size_t> indexes) {
    ConversionGroupList groups;
    for (const OutlineNode* item : itemsAtRows(rows, std::move(indexes)))
        if (item->group) groups.push_back(item->group);
    return groups;
}

// Unlike itemsAtRows this does not sort: the row numbers come out in the order of the items. Null
// items are skipped too.
std::vector<std::size_t> rowsFor(const VisibleRows& rows, const std::vector<const OutlineNode*>& items) {
    std::vector<std::size_t> found;
    for (const OutlineNode* item : items)
        if (item)
            if (std::optional<std::size_t> row = rows.rowOf(item->identifier())) found.push_back(*row);
    return found;
}

namespace {

// The clicked row when it has an item and lies outside the selection.
std::optional<std::size_t> clickedOutsideSelection(const VisibleRows& rows, const OutlinePointing& pointing) {
    const std::optional<std::size_t> clicked = pointing.clickedRow;
    if (!clicked || *clicked >= rows.size()) return std::nullopt;
    const auto& selected = pointing.selectedRows;
    if (std::find(selected.begin(), selected.end(), *clicked) != selected.end()) return std::nullopt;
    return clicked;
}

}  // namespace

std::vector<const OutlineNode*> itemsForAction(const VisibleRows& rows, const OutlinePointing& pointing) {
    if (const std::optional<std::size_t> clicked = clickedOutsideSelection(rows, pointing))
        return {&rows.at(*clicked)};
    return itemsAtRows(rows, pointing.selectedRows);
}

std::optional<InsertionPoint> insertionPoint(const VisibleRows& rows, const OutlinePointing& pointing,
                                             const std::unordered_set<Uuid>& expandedGroups) {
    // With rows 2 and 5 selected, a click on row 7 makes 7 the reference, while a click on row 2
    // is inside the selection and makes 5 the reference. A clicked row past the end gives no point
    // at all, whereas itemsForAction falls back to the selection in that case.
    std::optional<std::size_t> reference;
    // A clicked row is the reference even without an item; it then yields none.
    if (pointing.clickedRow && std::find(pointing.selectedRows.begin(), pointing.selectedRows.end(),
                                         *pointing.clickedRow) == pointing.selectedRows.end())
        reference = pointing.clickedRow;
    else if (!pointing.selectedRows.empty())
        reference = *std::max_element(pointing.selectedRows.begin(), pointing.selectedRows.end());
    if (!reference || *reference >= rows.size()) return std::nullopt;
    const OutlineNode& item = rows.at(*reference);
    // Index 0 puts new rows directly below the open group's own row. A collapsed group is treated
    // like a conversion, so the new rows follow it as siblings.
    if (item.group && expandedGroups.contains(item.group->identifier)) return InsertionPoint{&item, 0};
    return InsertionPoint{item.parent, item.indexInParent + 1};
}

void addConversionsToEngine(const ConversionList& conversions, ConversionOutputEngine* engine) {
    if (!engine) return;
    const ConversionOutput output(engine);
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        if (ConversionOutputCaches* caches = engine->outputCaches()) caches->add(conversion);
        const std::vector<std::uint16_t> receive = sacnUniverses(*conversion);
        const std::vector<std::uint16_t> send = sacnOutputUniverses(*conversion);
        if (!receive.empty()) engine->addInputUniverses(receive);
        if (!send.empty()) engine->addOutputUniverses(send);
        std::vector<std::uint16_t> all = receive;
        all.insert(all.end(), send.begin(), send.end());
        if (!all.empty()) engine->requestAllLevels(all);
    }
    // Pushed once for the whole list, after the loop has registered the universes of all its
    // conversions with the engine.
    output.pushOutputs(conversions);
}

bool isUnaddressedSACN(const Conversion& conversion) {
    // False therefore also covers conversions of other output systems; it does not by itself mean
    // that an address is set.
    if (conversion.outputSystemType() != OutputSystemType::sAcn) return false;
    const std::int64_t universe = conversion.outputUniverse(), address = conversion.outputAddress();
    return universe < 1 || universe > 63999 || address < 1 || address > 512;
}

void RowRemoval::add(const OutlineNode& row) {
    // Rows are grouped by parent pointer, with null standing for the top level. A caller must not
    // add a row whose ancestor is added too, as the ancestor's removal takes the nested row along.
    auto entry = std::find_if(plan_.begin(), plan_.end(), [&](const auto& e) { return e.first == row.parent; });
    if (entry == plan_.end()) entry = plan_.insert(plan_.end(), {row.parent, {}});
    entry->second.push_back(row.indexInParent);
}

void RowRemoval::removeFrom(ConversionTreeModel& model) {
    for (auto& [parent, indexes] : plan_) {
        // Sorting through reverse iterators gives descending order. Indexes {1, 3, 4, 5} become 5,
        // 4, 3, 1 and lead to two removals: three rows from index 3, then one row from index 1.
        // Duplicates have to go first, because 5, 5 would break a run and remove a second row at
        // that index.
        std::sort(indexes.rbegin(), indexes.rend());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        // Each run of neighbouring rows in one removal, from the last run up.
        for (std::size_t run = 0; run < indexes.size();) {
            std::size_t end = run + 1;
            while (end < indexes.size() && indexes[end] + 1 == indexes[end - 1]) ++end;
            model.removeItems(parent, indexes[end - 1], end - run);
            run = end;
        }
    }
    plan_.clear();
}

}  // namespace pelomar
