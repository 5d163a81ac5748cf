/*
 * Builds the outline's nodes from the stored group tree and keeps them right as items are
 * inserted, removed and moved. OutlineTree keeps its nodes in a deque, whose elements stay put as
 * it grows at the end, and links them by pointer; firstPlace_ finds a node by identifier. Each
 * change edits the sibling list first, then repairs the numbering: a short pass when no first
 * place can have changed, renumber otherwise. VisibleRows flattens the tree for a set of expanded
 * groups and has to be made anew after a change. expansionOrder works on the groups alone, without
 * a tree.
 */
#include "shell/main_window/OutlineTree.h"

#include <algorithm>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"

namespace pelomar {

// A node in the tree has exactly one of the two set: build skips a child that is neither, and
// insert skips an item with neither.
const Uuid& OutlineNode::identifier() const { return group ? group->identifier : conversion->identifier(); }

const Uuid& OutlineItem::identifier() const { return group ? group->identifier : conversion->identifier(); }

namespace {

std::unordered_map<Uuid, std::shared_ptr<Conversion>> conversionsById(const ConversionList& conversions) {
    std::unordered_map<Uuid, std::shared_ptr<Conversion>> conversionOf;
    // With emplace, the first conversion of the list wins if two share an identifier.
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        conversionOf.emplace(conversion->identifier(), conversion);
    return conversionOf;
}

// The conversions the groups among `items` name, at any depth: a group inserted into a large
// show resolves its children without indexing every conversion of the show.
ConversionList conversionsNamedBy(const std::vector<OutlineItem>& items, const ConversionGroupLookup& lookup,
                                  const ConversionList& conversions) {
    std::unordered_set<Uuid> named;
    std::unordered_set<const ConversionGroup*> seen;
    std::vector<const ConversionGroup*> pending;
    for (const OutlineItem& item : items)
        if (item.group) pending.push_back(item.group.get());
    while (!pending.empty()) {
        const ConversionGroup* group = pending.back();
        pending.pop_back();
        // A group reached twice, or one that contains itself, is expanded once, so the loop ends.
        if (!seen.insert(group).second) continue;
        for (const Uuid& child : group->children()) {
            if (const std::shared_ptr<ConversionGroup>* inner = lookup.find(child))
                pending.push_back(inner->get());
            else
                named.insert(child);
        }
    }
    ConversionList found;
    // Inserting conversions alone names no children, which saves the pass over the whole show.
    if (named.empty()) return found;
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (named.contains(conversion->identifier())) found.push_back(conversion);
    return found;
}

}  // namespace

OutlineTree::OutlineTree(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                         const ConversionList& conversions)
    : root_(root) {
    if (!root) return;
    const ConversionGroupLookup lookup(root, groups);
    ConversionGroupWalk walk("Outline");
    // The root counts as met from the start, so a group that lists it cannot bring it in again as
    // a node.
    walk.enter(*root);
    build(nullptr, root->children(), lookup, conversionsById(conversions), walk);
}

void OutlineTree::build(OutlineNode* top, const std::vector<Uuid>& topChildren, const ConversionGroupLookup& lookup,
                        const std::unordered_map<Uuid, std::shared_ptr<Conversion>>& conversionOf,
                        ConversionGroupWalk& walk) {
    // An explicit stack: a deep tree must not overflow the call stack.
    struct Frame {
        OutlineNode* node;  // none for the top level
        std::vector<Uuid> children;
        std::size_t next;
    };
    std::vector<Frame> stack{{top, topChildren, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        // The cursor moves on before anything is pushed, so the frame resumes at the next child
        // once a nested group is done.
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
        // This refers to the parent node's own list or to topLevel_, not to the frame, so it stays
        // valid when the stack grows.
        std::vector<const OutlineNode*>& siblings = parent ? parent->children : topLevel_;
        node.parent = parent;
        node.indexInParent = siblings.size();
        node.depth = parent ? parent->depth + 1 : 0;
        OutlineNode& stored = store(std::move(node));
        siblings.push_back(&stored);
        // The walk goes down into a group before its next sibling, so the place kept for a
        // repeated identifier is the topmost in the outline. Later places leave it unchanged.
        firstPlace_.emplace(child, &stored);
        if (stored.group) stack.push_back({&stored, stored.group->children(), 0});  // invalidates `frame`
    }
}

bool OutlineTree::isWithin(const OutlineNode* node, const OutlineNode* ancestor) {
    for (const OutlineNode* up = node; up; up = up->parent)
        if (up == ancestor) return true;
    return false;
}

void OutlineTree::insert(const OutlineNode* parent, std::size_t index, const std::vector<OutlineItem>& items,
                         const ConversionGroupList& groups, const ConversionList& conversions) {
    const ConversionGroupLookup lookup(root_, groups);
    // Indexed once for all items; build needs only the conversions that lie inside inserted
    // groups, as a conversion handed over directly comes with its item.
    const auto conversionOf = conversionsById(conversionsNamedBy(items, lookup, conversions));
    ConversionGroupWalk walk("Outline");
    if (root_) walk.enter(*root_);
    // Marks the groups the tree holds now, so that they are left out of the insertion. Removed
    // nodes are still in nodes_, but find no longer leads to them, which lets a removed group be
    // inserted again.
    for (const OutlineNode& node : nodes_)
        if (node.group && find(node.group->identifier) == &node) walk.enter(*node.group);
    std::vector<const OutlineNode*>& siblings = mutableChildren(parent);
    // An index past the end appends.
    index = std::min(index, siblings.size());
    const std::size_t firstIndex = index;
    const std::size_t nodesBefore = nodes_.size();
    const std::size_t placesBefore = firstPlace_.size();
    std::vector<OutlineNode*> inserted;
    for (const OutlineItem& item : items) {
        if (item.group && !walk.enter(*item.group)) continue;
        if (!item.group && !item.conversion) continue;
        OutlineNode& stored = store({});
        stored.group = item.group;
        stored.conversion = item.group ? nullptr : item.conversion;
        stored.parent = parent;
        stored.depth = parent ? parent->depth + 1 : 0;
        // The index advances with each item stored, so the items keep their order. The nodes'
        // indexInParent is still unset here and is filled in at the end.
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index++), &stored);
        inserted.push_back(&stored);
        if (stored.group) build(&stored, stored.group->children(), lookup, conversionOf, walk);
    }
    for (OutlineNode* node : inserted) firstPlace_.emplace(node->identifier(), node);
    // Every node new to the tree (a paste, a new conversion): only the later siblings move.
    // An identifier the tree held already may change which place comes first: a full pass.
    if (firstPlace_.size() - placesBefore != nodes_.size() - nodesBefore) {
        // A group inserted with two conversions, one of them already in the tree, adds three nodes
        // but only two places and comes here. Comparing growth rather than totals keeps older
        // repeats from forcing this pass.
        renumber();
        return;
    }
    for (std::size_t i = firstIndex; i < siblings.size(); ++i) mutableNode(siblings[i])->indexInParent = i;
}

OutlineNode& OutlineTree::store(OutlineNode node) {
    // The ordinal is the node's position in nodes_. Nothing is ever taken out of nodes_, so no
    // ordinal is used twice and VisibleRows can index a plain vector with it.
    node.ordinal = nodes_.size();
    ++placeCount_;
    return nodes_.emplace_back(std::move(node));
}

void OutlineTree::renumberSiblings(const OutlineNode* parent, std::size_t first) {
    const std::vector<const OutlineNode*>& siblings = childrenOf(parent);
    for (std::size_t i = first; i < siblings.size(); ++i) mutableNode(siblings[i])->indexInParent = i;
}

void OutlineTree::remove(const OutlineNode* parent, std::size_t index, std::size_t count) {
    std::vector<const OutlineNode*>& siblings = mutableChildren(parent);
    if (index >= siblings.size()) return;
    // Clipped against what is left after index, so a very large count cannot overflow a sum. With
    // five siblings, index 3 and count 10 remove two.
    count = std::min(count, siblings.size() - index);
    const auto first = siblings.begin() + static_cast<std::ptrdiff_t>(index);
    // Copied before the erase, which shifts later siblings over these slots; the pointers are
    // needed below to reach the nodes inside.
    const std::vector<const OutlineNode*> removed(first, first + static_cast<std::ptrdiff_t>(count));
    siblings.erase(first, first + static_cast<std::ptrdiff_t>(count));
    // A place removed may uncover a later place of its identifier: a full pass.
    if (repeatsIdentifiers()) {
        renumber();
        return;
    }
    // Each identifier had this one place: it leaves, and only the later siblings move.
    std::vector<const OutlineNode*> stack(removed);
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        firstPlace_.erase(node->identifier());
        --placeCount_;
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    renumberSiblings(parent, index);
}

void OutlineTree::move(const OutlineNode* node, const OutlineNode* newParent, std::size_t index) {
    // A node cannot go into itself or its own descendants, which would cut the branch off from the
    // top level. The node must still be in the tree, because its stored index is used unchecked
    // for the erase. A null newParent passes, as it lies inside nothing.
    if (!node || isWithin(newParent, node)) return;
    std::vector<const OutlineNode*>& from = mutableChildren(node->parent);
    std::vector<const OutlineNode*>& to = mutableChildren(newParent);
    const std::size_t old = node->indexInParent;
    const OutlineNode* oldParent = node->parent;
    // Taking the node out shifts the later siblings down by one. In A, B, C, D, moving B to index
    // 3 becomes index 2 of A, C, D and gives A, C, B, D, so B still lands before D.
    if (&from == &to && old < index) --index;
    from.erase(from.begin() + static_cast<std::ptrdiff_t>(old));
    index = std::min(index, to.size());
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(index), node);
    mutableNode(node)->parent = newParent;
    // Which place of a repeated identifier comes first may change: a full pass.
    if (repeatsIdentifiers()) {
        renumber();
        return;
    }
    if (&from != &to) renumberSiblings(oldParent, old);
    // Starts at 0 because a move within one parent can shift siblings on either side of the old
    // place; this call covers that case alone.
    renumberSiblings(newParent, 0);
    // The moved rows' depths.
    std::vector<OutlineNode*> stack{mutableNode(node)};
    while (!stack.empty()) {
        OutlineNode* moved = stack.back();
        stack.pop_back();
        // A parent is popped before its children are pushed, so its depth is already right when
        // they read it. A group moved from the top level into a group at depth 2 gets depth 3, its
        // children 4.
        moved->depth = moved->parent ? moved->parent->depth + 1 : 0;
        for (const OutlineNode* child : moved->children) stack.push_back(mutableNode(child));
    }
}

void OutlineTree::renumber() {
    // Rebuilt from the sibling lists alone, in the same top-down order as build, so the topmost
    // place of an identifier becomes the first again. The sibling lists must already be right.
    firstPlace_.clear();
    placeCount_ = 0;
    struct Step {
        OutlineNode* parent;
        std::size_t next;
    };
    std::vector<Step> stack{{nullptr, 0}};
    while (!stack.empty()) {
        Step& step = stack.back();
        std::vector<const OutlineNode*>& siblings = mutableChildren(step.parent);
        if (step.next == siblings.size()) {
            stack.pop_back();
            continue;
        }
        OutlineNode* node = mutableNode(siblings[step.next]);
        // Stored and advanced before the push below, after which the step can no longer be used.
        node->indexInParent = step.next++;
        node->parent = step.parent;
        node->depth = step.parent ? step.parent->depth + 1 : 0;
        firstPlace_.emplace(node->identifier(), node);
        ++placeCount_;
        if (node->group) stack.push_back({node, 0});  // invalidates `step`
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
        // Climbing stops at a group already taken, because its own ancestors were taken with it.
        // For one conversion in B inside A and another in C inside A, the first adds A and B, the
        // second only C.
        for (const OutlineNode* up = node->parent; up && !taken.contains(up); up = up->parent) chain.push_back(up);
        // The chain runs from the innermost group outwards, so it is read backwards to put
        // ancestors first.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            taken.insert(*it);
            groups.push_back((*it)->group);
        }
    }
    return groups;
}

VisibleRows::VisibleRows(const OutlineTree& tree, const std::unordered_set<Uuid>& expandedGroups)
    : tree_(tree), byIdentifier_(tree.repeatsIdentifiers()), rowOfNode_(tree.madeCount(), kNoRow) {
    // Children are pushed in reverse so that they come off the stack in order.
    std::vector<const OutlineNode*> stack(tree.topLevel().rbegin(), tree.topLevel().rend());
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        // Nodes inside collapsed groups are not reached and keep kNoRow.
        rowOfNode_[node->ordinal] = rows_.size();
        rows_.push_back(node);
        if (node->group && expandedGroups.contains(node->group->identifier))
            stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
    }
    if (!byIdentifier_) return;
    // Sized once: a large show's rows would otherwise rehash the map a dozen times.
    rowOf_.reserve(rows_.size());
    // The lowest row wins for a repeated identifier. The tree's first place would not do here: it
    // may lie in a collapsed group while a later place has a row.
    for (std::size_t row = 0; row < rows_.size(); ++row) rowOf_.emplace(rows_[row]->identifier(), row);
}

std::optional<std::size_t> VisibleRows::rowOf(const Uuid& identifier) const {
    if (byIdentifier_) {
        auto found = rowOf_.find(identifier);
        if (found == rowOf_.end()) return std::nullopt;
        return found->second;
    }
    const OutlineNode* node = tree_.find(identifier);
    // An ordinal past the table belongs to a node made after these rows were taken.
    if (!node || node->ordinal >= rowOfNode_.size() || rowOfNode_[node->ordinal] == kNoRow) return std::nullopt;
    return rowOfNode_[node->ordinal];
}

std::vector<std::shared_ptr<ConversionGroup>> expansionOrder(const std::shared_ptr<ConversionGroup>& root,
                                                             const ConversionGroupList& groups) {
    // The parent of a group is the first group of the list, then the root, that lists it.
    ConversionGroupList searchList = groups;
    // The root goes last, so a group that lists the same child is preferred as its parent.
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
    // Keeps one entry for each group with the highest level seen. The stored positions hold only
    // while levels is appended to, so nothing may be recorded after the sort.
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
        // The group itself is entered first, so a cycle of parents ends the climb instead of
        // repeating it.
        walk.enter(*group);
        std::size_t level = 0;
        for (auto up = parentOf.find(group->identifier); up != parentOf.end() && walk.enter(*up->second);
             up = parentOf.find(up->second->identifier))
            record(up->second, ++level);
    }
    // Higher levels first puts ancestors before their descendants; the stable sort leaves equal
    // levels in the order they were recorded.
    std::stable_sort(levels.begin(), levels.end(), [](const Entry& a, const Entry& b) { return a.level > b.level; });

    std::vector<std::shared_ptr<ConversionGroup>> order;
    for (const Entry& entry : levels)
        if (entry.group->expanded()) order.push_back(entry.group);
    return order;
}

}  // namespace pelomar
