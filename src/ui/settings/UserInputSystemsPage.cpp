/*
 * Shows the pane's user input systems in one table and the settings of the selected ones in a
 * second table below it. The pane holds the data and the selection, and the tables are copies that
 * are thrown away and rebuilt from it. An edit, drop, paste or removal goes to the pane first and
 * is followed by a rebuild, so a refused change disappears from view. Edits that start inside a
 * cell, and drops, queue that rebuild, while the buttons and actions run it at once. The filling_
 * flag marks a rebuild in progress, so that the signals it causes are not taken for user edits.
 */
#include "ui/settings/UserInputSystemsPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "inputs/user_inputs/UserInputSystem.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {

namespace {

// These are column indexes, so their order must match the header labels and the column count set
// in the page's constructor.
enum UserInputColumn { identifierColumn, labelColumn, kindColumn, systemColumn };

// The combo box has to be in the cell before apply, which does nothing without one. The cell has
// no parent yet; setCellWidget gives it to the table.
PopupTableCellView* popupCell(const CellControl& control) {
    auto* cell = new PopupTableCellView;
    cell->setPopup(new QComboBox);
    cell->apply(control);
    return cell;
}

// The pane is given an item's tag rather than its position in the popup. An index without data
// reads as 0.
qlonglong tagAt(const QComboBox& popup, int index) { return popup.itemData(index).toLongLong(); }

}  // namespace

// With overwrite mode off, the drop indicator can stand between rows, which is what a reordering
// drop needs.
UserInputSystemsTable::UserInputSystemsTable(UserInputSystemsPane& pane, QWidget* parent)
    : QTableWidget(parent), pane_(pane) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
}

QStringList UserInputSystemsTable::mimeTypes() const { return {kMimeType}; }

// Qt passes one item per selected cell, so a row appears once for each of its text cells. Items
// from rows 3, 3 and 1 become rows 1 and 3, in table order whatever the order of selection.
QMimeData* UserInputSystemsTable::mimeData(const QList<QTableWidgetItem*>& items) const {
    QList<int> rows;
    for (const QTableWidgetItem* item : items)
        if (!rows.contains(item->row())) rows.append(item->row());
    std::sort(rows.begin(), rows.end());
    QStringList identifiers;
    // A row for which the pane has no system is left out.
    for (int row : rows)
        if (const auto system = pane_.systemAt(static_cast<std::size_t>(row)))
            identifiers.append(QString::fromStdString(system->uniqueIdentifier().toString()));
    auto* dragged = new QMimeData;
    // The drop handlers ask for the table's own format; the plain text carries the same
    // identifiers for targets that take text.
    dragged->setData(kMimeType, identifiers.join('\n').toUtf8());
    dragged->setText(identifiers.join('\n'));
    return dragged;
}

void UserInputSystemsTable::dragEnterEvent(QDragEnterEvent* event) {
    // Only rows of this table move here.
    if (event->source() != this || !event->mimeData()->hasFormat(kMimeType)) return event->ignore();
    // The base class keeps the drag state and the indicator. Accepting comes after it, so its own
    // verdict on the event does not stand.
    QTableWidget::dragEnterEvent(event);
    event->acceptProposedAction();
}

void UserInputSystemsTable::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this || !event->mimeData()->hasFormat(kMimeType)) return event->ignore();
    // This call also updates the indicator position that dropEvent reads. The items are not
    // flagged as drop targets, so the base class may refuse the move, and accepting afterwards
    // overrides that.
    QTableWidget::dragMoveEvent(event);
    event->acceptProposedAction();
}

void UserInputSystemsTable::dropEvent(QDropEvent* event) {
    if (event->source() != this || !event->mimeData()->hasFormat(kMimeType)) return event->ignore();
    const QModelIndex index = indexAt(event->position().toPoint());
    // The target is a gap between rows, counted while the dragged rows are still in place. In a
    // table of four rows, the lower edge of row 1 gives 2, its upper edge gives 1, and the empty
    // area below the rows gives 4.
    int row = index.isValid() ? index.row() : rowCount();
    if (index.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++row;
    std::vector<std::string> items;
    for (const QString& text : QString::fromUtf8(event->mimeData()->data(kMimeType)).split('\n', Qt::SkipEmptyParts))
        items.push_back(text.toStdString());
    pane_.drop(items, static_cast<std::size_t>(row));
    // A copy as far as Qt knows, so it leaves the dragged items alone: the pane moved them.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Runs after the pane has the new order. The page queues its rebuild from here instead of
    // replacing the rows while the drag is still being finished.
    if (dropped_) dropped_();
}

void UserInputSystemsTable::mousePressEvent(QMouseEvent* event) {
    // The right-clicked row is named to the pane; the selection stays as it was.
    if (event->button() == Qt::RightButton) return;
    QTableWidget::mousePressEvent(event);
}

// The table is given the same pane as the page, so a drop changes the data that the next reload
// shows.
UserInputSystemsPage::UserInputSystemsPage(UserInputSystemsPane& pane, QWidget* parent)
    : QWidget(parent),
      pane_(pane),
      systems_(new UserInputSystemsTable(pane, this)),
      settings_(new QTableWidget(this)),
      add_(new QPushButton("Add", this)) {
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(UserInputSystemsPane::kInfoText, this);
    info->setWordWrap(true);
    layout->addWidget(info);

    systems_->setObjectName("userInputSystemsTable");
    systems_->setColumnCount(4);
    systems_->setHorizontalHeaderLabels({"ID", "Label", "Type", "System"});
    systems_->verticalHeader()->hide();
    systems_->horizontalHeader()->setStretchLastSection(true);
    systems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    systems_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    systems_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Makes Qt send customContextMenuRequested, which showContextMenu answers.
    systems_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(systems_, 2);

    auto* buttons = new QHBoxLayout;
    add_->setObjectName("addUserInputSystem");
    buttons->addWidget(add_);
    buttons->addStretch();
    layout->addLayout(buttons);

    settings_->setObjectName("additionalSettingsTable");
    settings_->setColumnCount(2);
    settings_->setHorizontalHeaderLabels({"", ""});
    settings_->setColumnWidth(0, 120);
    settings_->setColumnWidth(1, 140);
    settings_->verticalHeader()->hide();
    settings_->horizontalHeader()->hide();  // both titles are empty
    settings_->horizontalHeader()->setStretchLastSection(true);
    settings_->setSelectionMode(QAbstractItemView::SingleSelection);
    settings_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    layout->addWidget(settings_, 3);

    addEditActions(systems_, UserInputPaneTable::systems);
    addEditActions(settings_, UserInputPaneTable::additionalSettings);

    // The button lies outside both tables, so rebuilding them during its signal destroys nothing
    // that is in use.
    QObject::connect(add_, &QPushButton::clicked, this, [this] {
        pane_.add();
        reload();
    });
    systems_->setDropped([this] { reloadLater(); });
    QObject::connect(systems_, &QWidget::customContextMenuRequested, this, &UserInputSystemsPage::showContextMenu);
    // Passes the selection on and refreshes just the lower table; the upper one already shows the
    // new selection. Without the guard, emptying the table during a reload would overwrite the
    // pane's selection with an empty one.
    QObject::connect(systems_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        std::vector<std::size_t> rows;
        for (const QModelIndex& index : systems_->selectionModel()->selectedRows())
            rows.push_back(static_cast<std::size_t>(index.row()));
        pane_.setSelectedRows(std::move(rows));
        reloadSettings();
    });
    // The signal comes for changes made in code as well as for typed ones, so the flag is what
    // tells a rebuild from an edit.
    QObject::connect(systems_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != labelColumn) return;
        pane_.commitText("label", item->text().toStdString(), UserInputPaneTable::systems);
        // Refused or kept, the cell shows the stored label; the item is still the editor's.
        reloadLater();
    });
    QObject::connect(settings_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != 1) return;
        // The setting is named by the title stored with the item, since the item's own text is the
        // new value.
        pane_.commitText(item->data(Qt::UserRole).toString().toStdString(), item->text().toStdString(),
                         UserInputPaneTable::additionalSettings);
        reloadLater();
    });
}

// The tables are filled at each show event and not in the constructor, so the page is empty until
// then and catches up with changes made while it was hidden.
void UserInputSystemsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pane_.appeared();
    reload();
}

void UserInputSystemsPage::reload() {
    // Must be set before the first change to the table, because removing rows can already send
    // selection signals.
    filling_ = true;
    // Comes before the count and the cell texts are read, so that they all describe the same state
    // of the pane.
    pane_.reload();
    const int rows = static_cast<int>(pane_.rowCount());
    systems_->setRowCount(0);  // drops the old rows' cell widgets
    systems_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        auto* identifier = new QTableWidgetItem(QString::fromStdString(pane_.identifierText(at)));
        // No editable flag, so an identifier can be selected and dragged but not typed over.
        identifier->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        systems_->setItem(row, identifierColumn, identifier);
        auto* label = new QTableWidgetItem(QString::fromStdString(pane_.labelText(at)));
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        systems_->setItem(row, labelColumn, label);

        auto* kind = popupCell(pane_.kindPopup(at));
        // The handler remembers the row by number. That holds because the rows and their popups
        // are replaced together at each reload, and a connection ends with its popup. Filling the
        // popup does not send activated, so just a user's choice gets here.
        QObject::connect(kind->popup(), &QComboBox::activated, this, [this, at, popup = kind->popup()](int index) {
            pane_.changeKind(at, static_cast<std::size_t>(tagAt(*popup, index)));
            reloadLater();
        });
        systems_->setCellWidget(row, kindColumn, kind);
        auto* type = popupCell(pane_.inputTypePopup(at));
        QObject::connect(type->popup(), &QComboBox::activated, this, [this, at, popup = type->popup()](int index) {
            pane_.changeInputSystemType(at, static_cast<std::size_t>(tagAt(*popup, index)));
            reloadLater();
        });
        systems_->setCellWidget(row, systemColumn, type);
    }
    // The selection is restored from the pane, since the old one went with the rows. Selecting
    // column 0 with the Rows flag extends it to the whole row.
    systems_->clearSelection();
    for (std::size_t row : pane_.selectedRows())
        systems_->selectionModel()->select(systems_->model()->index(static_cast<int>(row), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    systems_->resizeColumnsToContents();
    // Lowered before the call below, which raises and lowers the flag itself; it is a plain flag
    // and does not count nested use.
    filling_ = false;
    reloadSettings();
}

// Rebuilds the lower table alone, after a selection change or as the last step of a reload. The
// cells are a local copy, so the references taken in the loop stay valid throughout.
void UserInputSystemsPage::reloadSettings() {
    filling_ = true;
    const std::vector<UserInputSettingCell> cells = pane_.settingCells();
    settings_->setRowCount(0);
    settings_->setRowCount(static_cast<int>(cells.size()));
    for (int row = 0; row < static_cast<int>(cells.size()); ++row) {
        const UserInputSettingCell& cell = cells[static_cast<std::size_t>(row)];
        auto* title = new QTableWidgetItem(QString::fromStdString(cell.title));
        title->setFlags(Qt::ItemIsEnabled);
        settings_->setItem(row, 0, title);
        switch (cell.kind) {
            case UserInputSettingCell::Kind::text: {
                auto* value = new QTableWidgetItem(QString::fromStdString(cell.text));
                // Kept as the key for the commit, where the edited text no longer tells which
                // setting it belongs to.
                value->setData(Qt::UserRole, QString::fromStdString(cell.title));
                // A read-only value loses the selectable flag too, so it looks and acts like the
                // title beside it.
                value->setFlags(cell.editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                              : Qt::ItemIsEnabled);
                settings_->setItem(row, 1, value);
                break;
            }
            case UserInputSettingCell::Kind::check: {
                auto* view = new CheckTableCellView;
                auto* box = new QCheckBox;
                view->setCheck(box);
                view->apply(cell.control);
                // The object name was set from the control's identifier by apply, and it tells the
                // pane which setting changed.
                QObject::connect(box, &QCheckBox::clicked, this, [this, box](bool on) {
                    pane_.changeCheck(box->objectName().toStdString(), on);
                    reloadLater();
                });
                settings_->setCellWidget(row, 1, view);
                break;
            }
            case UserInputSettingCell::Kind::popup: {
                auto* view = popupCell(cell.control);
                // The key is again the object name, and the value is the chosen item's tag, not
                // its index.
                QObject::connect(view->popup(), &QComboBox::activated, this, [this, popup = view->popup()](int index) {
                    pane_.changePopup(popup->objectName().toStdString(), tagAt(*popup, index));
                    reloadLater();
                });
                settings_->setCellWidget(row, 1, view);
                break;
            }
        }
    }
    filling_ = false;
}

// The control or item that reported the edit is still in use until its signal returns.
void UserInputSystemsPage::reloadLater() {
    // The queued call runs from the event loop, after the current handler has returned, and Qt
    // drops it if the page is destroyed first.
    QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
}

// Both tables use the same keys for Copy and Paste. Limiting the shortcuts to a table and its
// children lets the focus decide which one acts; with a wider context Qt would find the keys
// ambiguous and trigger neither action.
void UserInputSystemsPage::addEditActions(QTableWidget* table, UserInputPaneTable which) {
    auto* copy = new QAction("Copy", table);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(copy, &QAction::triggered, this, [this, which] { pane_.copy(which); });
    auto* paste = new QAction("Paste", table);
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(paste, &QAction::triggered, this, [this, which] {
        pane_.paste(which);
        // The action belongs to the table and not to a cell, so it survives an immediate rebuild.
        reload();
    });
    table->addAction(copy);
    table->addAction(paste);
    // Rows of the settings table cannot be deleted, so that table ends with two actions.
    if (which != UserInputPaneTable::systems) return;
    auto* remove = new QAction("Delete", table);
    // Backspace is included because the main delete key on Mac keyboards sends it.
    remove->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(remove, &QAction::triggered, this, [this] {
        pane_.remove();
        reload();
    });
    table->addAction(remove);
}

void UserInputSystemsPage::showContextMenu(const QPoint& position) {
    const int row = systems_->indexAt(position).row();
    // An invalid index has row -1, so a click below the last row gives the pane no clicked row.
    pane_.setClickedRow(row >= 0 ? std::optional<std::size_t>(row) : std::nullopt);
    QMenu menu(this);
    // These are the same action objects that the shortcuts trigger, so menu and keyboard take one
    // path. The menu does not own them.
    for (QAction* action : systems_->actions()) menu.addAction(action);
    // The position is relative to the viewport, not to the table's frame. The call blocks until
    // the menu closes and the chosen action runs within it, while the clicked row is still set;
    // clearing the row afterwards keeps it from affecting a later shortcut.
    menu.exec(systems_->viewport()->mapToGlobal(position));
    pane_.setClickedRow(std::nullopt);
}

}  // namespace pelomar
