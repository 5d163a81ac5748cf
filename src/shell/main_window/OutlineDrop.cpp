/*
 * Turns a drag of outline rows into moves in the tree model. The identifiers are read from the
 * drag data, checked and resolved into a `DropPlan`, and the plan is then carried out row by row.
 * A plan holds node pointers, so it must be used while the tree it was made on still has those
 * nodes.
 */
#include "shell/main_window/OutlineDrop.h"

#include <algorithm>
#include <unordered_set>

#include <QMimeData>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/OutlineModelRoles.h"

namespace pelomar {

std::vector<Uuid> draggedIdentifiers(const QMimeData* data) {
    std::vector<Uuid> identifiers;
    if (!data || !data->hasFormat(kOutlineIdentifiersMimeType)) return identifiers;
    const QList<QByteArray> lines = data->data(kOutlineIdentifiersMimeType).split('\n');
    for (const QByteArray& line : lines) {
        // Lines that do not parse as an identifier are skipped, and the rest of the drag still
        // counts.
        if (auto identifier = Uuid::fromString(line.trimmed().toStdString())) identifiers.push_back(*identifier);
    }
    return identifiers;
}

bool dropAllowed(const OutlineNode* target, const std::vector<Uuid>& dragged) {
    if (!target) return true;
    if (target->conversion) return false;
    std::unordered_set<Uuid> above;
    // Collects the target and all its ancestors. With group B inside A, dropping A on B gives {B,
    // A}, which contains A, so the drop is refused.
    for (const OutlineNode* up = target; up; up = up->parent) above.insert(up->identifier());
    return std::none_of(dragged.begin(), dragged.end(), [&](const Uuid& id) { return above.contains(id); });
}

std::optional<DropPlan> planDrop(const OutlineTree& tree, const OutlineNode* target, int childIndex,
                                 const std::vector<Uuid>& dragged) {
    if (!dropAllowed(target, dragged)) return std::nullopt;

    std::vector<const OutlineNode*> resolved;
    std::unordered_set<Uuid> taken;
    for (const Uuid& identifier : dragged) {
        const OutlineNode* node = tree.find(identifier);
        if (!node || (node->conversion && node->conversion->shadow())) continue;
        if (taken.insert(identifier).second) resolved.push_back(node);
    }
    DropPlan plan;
    plan.target = target;
    for (const OutlineNode* node : resolved) {
        bool inside = false;
        // Looks for a dragged ancestor. If group G and its child C are both dragged, C finds G in
        // `taken` and only G moves, bringing C along.
        for (const OutlineNode* up = node->parent; up && !inside; up = up->parent) inside = taken.contains(up->identifier());
        if (!inside) plan.moved.push_back(node);
    }
    if (plan.moved.empty()) return std::nullopt;

    if (childIndex >= 0) {
        const std::vector<const OutlineNode*>& children = tree.childrenOf(target);
        const std::unordered_set<const OutlineNode*> moving(plan.moved.begin(), plan.moved.end());
        // With children A, B, C, D, a drop at 1 and B and C moving, rows 1 and 2 are passed over
        // and `before` becomes D.
        for (std::size_t row = static_cast<std::size_t>(childIndex); row < children.size() && !plan.before; ++row)
            if (!moving.contains(children[row])) plan.before = children[row];
    }
    return plan;
}

void carryOutDrop(ConversionTreeModel& model, const DropPlan& plan) {
    // One move per row keeps each row's own expansion in the views.
    for (const OutlineNode* node : plan.moved) {
        // Read again for each row, as an earlier move can shift the position. Placing X and then Y
        // before the same child keeps the drag order X, Y.
        const std::size_t index = plan.before ? plan.before->indexInParent : model.tree().childrenOf(plan.target).size();
        model.moveItem(*node, plan.target, index);  // false only when the row is in place already
    }
}

}  // namespace pelomar
