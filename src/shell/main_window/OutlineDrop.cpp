#include "shell/main_window/OutlineDrop.h"

#include <algorithm>
#include <unordered_set>

#include <QMimeData>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/OutlineModelRoles.h"

namespace pelomar {

namespace {

const std::vector<const OutlineNode*>& shownChildren(const OutlineTree& tree, const OutlineNode* parent) {
    return parent ? parent->children : tree.topLevel();
}

// Where each shown child stands in its group's list: the shown children are that list
// with the identifiers naming nothing (and groups met before) left out, in order.
std::vector<std::size_t> listPositions(const std::vector<Uuid>& list, const std::vector<Uuid>& shown) {
    std::vector<std::size_t> positions;
    positions.reserve(shown.size());
    for (std::size_t at = 0; at < list.size() && positions.size() < shown.size(); ++at) {
        if (list[at] == shown[positions.size()]) positions.push_back(at);
    }
    return positions;
}

std::vector<Uuid> identifiersOf(const std::vector<const OutlineNode*>& nodes) {
    std::vector<Uuid> identifiers;
    identifiers.reserve(nodes.size());
    for (const OutlineNode* node : nodes) identifiers.push_back(node->identifier());
    return identifiers;
}

}  // namespace

std::vector<Uuid> draggedIdentifiers(const QMimeData* data) {
    std::vector<Uuid> identifiers;
    if (!data || !data->hasFormat(kOutlineIdentifiersMimeType)) return identifiers;
    const QList<QByteArray> lines = data->data(kOutlineIdentifiersMimeType).split('\n');
    for (const QByteArray& line : lines) {
        if (auto identifier = Uuid::fromString(line.trimmed().toStdString())) identifiers.push_back(*identifier);
    }
    return identifiers;
}

bool dropAllowed(const OutlineTree&, const OutlineNode* target, const std::vector<Uuid>& dragged) {
    if (!target) return true;
    if (target->conversion) return false;
    std::unordered_set<Uuid> above;
    for (const OutlineNode* up = target; up; up = up->parent) above.insert(up->identifier());
    return std::none_of(dragged.begin(), dragged.end(), [&](const Uuid& id) { return above.contains(id); });
}

std::optional<DropPlan> planDrop(const OutlineTree& tree, const OutlineNode* target, int childIndex,
                                 const std::vector<Uuid>& dragged) {
    if (!dropAllowed(tree, target, dragged)) return std::nullopt;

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
        for (const OutlineNode* up = node->parent; up && !inside; up = up->parent) inside = taken.contains(up->identifier());
        if (inside) continue;
        plan.moved.push_back(node->identifier());
        auto source = std::find_if(plan.sources.begin(), plan.sources.end(),
                                   [&](const DropPlan::Source& s) { return s.parent == node->parent; });
        if (source == plan.sources.end()) source = plan.sources.insert(plan.sources.end(), {node->parent, {}});
        source->rows.push_back(node->indexInParent);
    }
    if (plan.moved.empty()) return std::nullopt;

    std::size_t removedAbove = 0, removedUnderTarget = 0;
    for (DropPlan::Source& source : plan.sources) {
        std::sort(source.rows.begin(), source.rows.end());
        if (source.parent != target) continue;
        removedUnderTarget = source.rows.size();
        if (childIndex >= 0)
            removedAbove = static_cast<std::size_t>(std::count_if(
                source.rows.begin(), source.rows.end(), [&](std::size_t row) { return row < static_cast<std::size_t>(childIndex); }));
    }
    const std::size_t remaining = shownChildren(tree, target).size() - removedUnderTarget;
    plan.insertRow = childIndex < 0 ? remaining : std::min(static_cast<std::size_t>(childIndex) - removedAbove, remaining);
    return plan;
}

DropLists dropLists(const DropPlan& plan, const OutlineTree& tree, const std::shared_ptr<ConversionGroup>& root) {
    struct Working {
        std::shared_ptr<ConversionGroup> group;
        std::vector<Uuid> list;
        std::vector<Uuid> shown;
    };
    std::vector<Working> touched;
    auto working = [&](const OutlineNode* parent) -> Working& {
        const std::shared_ptr<ConversionGroup>& group = parent ? parent->group : root;
        for (Working& w : touched)
            if (w.group == group) return w;
        return touched.emplace_back(Working{group, group->children(), identifiersOf(shownChildren(tree, parent))});
    };

    for (const DropPlan::Source& source : plan.sources) {
        Working& w = working(source.parent);
        const std::vector<std::size_t> positions = listPositions(w.list, w.shown);
        std::vector<bool> gone(w.list.size(), false), goneShown(w.shown.size(), false);
        for (std::size_t row : source.rows) {
            if (row >= positions.size()) continue;
            gone[positions[row]] = true;
            goneShown[row] = true;
        }
        std::vector<Uuid> list, shown;
        for (std::size_t i = 0; i < w.list.size(); ++i)
            if (!gone[i]) list.push_back(w.list[i]);
        for (std::size_t i = 0; i < w.shown.size(); ++i)
            if (!goneShown[i]) shown.push_back(w.shown[i]);
        w.list = std::move(list);
        w.shown = std::move(shown);
    }

    Working& target = working(plan.target);
    const std::vector<std::size_t> positions = listPositions(target.list, target.shown);
    const std::size_t at = plan.insertRow < positions.size() ? positions[plan.insertRow] : target.list.size();
    target.list.insert(target.list.begin() + static_cast<std::ptrdiff_t>(at), plan.moved.begin(), plan.moved.end());

    DropLists result;
    for (Working& w : touched) result.lists.emplace_back(w.group, std::move(w.list));
    return result;
}

}  // namespace pelomar
