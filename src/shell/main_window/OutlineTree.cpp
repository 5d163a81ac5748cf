#include "shell/main_window/OutlineTree.h"

#include <algorithm>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"

namespace pelomar {

const Uuid& OutlineNode::identifier() const { return group ? group->identifier : conversion->identifier(); }

OutlineTree::OutlineTree(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                         const ConversionList& conversions) {
    if (!root) return;
    const ConversionGroupLookup lookup(root, groups);
    std::unordered_map<Uuid, std::shared_ptr<Conversion>> conversionOf;
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        conversionOf.emplace(conversion->identifier(), conversion);

    ConversionGroupWalk walk("Outline");
    walk.enter(*root);
    // An explicit stack: a deep tree must not overflow the call stack.
    struct Frame {
        OutlineNode* node;  // none for the root
        std::vector<Uuid> children;
        std::size_t next;
    };
    std::vector<Frame> stack{{nullptr, root->children(), 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const Uuid child = frame.children[frame.next++];
        OutlineNode node;
        if (const std::shared_ptr<ConversionGroup>* group = lookup.find(child)) {
            if (!walk.enter(**group)) continue;
            node.group = *group;
        } else if (auto found = conversionOf.find(child); found != conversionOf.end()) {
            node.conversion = found->second;
        } else {
            continue;
        }
        OutlineNode* parent = frame.node;
        std::vector<const OutlineNode*>& siblings = parent ? parent->children : topLevel_;
        node.parent = parent;
        node.indexInParent = siblings.size();
        node.depth = parent ? parent->depth + 1 : 0;
        OutlineNode& stored = nodes_.emplace_back(std::move(node));
        siblings.push_back(&stored);
        firstPlace_.emplace(child, &stored);
        if (stored.group) stack.push_back({&stored, stored.group->children(), 0});  // invalidates `frame`
    }
}

const OutlineNode* OutlineTree::find(const Uuid& identifier) const {
    auto found = firstPlace_.find(identifier);
    return found == firstPlace_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<ConversionGroup>> OutlineTree::groupsHolding(const ConversionList& conversions) const {
    std::vector<std::shared_ptr<ConversionGroup>> groups;
    std::unordered_set<const OutlineNode*> taken;
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        const OutlineNode* node = find(conversion->identifier());
        if (!node) continue;
        std::vector<const OutlineNode*> chain;
        for (const OutlineNode* up = node->parent; up && !taken.contains(up); up = up->parent) chain.push_back(up);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            taken.insert(*it);
            groups.push_back((*it)->group);
        }
    }
    return groups;
}

VisibleRows::VisibleRows(const OutlineTree& tree, const std::unordered_set<Uuid>& expandedGroups) {
    // Children are pushed in reverse so that they come off the stack in order.
    std::vector<const OutlineNode*> stack(tree.topLevel().rbegin(), tree.topLevel().rend());
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        rowOf_.emplace(node->identifier(), rows_.size());
        rows_.push_back(node);
        if (node->group && expandedGroups.contains(node->group->identifier))
            stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
}

std::optional<std::size_t> VisibleRows::rowOf(const Uuid& identifier) const {
    auto found = rowOf_.find(identifier);
    if (found == rowOf_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::shared_ptr<ConversionGroup>> expansionOrder(const std::shared_ptr<ConversionGroup>& root,
                                                             const ConversionGroupList& groups) {
    // The parent of a group is the first group of the list, then the root, that lists it.
    ConversionGroupList searchList = groups;
    if (root) searchList.push_back(root);
    std::unordered_map<Uuid, std::shared_ptr<ConversionGroup>> parentOf;
    for (const std::shared_ptr<ConversionGroup>& group : searchList)
        for (const Uuid& child : group->children()) parentOf.emplace(child, group);

    struct Entry {
        std::shared_ptr<ConversionGroup> group;
        std::size_t level;
    };
    std::vector<Entry> levels;
    std::unordered_map<const ConversionGroup*, std::size_t> placeOf;
    auto record = [&](const std::shared_ptr<ConversionGroup>& group, std::size_t level) {
        auto [held, added] = placeOf.emplace(group.get(), levels.size());
        if (added)
            levels.push_back({group, level});
        else
            levels[held->second].level = std::max(levels[held->second].level, level);
    };

    for (const std::shared_ptr<ConversionGroup>& group : groups) {
        if (!group->expanded()) continue;
        record(group, 0);
        ConversionGroupWalk walk("Restoring expanded groups");
        walk.enter(*group);
        std::size_t level = 0;
        for (auto up = parentOf.find(group->identifier); up != parentOf.end() && walk.enter(*up->second);
             up = parentOf.find(up->second->identifier))
            record(up->second, ++level);
    }
    std::stable_sort(levels.begin(), levels.end(), [](const Entry& a, const Entry& b) { return a.level > b.level; });

    std::vector<std::shared_ptr<ConversionGroup>> order;
    for (const Entry& entry : levels)
        if (entry.group->expanded()) order.push_back(entry.group);
    return order;
}

}  // namespace pelomar
