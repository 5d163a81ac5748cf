#pragma once

#include <memory>

#include <QAbstractItemModel>

#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

// The conversion tree that the Edit and Show outlines share: groups and conversions as
// items, one column per `OutlineColumn`. The tree is a snapshot of the show, replaced by
// `reload` with a model reset; reading it never changes anything.
class ConversionTreeModel final : public QAbstractItemModel {
public:
    // The identifier of a row's group or conversion, as text.
    static constexpr int kIdentifierRole = Qt::UserRole;

    explicit ConversionTreeModel(QObject* parent = nullptr);
    ~ConversionTreeModel() override;

    void reload(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                const ConversionList& conversions);

    const OutlineTree& tree() const { return *tree_; }
    // The item of an index; nullptr for the invisible root.
    const OutlineNode* node(const QModelIndex& index) const;
    // The index of a group's or conversion's first place (column 0); invalid when absent.
    QModelIndex indexOf(const Uuid& identifier) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<const OutlineNode*>& childrenOf(const OutlineNode* node) const;

    std::unique_ptr<OutlineTree> tree_;
};

}  // namespace pelomar
