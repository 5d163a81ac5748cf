#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/base/Uuid.h"
#include "model/ConversionGroupTree.h"

namespace pelomar {

class Conversion;
using ConversionList = std::vector<std::shared_ptr<Conversion>>;

// One item of the conversion outline: a group or a conversion.
struct OutlineNode {
    std::shared_ptr<ConversionGroup> group;
    std::shared_ptr<Conversion> conversion;
    const OutlineNode* parent = nullptr;  // none at the top level
    std::vector<const OutlineNode*> children;
    std::size_t indexInParent = 0;
    std::size_t depth = 0;
    std::size_t ordinal = 0;  // the order it was made in: a key for tables of the tree's nodes


    const Uuid& identifier() const;
};

// A group or a conversion handed to the outline's structural changes.
struct OutlineItem {
    std::shared_ptr<ConversionGroup> group;
    std::shared_ptr<Conversion> conversion;

    const Uuid& identifier() const;
};

// The show's group tree as the outlines present it: the root's children at the top level,
// each child identifier a group of the show or else a conversion; identifiers naming
// neither are left out. A group met a second time is left out there.
class OutlineTree {
public:
    OutlineTree(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                const ConversionList& conversions);
    OutlineTree(const OutlineTree&) = delete;
    OutlineTree& operator=(const OutlineTree&) = delete;

    const std::vector<const OutlineNode*>& topLevel() const { return topLevel_; }
    // The group whose children are the top level; none for an empty tree.
    const std::shared_ptr<ConversionGroup>& root() const { return root_; }
    // The first place of a group or conversion; none when the tree does not hold it.
    const OutlineNode* find(const Uuid& identifier) const;
    // The groups that hold these conversions, each ancestor before the groups inside it, once.
    std::vector<std::shared_ptr<ConversionGroup>> groupsHolding(const ConversionList& conversions) const;
    const std::vector<const OutlineNode*>& childrenOf(const OutlineNode* parent) const {
        return parent ? parent->children : topLevel_;
    }
    // Whether `node` is `ancestor` or lies inside it.
    static bool isWithin(const OutlineNode* node, const OutlineNode* ancestor);
    // Every node made so far, those removed included: the bound of their ordinals.
    std::size_t madeCount() const { return nodes_.size(); }
    // Whether an identifier has more than one place in the tree (a conversion listed twice).
    bool repeatsIdentifiers() const { return placeCount_ != firstPlace_.size(); }

    // Structural changes; the caller keeps the show's groups in step. `parent` none is the
    // top level. A group's children are resolved in `groups` and `conversions` like at
    // construction; groups the tree already holds are left out. Removed nodes stay
    // allocated until the tree goes, so no pointer handed out dangles.
    void insert(const OutlineNode* parent, std::size_t index, const std::vector<OutlineItem>& items,
                const ConversionGroupList& groups, const ConversionList& conversions);
    void remove(const OutlineNode* parent, std::size_t index, std::size_t count);
    // `index` counts the new parent's children before the node leaves its place.
    void move(const OutlineNode* node, const OutlineNode* newParent, std::size_t index);

private:
    OutlineNode* mutableNode(const OutlineNode* node) { return const_cast<OutlineNode*>(node); }
    std::vector<const OutlineNode*>& mutableChildren(const OutlineNode* parent) {
        return parent ? mutableNode(parent)->children : topLevel_;
    }
    // Fills `parent`'s children (top level when none) from `children`.
    void build(OutlineNode* parent, const std::vector<Uuid>& children, const ConversionGroupLookup& lookup,
               const std::unordered_map<Uuid, std::shared_ptr<Conversion>>& conversionOf, ConversionGroupWalk& walk);
    // Parents, indexes, depths and first places after a change.
    void renumber();
    // The indexes of `parent`'s children from `first` on.
    void renumberSiblings(const OutlineNode* parent, std::size_t first);
    OutlineNode& store(OutlineNode node);

    std::shared_ptr<ConversionGroup> root_;
    std::deque<OutlineNode> nodes_;
    std::vector<const OutlineNode*> topLevel_;
    std::unordered_map<Uuid, const OutlineNode*> firstPlace_;
    std::size_t placeCount_ = 0;  // nodes in the tree
};

// The rows of one view: the top level, each expanded group followed by its children.
class VisibleRows {
public:
    VisibleRows(const OutlineTree& tree, const std::unordered_set<Uuid>& expandedGroups);

    std::size_t size() const { return rows_.size(); }
    const OutlineNode& at(std::size_t row) const { return *rows_[row]; }
    // The first row of a group or conversion; none inside a collapsed group or absent.
    // Asked while the tree is as it was when the rows were taken.
    std::optional<std::size_t> rowOf(const Uuid& identifier) const;

private:
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    const OutlineTree& tree_;
    bool byIdentifier_;
    std::vector<const OutlineNode*> rows_;
    // By node ordinal; an identifier with one place is found through the tree, so a large
    // show's rows need no map by identifier. Only a tree that repeats identifiers has one.
    std::vector<std::size_t> rowOfNode_;
    std::unordered_map<Uuid, std::size_t> rowOf_;
};

// The groups to expand, in order, when the stored expanded flags are restored: every flagged
// group after all its ancestors; at equal height in stored order. Groups whose flag is clear
// are not expanded.
std::vector<std::shared_ptr<ConversionGroup>> expansionOrder(const std::shared_ptr<ConversionGroup>& root,
                                                             const ConversionGroupList& groups);

}  // namespace pelomar
