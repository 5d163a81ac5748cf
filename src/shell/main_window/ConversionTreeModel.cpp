/*
 * Presents one tree of groups and conversions to Qt, and lets two outlines read and edit it with
 * their own rules. Each `QModelIndex` carries a pointer to its `OutlineNode`, so lookups go from
 * index to node to cell, and the `Outline` argument decides how the cell is built. Cell edits are
 * passed to the commit callback; structural edits write the group's stored children and the tree
 * together, between Qt's begin and end signals. Stored children can include identifiers with no
 * row, so row numbers are translated before a stored list is changed. `ShowOutlineModel` wraps the
 * same model and forwards its calls with the other outline value.
 */
#include "shell/main_window/ConversionTreeModel.h"

#include <algorithm>
#include <array>
#include <set>

#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineDrop.h"

namespace pelomar {

namespace {

// Indexed by column number, so the order must follow `OutlineColumn`. A missing entry at the end
// would still compile and leave a null title.
constexpr std::array<const char*, kOutlineColumnCount> kTitles{
    "",           "",           "Label",        "Channel/Parameter", "Coordinate",    "Coordinate Address",
    "Running",    "Desk",       "Desk Address", "Desk Range",        "Logic",         "Native",
    "Sneak On",   "Sneak Off",  "Exit Time",    "Dimensions",        "Grid",          "Monitor",
    "Output",     "Address",    "16 Bit",       "Smoothing",         "Output Text",   "Notes",
};

// Guards both the lookup in `kTitles` and the casts to `OutlineColumn`.
bool validColumn(int column) { return column >= 0 && column < static_cast<int>(kOutlineColumnCount); }

// Where row `row` of `shown` sits in the group's stored children, which may also hold
// identifiers the outline leaves out; the end for the row past the last.
std::size_t storedPosition(const std::vector<Uuid>& stored, const std::vector<const OutlineNode*>& shown,
                           std::size_t row) {
    // Walks both lists at once, which relies on the rows having the same order as the stored
    // children. With stored A, X, B and rows A, B, row 1 is at position 2 and row 2 gives 3, the
    // end. Because matches are counted, an identifier stored twice yields a separate position for
    // each of its rows.
    std::size_t matched = 0;
    for (std::size_t position = 0; position < stored.size() && matched < shown.size(); ++position) {
        if (stored[position] != shown[matched]->identifier()) continue;
        if (matched == row) return position;
        ++matched;
    }
    return stored.size();
}

}  // namespace

QVariant outlineHeaderData(int section, Qt::Orientation orientation, int role) {
    if (orientation != Qt::Horizontal || !validColumn(section)) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kTitles[static_cast<std::size_t>(section)]);
    // The two narrow columns have no title to read.
    if (role == Qt::ToolTipRole && section == static_cast<int>(OutlineColumn::typeState)) return QString("Type and state");
    if (role == Qt::ToolTipRole && section == static_cast<int>(OutlineColumn::enabled)) return QString("Enabled");
    if (role == kIdentifierRole) {
        const std::string_view identifier = columnIdentifier(static_cast<OutlineColumn>(section));
        // A string view need not end in a zero byte, so its length is passed along.
        return QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size()));
    }
    return {};
}

// Starts with an empty tree rather than none, so the readers can use `tree_` without a null test
// before the first `reload`.
ConversionTreeModel::ConversionTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      tree_(std::make_unique<OutlineTree>(nullptr, ConversionGroupList{}, ConversionList{})) {}

ConversionTreeModel::~ConversionTreeModel() = default;

// Replacing the tree destroys its nodes, and with them the pointers inside existing indexes. The
// reset signals tell views and the proxy to drop those indexes; node pointers kept elsewhere must
// be looked up again by identifier.
void ConversionTreeModel::reload(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups,
                                 const ConversionList& conversions) {
    beginResetModel();
    tree_ = std::make_unique<OutlineTree>(root, groups, conversions);
    endResetModel();
}

// Can return null, for a conversion row or when the tree has no root group, so the structural
// edits test it before touching anything.
std::shared_ptr<ConversionGroup> ConversionTreeModel::groupOf(const OutlineNode* parent) const {
    return parent ? parent->group : tree_->root();
}

// Everything that can refuse the insertion is settled before `beginInsertRows`, because the
// announced row count must match what the tree then receives.
std::size_t ConversionTreeModel::insertItems(const OutlineNode* parent, std::size_t index,
                                             const std::vector<OutlineItem>& items, const ConversionGroupList& groups,
                                             const ConversionList& conversions) {
    const std::shared_ptr<ConversionGroup> group = groupOf(parent);
    if (!group || !isParent(parent)) return 0;
    std::vector<OutlineItem> taken;
    std::set<const ConversionGroup*> newGroups;
    for (const OutlineItem& item : items) {
        if (item.group) {
            // Three cases are skipped: the root itself, a group that already has a row, and a
            // group met earlier in `items`. The set's insert reports the last case. Conversions
            // are not checked this way, so one may gain several rows.
            if (item.group == tree_->root() || tree_->find(item.group->identifier) ||
                !newGroups.insert(item.group.get()).second)
                continue;
        } else if (!item.conversion) {
            continue;
        }
        taken.push_back(item);
    }
    if (taken.empty()) return 0;
    const std::vector<const OutlineNode*>& shown = childrenOf(parent);
    // An index past the end appends.
    index = std::min(index, shown.size());
    std::vector<Uuid> children = group->children();
    auto at = children.begin() + static_cast<std::ptrdiff_t>(storedPosition(children, shown, index));
    // Inserting may move the vector's storage, so the iterator is taken from each insert and
    // stepped past the new entry. That also keeps the items in order: X, Y placed before B in A, B
    // gives A, X, Y, B.
    for (const OutlineItem& item : taken) at = std::next(children.insert(at, item.identifier()));

    // Qt takes an inclusive last row: three items at index 2 are announced as 2 to 4.
    const int first = static_cast<int>(index);
    beginInsertRows(parentIndex(parent), first, first + static_cast<int>(taken.size()) - 1);
    group->setChildren(std::move(children));
    tree_->insert(parent, index, taken, groups, conversions);
    endInsertRows();
    return taken.size();
}

void ConversionTreeModel::removeItems(const OutlineNode* parent, std::size_t index, std::size_t count) {
    const std::shared_ptr<ConversionGroup> group = groupOf(parent);
    if (!group || !isParent(parent)) return;
    const std::vector<const OutlineNode*>& shown = childrenOf(parent);
    if (index >= shown.size() || count == 0) return;
    // Subtracting from the size, after the check that `index` lies inside, avoids an overflow in
    // `index + count`. Of five rows, index 3 with count 10 removes two.
    count = std::min(count, shown.size() - index);
    std::vector<Uuid> children = group->children();
    // From the last row up, so the earlier positions hold.
    for (std::size_t row = index + count; row-- > index;) {
        // `shown` keeps all its rows during this loop while `children` shrinks. Going upward, the
        // search would wait for an identifier already erased and never reach the later rows.
        const std::size_t position = storedPosition(children, shown, row);
        if (position < children.size()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
    }
    const int first = static_cast<int>(index);
    // The parent's index and the row range are announced while the old rows still exist, as Qt
    // requires.
    beginRemoveRows(parentIndex(parent), first, first + static_cast<int>(count) - 1);
    group->setChildren(std::move(children));
    tree_->remove(parent, index, count);
    endRemoveRows();
}

// Works on copies of the stored lists until Qt has accepted the move, so each early return leaves
// the groups and the tree untouched.
bool ConversionTreeModel::moveItem(const OutlineNode& node, const OutlineNode* newParent, std::size_t index) {
    const std::shared_ptr<ConversionGroup> from = groupOf(node.parent), to = groupOf(newParent);
    if (!from || !to || !isParent(newParent) || OutlineTree::isWithin(newParent, &node)) return false;
    const std::vector<const OutlineNode*>& source = childrenOf(node.parent);
    const std::vector<const OutlineNode*>& target = childrenOf(newParent);
    index = std::min(index, target.size());
    const std::size_t row = node.indexInParent;
    // The gap before the row and the gap after it are both its present place: for row 2, indexes 2
    // and 3 change nothing.
    if (node.parent == newParent && (index == row || index == row + 1)) return false;

    std::vector<Uuid> fromChildren = from->children();
    // Both positions are found while the lists are still whole and match the rows shown.
    const std::size_t oldPosition = storedPosition(fromChildren, source, row);
    std::vector<Uuid> toChildren = from == to ? fromChildren : to->children();
    std::size_t newPosition = storedPosition(toChildren, target, index);
    if (from == to) {
        // Taking the entry out shifts later ones down by one. Moving A in A, B, C, D before row 3
        // gives old position 0 and new position 3, lowered to 2, and the result is B, C, A, D.
        if (oldPosition < newPosition) --newPosition;
        toChildren.erase(toChildren.begin() + static_cast<std::ptrdiff_t>(oldPosition));
    } else if (oldPosition < fromChildren.size()) {
        fromChildren.erase(fromChildren.begin() + static_cast<std::ptrdiff_t>(oldPosition));
    }
    newPosition = std::min(newPosition, toChildren.size());
    toChildren.insert(toChildren.begin() + static_cast<std::ptrdiff_t>(newPosition), node.identifier());

    const int qtRow = static_cast<int>(row);
    // Qt counts the destination row before the removal, so `index` is passed as it came and not
    // lowered like `newPosition`.
    if (!beginMoveRows(parentIndex(node.parent), qtRow, qtRow, parentIndex(newParent), static_cast<int>(index)))
        return false;
    // Within one group only `toChildren` is written back; `fromChildren` would still show the old
    // order.
    if (from != to) from->setChildren(std::move(fromChildren));
    to->setChildren(std::move(toChildren));
    tree_->move(&node, newParent, index);
    endMoveRows();
    return true;
}

void ConversionTreeModel::cellsChanged(const std::vector<const OutlineNode*>& rows,
                                       const std::vector<OutlineColumn>& columns) {
    // Without columns there is no lowest or highest to dereference below.
    if (columns.empty()) return;
    // One signal per row covers the span from lowest to highest, so columns between them are
    // redrawn as well: 3 and 7 refresh 3 to 7.
    const auto [low, high] = std::minmax_element(columns.begin(), columns.end());
    for (const OutlineNode* row : rows) {
        if (!row) continue;
        emit dataChanged(indexOf(*row, static_cast<int>(*low)), indexOf(*row, static_cast<int>(*high)));
    }
}

// Expects an index made by this model, because the stored pointer is cast unchecked. Indexes of
// the Show outline must go through `mapToSource` first.
const OutlineNode* ConversionTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const OutlineNode*>(index.internalPointer()) : nullptr;
}

const std::vector<const OutlineNode*>& ConversionTreeModel::childrenOf(const OutlineNode* parent) const {
    return parent ? parent->children : tree_->topLevel();
}

QModelIndex ConversionTreeModel::indexOf(const Uuid& identifier) const {
    const OutlineNode* found = tree_->find(identifier);
    return found ? indexOf(*found) : QModelIndex();
}

// Takes the row from the node itself, so the tree has to keep `indexInParent` current through each
// insert, remove and move.
QModelIndex ConversionTreeModel::indexOf(const OutlineNode& item, int column) const {
    return createIndex(static_cast<int>(item.indexInParent), column, &item);
}

QModelIndex ConversionTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Checks row and column against `rowCount` and `columnCount`, which keeps the unchecked
    // element access below in range.
    if (!hasIndex(row, column, parent)) return {};
    const OutlineNode* child = childrenOf(node(parent))[static_cast<std::size_t>(row)];
    return createIndex(row, column, child);
}

// A parent is given in column 0, the one column for which `rowCount` reports children. Top-level
// rows have no parent node and return an invalid index.
QModelIndex ConversionTreeModel::parent(const QModelIndex& child) const {
    const OutlineNode* item = node(child);
    if (!item || !item->parent) return {};
    return indexOf(*item->parent);
}

int ConversionTreeModel::rowCount(const QModelIndex& parent) const {
    // By Qt convention only the first column has children; answering for others would offer the
    // same subtree once per column.
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(childrenOf(node(parent)).size());
}

int ConversionTreeModel::columnCount(const QModelIndex&) const { return static_cast<int>(kOutlineColumnCount); }

OutlineCell ConversionTreeModel::cell(Outline outline, const QModelIndex& index) const {
    const OutlineNode* item = node(index);
    if (!item || !validColumn(index.column())) return {};
    return outlineCell(outline, static_cast<OutlineColumn>(index.column()), item->group.get(), item->conversion.get(),
                       context_);
}

// The identifier and the pop-up items are answered before a cell is built. The items have a role
// of their own, so the list is made only when asked for and not at each repaint; group rows have
// none.
QVariant ConversionTreeModel::dataIn(Outline outline, const QModelIndex& index, int role) const {
    const OutlineNode* item = node(index);
    if (!item) return {};
    if (role == kIdentifierRole) return QString::fromStdString(item->identifier().toString());
    if (role == kPopupItemsRole) {
        if (!item->conversion || !validColumn(index.column())) return {};
        return popupItemsData(popupItems(static_cast<OutlineColumn>(index.column()), *item->conversion, context_));
    }
    return outlineCellData(cell(outline, index), role);
}

Qt::ItemFlags ConversionTreeModel::flagsIn(Outline outline, const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The type column is never edited, in a group row or a conversion row. The views ask its
    // flags of every open row at each layout: they are answered without making the cell.
    Qt::ItemFlags flags = index.column() == static_cast<int>(OutlineColumn::typeState) && node(index)
                              ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                              : outlineCellFlags(cell(outline, index));
    // Dragging depends on the outline and not on the cell, so it is added after either branch, in
    // each column.
    if (outline == Outline::edit) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

// The model stores no value itself: the commit callback makes the change, and the cell is then
// read afresh. Without a callback each edit is refused.
bool ConversionTreeModel::setDataIn(Outline outline, const QModelIndex& index, const QVariant& value, int role) {
    const OutlineNode* item = node(index);
    if (!item || !commit_) return false;
    const OutlineCell current = cell(outline, index);
    // The role must suit the kind of cell: a check state for a check cell, an edit value for text
    // or a pop-up. Other pairings end in the refusal below.
    const bool check = role == Qt::CheckStateRole && current.kind == CellKind::check;
    const bool edit = role == Qt::EditRole && (current.kind == CellKind::text || current.kind == CellKind::popup);
    // A control the cell shows disabled, or a column it does not have, takes nothing.
    if (!current.enabled || current.hidden || !(check || edit)) return false;
    if (!commit_(outline, *item, static_cast<OutlineColumn>(index.column()), value)) return false;
    // Announces this one cell only. Other cells that depend on the change need `cellsChanged`. The
    // identity proxy passes the signal on, so the Show outline is refreshed too.
    emit dataChanged(index, index);
    return true;
}

QVariant ConversionTreeModel::data(const QModelIndex& index, int role) const {
    return dataIn(Outline::edit, index, role);
}

bool ConversionTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    return setDataIn(Outline::edit, index, value, role);
}

QVariant ConversionTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return outlineHeaderData(section, orientation, role);
}

Qt::ItemFlags ConversionTreeModel::flags(const QModelIndex& index) const { return flagsIn(Outline::edit, index); }

QStringList ConversionTreeModel::mimeTypes() const { return {"text/plain", kOutlineIdentifiersMimeType}; }

QMimeData* ConversionTreeModel::mimeData(const QModelIndexList& indexes) const {
    // One identifier per dragged row, top to bottom, whatever columns the selection spans.
    std::vector<QModelIndex> rows;
    std::set<const OutlineNode*> seen;
    for (const QModelIndex& index : indexes) {
        const OutlineNode* item = node(index);
        // The set lets a row through once however many of its cells are selected, and the first
        // column stands for the row.
        if (item && seen.insert(item).second) rows.push_back(index.siblingAtColumn(0));
    }
    // Compares the row numbers from the top level down, in dictionary order. A row at 0, 2 comes
    // before one at 1, and a group at 1 comes before its own child at 1, 0.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        std::vector<int> pathA, pathB;
        for (QModelIndex at = a; at.isValid(); at = at.parent()) pathA.insert(pathA.begin(), at.row());
        for (QModelIndex at = b; at.isValid(); at = at.parent()) pathB.insert(pathB.begin(), at.row());
        return pathA < pathB;
    });
    QStringList identifiers;
    for (const QModelIndex& row : rows) identifiers << QString::fromStdString(node(row)->identifier().toString());
    if (identifiers.isEmpty()) return nullptr;
    return outlineIdentifiersMimeData(identifiers);
}

bool ConversionTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                          const QModelIndex& parent) const {
    // Drags may also offer copying, but only a move is accepted here. The row is ignored, since
    // permission depends on the target and the dragged items.
    if (action != Qt::MoveAction) return false;
    const std::vector<Uuid> dragged = draggedIdentifiers(data);
    // A drop can land on any column, so it is brought back to the first. An invalid parent yields
    // a null node, which means the top level.
    return !dragged.empty() && dropAllowed(node(parent.siblingAtColumn(0)), dragged);
}

bool ConversionTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent) {
    if (action != Qt::MoveAction) return false;
    const OutlineNode* target = node(parent.siblingAtColumn(0));
    // The plan is worked out against the unchanged tree, and a refused drop returns before any row
    // moves.
    const std::optional<DropPlan> plan = planDrop(*tree_, target, row, draggedIdentifiers(data));
    if (!plan) return false;
    carryOutDrop(*this, *plan);
    // Called after the rows have moved, so a save made in it includes the new order. `target` was
    // taken before the drop, so carrying out the plan must keep that node alive and not reload the
    // tree.
    if (dropped_) dropped_(target);
    // `removeRows` is not overridden, so the removal that a Qt view requests after a move drag
    // does not take away the moved rows.
    return true;
}

// Keeps a reference besides the source model because the calls that take an `Outline` are not part
// of Qt's model interface. The tree model must outlive this one.
ShowOutlineModel::ShowOutlineModel(ConversionTreeModel& tree, QObject* parent)
    : QIdentityProxyModel(parent), tree_(tree) {
    setSourceModel(&tree);
}

QVariant ShowOutlineModel::data(const QModelIndex& index, int role) const {
    // The index belongs to the proxy and is mapped first, so that the shared model receives one of
    // its own.
    return tree_.dataIn(Outline::show, mapToSource(index), role);
}

bool ShowOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The commit callback hears `Outline::show`, so it can tell this outline's edits from those of
    // the other.
    return tree_.setDataIn(Outline::show, mapToSource(index), value, role);
}

Qt::ItemFlags ShowOutlineModel::flags(const QModelIndex& index) const {
    // Asking for the Show outline also leaves out the drag flag, which `flagsIn` adds for the Edit
    // outline alone.
    return tree_.flagsIn(Outline::show, mapToSource(index));
}

}  // namespace pelomar
