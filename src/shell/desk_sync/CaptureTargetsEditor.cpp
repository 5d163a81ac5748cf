/*
 * Edits the targets of one capture set, with the live set as the source and the list model
 * following it. A cell edit goes from setData through the commit callback to commitNumber, which
 * changes the set and reloads the model. Changing the kind or a number also refills channels from
 * the console, tells the network's listeners and, if a kind is chosen, requests a sync. Adding and
 * removing work on a copy of the target list, write it back with setTargets and then make the same
 * change in the model.
 */
#include "shell/desk_sync/CaptureTargetsEditor.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"
#include "shell/NetworkControl.h"
#include "model/TargetNumber.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/ShowStore.h"
#include "shell/ports/TableCellRoles.h"

namespace pelomar {

void CaptureTargetsModel::reload(CaptureSet::TargetList targets) {
    // dataChanged cannot express added or lost rows, so a new count needs a reset. With an equal
    // count the indexes stay valid, and a view can keep its selection while the cells are redrawn.
    if (targets.size() != targets_.size()) {
        beginResetModel();
        targets_ = std::move(targets);
        endResetModel();
        return;
    }
    targets_ = std::move(targets);
    // An empty list has no last row to name, so nothing is announced for it.
    if (!targets_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(targets_.size()) - 1));
}

void CaptureTargetsModel::insertRow(std::size_t row, std::shared_ptr<TargetChannels> target) {
    // A row past the end appends: row 9 in a list of 4 becomes 4, the furthest position insert
    // accepts.
    row = std::min(row, targets_.size());
    beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
    targets_.insert(targets_.begin() + static_cast<std::ptrdiff_t>(row), std::move(target));
    endInsertRows();
}

void CaptureTargetsModel::removeRowsAt(const std::vector<std::size_t>& rows) {
    // Going from the highest row down keeps the remaining numbers valid. For rows {1, 3}, erasing
    // 3 first leaves row 1 in place; erasing 1 first would move the old row 3 to 2.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row >= targets_.size()) continue;
        beginRemoveRows({}, static_cast<int>(*row), static_cast<int>(*row));
        targets_.erase(targets_.begin() + static_cast<std::ptrdiff_t>(*row));
        endRemoveRows();
    }
}

int CaptureTargetsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(targets_.size());
}

QVariant CaptureTargetsModel::data(const QModelIndex& index, int role) const {
    // Rejects rows beyond the list and indexes of another model, because targets_ is accessed
    // below without a bounds check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const auto& target = targets_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromStdString(target->target());
        case kTableCellIdentifierRole: return QStringLiteral("target");
        case kTableCellEnabledRole: return true;
        case kTableCellPlaceholderRole:
            return placeholder_ ? QString::fromUtf8(TargetNumber::kPlaceholder.data(),
                                                    static_cast<qsizetype>(TargetNumber::kPlaceholder.size()))
                                : QString();
        default: return {};
    }
}

bool CaptureTargetsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole || !commit_) return false;
    // The result true means that the text was handed on, not that it was accepted. No dataChanged
    // is emitted here, since commitNumber reloads the model itself.
    commit_(static_cast<std::size_t>(index.row()), value.toString().toStdString());
    return true;
}

QVariant CaptureTargetsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section != 0) return {};
    if (role == Qt::DisplayRole) return QStringLiteral("Target");
    if (role == kTableCellIdentifierRole) return QStringLiteral("target");
    return {};
}

Qt::ItemFlags CaptureTargetsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// array_ is read from the member set_, as the parameter has been moved from by then; this relies
// on set_ being declared before array_. The value is taken once, so a later change of the set's
// type does not reach isArray().
CaptureTargetsEditor::CaptureTargetsEditor(Services services, std::shared_ptr<CaptureSet> set)
    : services_(std::move(services)), set_(std::move(set)), array_(set_->type() == ConversionTypeGroup::array) {
    model_.setPlaceholder(console() != nullptr);
    model_.reload(set_->targets());
    model_.setCommit([this](std::size_t row, const std::string& text) { commitNumber(row, text); });
}

std::shared_ptr<Console> CaptureTargetsEditor::console() const { return services_.show().console(); }

void CaptureTargetsEditor::open() {
    if (console()) services_.store.save(true);
}

std::vector<std::string> CaptureTargetsEditor::fieldTexts() const {
    std::vector<std::string> texts(CaptureSet::kGridTargets);
    const CaptureSet::TargetList targets = set_->targets();
    // Both bounds matter: a shorter set leaves the remaining texts empty, and entries beyond the
    // grid are not shown.
    for (std::size_t i = 0; i < targets.size() && i < texts.size(); ++i) texts[i] = targets[i]->target();
    return texts;
}

std::vector<bool> CaptureTargetsEditor::fieldsEnabled() const {
    std::vector<bool> enabled(CaptureSet::kGridTargets, false);
    // The points index the vector directly, so the dimensions must name points below kGridTargets.
    // For example, x = 1, z = 2, y = 1 is point 1 + 6 + 9 = 16.
    for (int point : indexSetRows(set_->dimensions())) enabled[static_cast<std::size_t>(point)] = true;
    return enabled;
}

std::string CaptureTargetsEditor::placeholder() const {
    return console() ? std::string(TargetNumber::kPlaceholder) : std::string();
}

std::vector<std::string> CaptureTargetsEditor::targetKindTitles() {
    std::vector<std::string> titles{"Unassigned"};
    for (const CaptureSetTargetRow& row : captureSetTargetTable()) titles.emplace_back(row.title);
    return titles;
}

std::size_t CaptureTargetsEditor::targetKindIndex() const {
    const std::optional<CaptureSetTarget> kind = set_->target();
    if (!kind) return 0;
    const auto& table = captureSetTargetTable();
    // Item 0 is "Unassigned", so table entry i is popup item i + 1. A kind that the table lacks
    // falls back to item 0.
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].target == *kind) return i + 1;
    return 0;
}

std::size_t CaptureTargetsEditor::dimensionsIndex() const {
    const auto table = dimensionsTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].dimensions == set_->dimensions()) return i;
    return 0;
}

void CaptureTargetsEditor::changeTargetKind(std::size_t item) {
    const std::shared_ptr<Console> console = this->console();
    if (!console) return;
    const auto& table = captureSetTargetTable();
    // The item may equal table.size(), because item 0 uses no table entry: with 5 kinds, item 5
    // picks table[4] and item 6 is refused.
    if (item > table.size()) return;
    const std::optional<CaptureSetTarget> kind =
        item == 0 ? std::nullopt : std::optional<CaptureSetTarget>(table[item - 1].target);
    if (kind != set_->target()) {
        set_->setTarget(kind);
        std::vector<std::string> numbers;
        // The channels belong to the former kind, so they are cleared even if no kind follows.
        // Clearing before the lookup keeps an entry's own old channels from being found as known
        // ones.
        for (const std::shared_ptr<TargetChannels>& entry : set_->targets()) {
            // Entries refilled earlier in the loop count for the later ones.
            entry->setChannels({});
            if (kind) entry->setChannels(console->channels(*kind, entry->target()));
            numbers.push_back(entry->target());
        }
        services_.network.notifyConsoleListeners();
        if (kind) services_.network.requestCaptureSetSync(*kind, std::move(numbers));
    }
    // Choosing the current kind again also gets here: it saves, but leaves the channels and the
    // network alone.
    services_.store.save(true);
}

void CaptureTargetsEditor::changeDimensions(std::size_t item) {
    if (!console()) return;
    const auto table = dimensionsTable();
    if (item >= table.size()) return;
    set_->setDimensions(table[item].dimensions);
    services_.store.save(true);
}

void CaptureTargetsEditor::commitNumber(std::size_t entry, std::string_view text) {
    const std::shared_ptr<Console> console = this->console();
    // Without a console the number stays empty, so a number that is set also guarantees a console
    // for the lookup below.
    const std::optional<std::string> number =
        console ? TargetNumber::parse(text, services_.locale.decimalPoint().toStdString()) : std::nullopt;
    CaptureSet::TargetList targets = set_->targets();
    // A field without an entry (a set read with fewer than 27) is left alone.
    if (number && entry < targets.size() && targets[entry]->target() != *number) {
        // A fresh entry takes the slot, so whoever still holds the old shared entry keeps its
        // number and channels unchanged.
        auto replacement = std::make_shared<TargetChannels>(*number, std::vector<std::int64_t>{});
        targets[entry] = replacement;
        set_->setTargets(targets);
        const std::optional<CaptureSetTarget> kind = set_->target();
        if (kind) replacement->setChannels(console->channels(*kind, *number));
        services_.network.notifyConsoleListeners();
        if (kind) services_.network.requestCaptureSetSync(*kind, {*number});
    }
    // Also runs for rejected text: the redraw makes the cell drop what was typed and show the
    // stored number.
    model_.reload(set_->targets());
    services_.store.save(true);
}

std::vector<std::size_t> CaptureTargetsEditor::addTarget() {
    userInfo("[Button] Add Capture Set Target");
    CaptureSet::TargetList targets = set_->targets();
    // The clamp keeps the insert position within the list even if the selected or clicked row
    // dates from a longer one.
    const std::size_t position =
        std::min(insertionIndex(actionRows(selected_, clicked_), targets.size()), targets.size());
    auto entry = std::make_shared<TargetChannels>();
    targets.insert(targets.begin() + static_cast<std::ptrdiff_t>(position), entry);
    set_->setTargets(targets);
    model_.insertRow(position, entry);
    selected_ = {position};
    services_.store.save(true);
    return selected_;
}

std::vector<std::size_t> CaptureTargetsEditor::removeTargets() {
    userInfo("[Button] Remove Capture Set Map Target");
    CaptureSet::TargetList targets = set_->targets();
    std::vector<std::size_t> rows = sortedRows(actionRows(selected_, clicked_));
    // Rows that no longer exist are dropped so that the erases below stay in range. If none
    // remain, the selection is returned as it was, with no save and no notification.
    std::erase_if(rows, [&](std::size_t row) { return row >= targets.size(); });
    if (rows.empty()) return selected_;
    userInfo("[Action] Remove Capture Set Targets indexes " + indexSetDescription(rows));
    // sortedRows gives ascending order, so the reverse walk erases the highest row first;
    // removeRowsAt below needs the same order.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(*row));
    set_->setTargets(targets);
    model_.removeRowsAt(rows);
    // The front is the lowest removed row. If rowAfterRemoval names no row, the selection becomes
    // empty.
    const std::optional<std::size_t> above = rowAfterRemoval(rows.front());
    selected_ = above ? std::vector<std::size_t>{*above} : std::vector<std::size_t>{};
    services_.store.save(true);
    services_.network.notifyConsoleListeners();
    return selected_;
}

}  // namespace pelomar
