#include "shell/main_window/ConversionTreeModel.h"

#include <array>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"

namespace pelomar {

namespace {

constexpr std::array<const char*, kOutlineColumnCount> kTitles{
    "",           "",           "Label",        "Channel/Parameter", "Coordinate",    "Coordinate Address",
    "Running",    "Desk",       "Desk Address", "Desk Range",        "Logic",         "Native",
    "Sneak On",   "Sneak Off",  "Exit Time",    "Dimensions",        "Grid",          "Monitor",
    "Output",     "Address",    "16 Bit",       "Smoothing",         "Output Text",   "Notes",
};

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

ConversionTreeModel::ConversionTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      tree_(std::make_unique<OutlineTree>(nullptr, ConversionGroupList{}, ConversionList{})) {}

ConversionTreeModel::~ConversionTreeModel() = default;

void ConversionTreeModel::reload(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                                 const ConversionList& conversions) {
    beginResetModel();
    tree_ = std::make_unique<OutlineTree>(root, groups, conversions);
    endResetModel();
}

const OutlineNode* ConversionTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const OutlineNode*>(index.internalPointer()) : nullptr;
}

const std::vector<const OutlineNode*>& ConversionTreeModel::childrenOf(const OutlineNode* parent) const {
    return parent ? parent->children : tree_->topLevel();
}

QModelIndex ConversionTreeModel::indexOf(const Uuid& identifier) const {
    const OutlineNode* found = tree_->find(identifier);
    if (!found) return {};
    return createIndex(static_cast<int>(found->indexInParent), 0, found);
}

QModelIndex ConversionTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) return {};
    const OutlineNode* child = childrenOf(node(parent))[static_cast<std::size_t>(row)];
    return createIndex(row, column, child);
}

QModelIndex ConversionTreeModel::parent(const QModelIndex& child) const {
    const OutlineNode* item = node(child);
    if (!item || !item->parent) return {};
    return createIndex(static_cast<int>(item->parent->indexInParent), 0, item->parent);
}

int ConversionTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(childrenOf(node(parent)).size());
}

int ConversionTreeModel::columnCount(const QModelIndex&) const { return static_cast<int>(kOutlineColumnCount); }

QVariant ConversionTreeModel::data(const QModelIndex& index, int role) const {
    const OutlineNode* item = node(index);
    if (!item) return {};
    if (role == kIdentifierRole) return text(item->identifier().toString());
    if (role != Qt::DisplayRole) return {};
    switch (static_cast<OutlineColumn>(index.column())) {
        case OutlineColumn::label:
            return text(item->group ? item->group->label() : item->conversion->label());
        case OutlineColumn::notes:
            return item->conversion ? text(item->conversion->notes()) : QVariant();
        default:
            return {};
    }
}

QVariant ConversionTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(kOutlineColumnCount)) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kTitles[static_cast<std::size_t>(section)]);
    if (role == kIdentifierRole) {
        const std::string_view identifier = columnIdentifier(static_cast<OutlineColumn>(section));
        return QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size()));
    }
    return {};
}

Qt::ItemFlags ConversionTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace pelomar
