#pragma once

#include <functional>
#include <memory>

#include <QAbstractItemModel>
#include <QIdentityProxyModel>

#include "shell/main_window/OutlineCells.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

// A change made in a cell, handed to whoever commits it; false refuses it and the model
// keeps the old value. `value` is the text, the pop-up item's position or the check state.
using CellCommit = std::function<bool(Outline outline, const OutlineNode& node, OutlineColumn column,
                                      const QVariant& value)>;

// The conversion tree that the Edit and Show outlines share: groups and conversions as
// items, one column per `OutlineColumn`. The tree is a snapshot of the show, replaced by
// `reload` with a model reset; reading it never changes anything. It answers as the Edit
// outline; `ShowOutlineModel` answers the same tree as the Show outline.
class ConversionTreeModel final : public QAbstractItemModel {
public:
    static constexpr int kIdentifierRole = pelomar::kIdentifierRole;

    explicit ConversionTreeModel(QObject* parent = nullptr);
    ~ConversionTreeModel() override;

    void reload(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                const ConversionList& conversions);
    // What the cells read besides their rows; takes effect at the next redraw.
    void setContext(CellContext context) { context_ = std::move(context); }
    const CellContext& context() const { return context_; }
    void setCommit(CellCommit commit) { commit_ = std::move(commit); }
    // Redraws these rows' cells in these columns.
    void cellsChanged(const std::vector<const OutlineNode*>& rows, const std::vector<OutlineColumn>& columns);

    const OutlineTree& tree() const { return *tree_; }

    // Structural changes of the outline. Each changes the show's group children and the rows
    // between the model's signals, so both outlines follow by themselves. `parent` is a group
    // row, none for the top level (the root group); indexes count rows.
    // Inserts before row `index`; a group's rows show its children, resolved in the show's
    // `groups` and `conversions`. Groups the outline holds already, or twice in `items`, are
    // left out. Returns the number of rows made.
    std::size_t insertItems(const OutlineNode* parent, std::size_t index, const std::vector<OutlineItem>& items,
                            const ConversionGroupList& groups, const ConversionList& conversions);
    // Removes `count` rows from `index` on; their identifiers leave the parent group.
    void removeItems(const OutlineNode* parent, std::size_t index, std::size_t count);
    // Moves one row before row `index` of `newParent` (counted before the move). False, and
    // nothing changed, for a move into the row itself or its subtree or onto its own place.
    bool moveItem(const OutlineNode& node, const OutlineNode* newParent, std::size_t index);
    // The group holding the children of `parent`: its group, the root group for none.
    std::shared_ptr<ConversionGroup> groupOf(const OutlineNode* parent) const;
    // The item of an index; nullptr for the invisible root.
    const OutlineNode* node(const QModelIndex& index) const;
    // The index of a group's or conversion's first place (column 0); invalid when absent.
    QModelIndex indexOf(const Uuid& identifier) const;
    QModelIndex indexOf(const OutlineNode& node, int column = 0) const;

    OutlineCell cell(Outline outline, const QModelIndex& index) const;
    QVariant dataIn(Outline outline, const QModelIndex& index, int role) const;
    Qt::ItemFlags flagsIn(Outline outline, const QModelIndex& index) const;
    bool setDataIn(Outline outline, const QModelIndex& index, const QVariant& value, int role);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Drags of the Edit outline: each dragged row's identifier.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    // Drops of those rows back into the Edit outline move them in the tree; `dropped` then
    // hears the target (none for the top level) to open it and save the show.
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    void setDropped(std::function<void(const OutlineNode* target)> dropped) { dropped_ = std::move(dropped); }

private:
    const std::vector<const OutlineNode*>& childrenOf(const OutlineNode* node) const;
    QModelIndex parentIndex(const OutlineNode* parent) const { return parent ? indexOf(*parent) : QModelIndex(); }
    bool isParent(const OutlineNode* parent) const { return !parent || parent->group; }

    std::unique_ptr<OutlineTree> tree_;
    CellContext context_;
    CellCommit commit_;
    std::function<void(const OutlineNode*)> dropped_;
};

// The shared tree as the Show outline sees it: the same rows, its own editability, no drags.
class ShowOutlineModel final : public QIdentityProxyModel {
public:
    explicit ShowOutlineModel(ConversionTreeModel& tree, QObject* parent = nullptr);

    ConversionTreeModel& tree() const { return tree_; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QMimeData* mimeData(const QModelIndexList&) const override { return nullptr; }
    bool canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const override {
        return false;
    }
    bool dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) override { return false; }

private:
    ConversionTreeModel& tree_;
};

// The column titles of the three outlines.
QVariant outlineHeaderData(int section, Qt::Orientation orientation, int role);

}  // namespace pelomar
