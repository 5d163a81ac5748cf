#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "app/base/Uuid.h"
#include "shell/main_window/OutlineTree.h"

class QMimeData;

namespace pelomar {

// The identifiers a drag of our own Edit outline carries, in drag order. Only the private
// type counts: plain text from another program moves nothing.
std::vector<Uuid> draggedIdentifiers(const QMimeData* data);

// Whether these rows may be dropped under `target` (none for the top level): never onto a
// conversion, never a group into itself or below itself.
bool dropAllowed(const OutlineNode* target, const std::vector<Uuid>& dragged);

// A move of outline rows, in the tree it was planned on.
struct DropPlan {
    const OutlineNode* target = nullptr;    // none for the top level
    std::vector<const OutlineNode*> moved;  // in drag order
    // The rows land before this child of the target, the first one at or after the drop
    // place that does not move; none appends them.
    const OutlineNode* before = nullptr;
};

// Only identifiers that have a row and name a group or a non-shadow conversion move, once
// each; rows dragged along with one of their groups stay inside it. `childIndex` -1 drops
// onto the group (appended). None when the drop is not allowed or moves nothing.
std::optional<DropPlan> planDrop(const OutlineTree& tree, const OutlineNode* target, int childIndex,
                                 const std::vector<Uuid>& dragged);

class ConversionTreeModel;
// Moves the rows through the model, so both outlines follow and the groups' children
// change with them; identifiers the outline does not show stay where they are.
void carryOutDrop(ConversionTreeModel& model, const DropPlan& plan);

}  // namespace pelomar
