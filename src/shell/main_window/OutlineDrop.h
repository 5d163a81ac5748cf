#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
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
bool dropAllowed(const OutlineTree& tree, const OutlineNode* target, const std::vector<Uuid>& dragged);

// A move of outline rows, in rows of the tree it was planned on.
struct DropPlan {
    struct Source {
        const OutlineNode* parent = nullptr;  // none for the top level
        std::vector<std::size_t> rows;        // ascending
    };
    std::vector<Source> sources;          // parents in the order first met
    const OutlineNode* target = nullptr;  // none for the top level
    std::vector<Uuid> moved;              // in drag order
    std::size_t insertRow = 0;            // under the target, once the sources are gone
};

// Only identifiers that have a row and name a group or a non-shadow conversion move, once
// each; rows dragged along with one of their groups stay inside it. `childIndex` -1 drops
// onto the group (appended). None when the drop is not allowed or moves nothing.
std::optional<DropPlan> planDrop(const OutlineTree& tree, const OutlineNode* target, int childIndex,
                                 const std::vector<Uuid>& dragged);

// The children lists after the plan, per group touched (root for the top level), each list
// keeping the identifiers the outline does not show.
struct DropLists {
    std::vector<std::pair<std::shared_ptr<ConversionGroup>, std::vector<Uuid>>> lists;
};
DropLists dropLists(const DropPlan& plan, const OutlineTree& tree, const std::shared_ptr<ConversionGroup>& root);

}  // namespace pelomar
