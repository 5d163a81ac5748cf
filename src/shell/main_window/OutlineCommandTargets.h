#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "shell/main_window/OutlineTree.h"

namespace pelomar {

class ConversionOutputEngine;
class ConversionTreeModel;

// What the user points at in one outline: the row a context-menu click or row action came
// from (none without a click on a row) and the selected rows, by row number.
struct OutlinePointing {
    std::optional<std::size_t> clickedRow;
    std::vector<std::size_t> selectedRows;
};

// Where new rows go: before child `index` of `parent`, a group row (none: the top level).
struct InsertionPoint {
    const OutlineNode* parent = nullptr;
    std::size_t index = 0;
    friend bool operator==(const InsertionPoint&, const InsertionPoint&) = default;
};

// Rows to take out of the model, gathered per parent and removed from the last row up, so
// the rows still to go keep their indexes.
class RowRemoval {
public:
    void add(const OutlineNode& row);
    void removeFrom(ConversionTreeModel& model);

private:
    std::vector<std::pair<const OutlineNode*, std::vector<std::size_t>>> plan_;
};

// The items of these rows in ascending row order; rows past the end are skipped.
std::vector<const OutlineNode*> itemsAtRows(const VisibleRows& rows, std::vector<std::size_t> indexes);
// The conversions (groups) among them, in row order.
ConversionList conversionsAtRows(const VisibleRows& rows, std::vector<std::size_t> indexes);
ConversionGroupList groupsAtRows(const VisibleRows& rows, std::vector<std::size_t> indexes);
// The rows of these items in their order; an item without a row is skipped.
std::vector<std::size_t> rowsFor(const VisibleRows& rows, const std::vector<const OutlineNode*>& items);

// The objects of `objects` whose identifier is listed, in the order of `objects`.
template <typename Object, typename Identifier>
std::vector<std::shared_ptr<Object>> objectsWithIdentifiers(const std::vector<std::shared_ptr<Object>>& objects,
                                                            const std::vector<Uuid>& identifiers,
                                                            Identifier identifierOf) {
    const std::unordered_set<Uuid> wanted(identifiers.begin(), identifiers.end());
    std::vector<std::shared_ptr<Object>> found;
    for (const std::shared_ptr<Object>& object : objects)
        if (object && wanted.contains(identifierOf(*object))) found.push_back(object);
    return found;
}

// The items a command acts on: a clicked row outside the selection alone, else the selection.
std::vector<const OutlineNode*> itemsForAction(const VisibleRows& rows, const OutlinePointing& pointing);
// Next to the clicked row outside the selection, else the bottom-most selected row: first
// child of an expanded group, otherwise right after the row in its parent.
std::optional<InsertionPoint> insertionPoint(const VisibleRows& rows, const OutlinePointing& pointing,
                                             const std::unordered_set<Uuid>& expandedGroups);

// Hands newly made conversions to the running engine: output caches, universe counts, one
// push, then all levels of their universes again. With no engine, before networking has
// started or while a show is replaced (no output caches), the caches are skipped: the next
// networking start builds them from the show.
void addConversionsToEngine(const ConversionList& conversions, ConversionOutputEngine* engine);
// An sACN conversion without a slot to send on: universe outside 1...63999 or address
// outside 1...512 (unaddressed is universe 0, address 9999).
bool isUnaddressedSACN(const Conversion& conversion);

}  // namespace pelomar
