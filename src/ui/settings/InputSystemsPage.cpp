/*
 * Shows the input systems, the extra settings of the selected one and its input variables in three
 * tables, and passes every edit, check, drag, drop and menu command to the pane. After a change
 * the tables are read again from the pane, so what is shown is what the pane stored. Choosing a
 * system reloads the two lower tables, and a full reload ends with them. While filling_ is set,
 * item and selection signals are ignored, since the code caused them. Rebuilds that would delete
 * the item or checkbox now sending a signal are mostly queued to the event loop.
 */
#include "ui/settings/InputSystemsPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/kit/WindowPlacement.h"
#include "ui/settings/NetworkInterfaceChooserView.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {

namespace {

// The order matters beyond the headers: reload fits the columns before portColumn to their
// contents, and the stretched type column must be last.
enum InputColumn { enabledColumn, interfaceColumn, portColumn, typeColumn };

QString settingText(const InputOutputSetting::Value& value) {
    return QString::fromStdString(settingValueText(value));
}

// Marks a drag as coming from a variables table of this program.
constexpr const char* kVariablesMimeType = "application/x-pelomar-input-variables";

}  // namespace

// The variables table: rows drag as one identifier text each, and a drop is the pane's move
// alone (the view removes nothing itself). A right-click leaves the selection alone.
class VariablesTable final : public QTableWidget {
public:
    explicit VariablesTable(QWidget* parent) : QTableWidget(parent) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        setDropIndicatorShown(true);
    }

    // The page sets both callbacks. Until then a drag carries an empty text and a drop changes
    // nothing.
    std::function<QStringList(const std::vector<std::size_t>&)> dragItems;
    std::function<void(const QStringList&, int)> drop;

protected:
    // Both formats are listed so the view can match its own drags; the item format QTableWidget
    // normally uses is left out.
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain"), kVariablesMimeType}; }

    // The view passes one item per selected cell, so a row comes up once for each of its columns.
    // Items from rows 2, 0, 2, 0 are sorted to 0, 0, 2, 2 and reduced to 0, 2; std::unique drops
    // only neighbours, so the sort has to come first.
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override {
        std::vector<std::size_t> rows;
        for (const QTableWidgetItem* item : items) rows.push_back(static_cast<std::size_t>(item->row()));
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        auto* dragged = new QMimeData;
        // The line break separates the rows, and dropEvent splits on it again, so a single item's
        // text must not contain one.
        const QString text = (dragItems ? dragItems(rows) : QStringList{}).join('\n');
        dragged->setText(text);
        dragged->setData(kVariablesMimeType, text.toUtf8());
        return dragged;
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The base class is not called, because it would change the selection before the menu
        // opens.
        if (event->button() == Qt::RightButton) return;  // the context menu acts on the clicked row
        QTableWidget::mousePressEvent(event);
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        // A drag from another widget or program is refused: only the rows of this very table can
        // be moved within it.
        if (event->source() != this) return event->ignore();
        QTableWidget::dragEnterEvent(event);
        // Accepted after the base class has run, since that may have ignored the event.
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() != this) return event->ignore();
        // The base class also works out the drop indicator's position here, which dropEvent reads
        // to tell the lower edge of a row from the row itself.
        QTableWidget::dragMoveEvent(event);
        event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        if (event->source() != this || !event->mimeData()->hasFormat(kVariablesMimeType)) return event->ignore();
        const QModelIndex at = indexAt(event->position().toPoint());
        // The target is the row to insert before, counted while the dragged rows are still in
        // place. In a table of 5 rows, a drop on the lower edge of row 2 gives 3, one on row 2 or
        // its upper edge gives 2, and one in the empty space gives 5, the end.
        int row = at.isValid() ? at.row() : rowCount();
        if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++row;
        // Empty pieces are skipped, so an empty text yields no items instead of one blank item.
        const QStringList items = event->mimeData()->text().split('\n', Qt::SkipEmptyParts);
        // A copy to the view, so that the drag does not clear the moved rows afterwards.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (drop) drop(items, row);
    }
};

InputSystemsPage::InputSystemsPage(InputSystemsPane& pane, QWidget* parent)
    : QWidget(parent),
      pane_(pane),
      systems_(new QTableWidget(this)),
      settings_(new QTableWidget(this)),
      variables_(new VariablesTable(this)),
      addVariable_(new QPushButton("Add Variable", this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enable and configure input systems.", this));
    systems_->setObjectName("inputSystemsTable");
    systems_->setColumnCount(4);
    systems_->setHorizontalHeaderLabels({"Enabled", "Interface", "Port", "Type"});
    systems_->verticalHeader()->hide();
    systems_->horizontalHeader()->setStretchLastSection(true);
    systems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    systems_->setSelectionMode(QAbstractItemView::SingleSelection);
    systems_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(systems_, 3);
    settings_->setObjectName("additionalSettingsTable");
    settings_->setColumnCount(2);
    settings_->setHorizontalHeaderLabels({"Setting", "Value"});
    settings_->setColumnWidth(0, 120);
    settings_->verticalHeader()->hide();
    settings_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(settings_, 1);
    auto* variablesBar = new QHBoxLayout;
    variablesBar->addWidget(new QLabel("Input Variables", this));
    variablesBar->addStretch(1);
    addVariable_->setObjectName("addVariableButton");
    variablesBar->addWidget(addVariable_);
    layout->addLayout(variablesBar);
    variables_->setObjectName("variablesTable");
    variables_->verticalHeader()->hide();
    variables_->horizontalHeader()->setStretchLastSection(true);
    variables_->setSelectionBehavior(QAbstractItemView::SelectRows);
    variables_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    variables_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    variables_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(variables_, 2);

    // Lets the table ask for the texts of dragged rows without knowing the pane; the rows arrive
    // sorted and without duplicates.
    variables_->dragItems = [this](const std::vector<std::size_t>& rows) {
        QStringList items;
        for (const std::string& item : pane_.dragItems(rows)) items << QString::fromStdString(item);
        return items;
    };
    variables_->drop = [this](const QStringList& items, int row) { dropVariables(items, row); };
    QObject::connect(addVariable_, &QPushButton::clicked, this, [this] {
        pane_.addVariable();
        reloadVariables();
    });
    QObject::connect(variables_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        std::vector<std::size_t> rows;
        for (const QModelIndex& index : variables_->selectionModel()->selectedRows())
            rows.push_back(static_cast<std::size_t>(index.row()));
        pane_.setSelectedVariableRows(std::move(rows));
        // Read again after each selection, as the pane decides whether variables can be changed at
        // all.
        variables_->setEnabled(pane_.variablesEnabled());
        addVariable_->setEnabled(pane_.variablesEnabled());
    });
    QObject::connect(variables_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_) return;
        // The columns differ with the variables shown, so each item carries its setting's key and
        // the column number is not needed to find it.
        const std::string key = item->data(Qt::UserRole).toString().toStdString();
        pane_.commitText(key, item->text().toStdString(), InputPaneTable::variables, static_cast<std::size_t>(item->row()));
        // A refused entry shows the stored value again; the item is still the editor's.
        QMetaObject::invokeMethod(this, [this] { reloadVariables(); }, Qt::QueuedConnection);
    });
    QObject::connect(variables_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showVariablesMenu(at); });

    // Adds a shortcut that works while the focus is in this page or a child of it, so the page
    // does not take copy, paste or delete from other parts of the window. The table is looked up
    // when the shortcut fires, not when it is set up; with the focus in none of the three, the
    // handlers get null and do nothing.
    const auto command = [this](const QKeySequence& keys, auto act) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(action, &QAction::triggered, this, [this, act] { (this->*act)(focusedTable()); });
        addAction(action);
    };
    command(QKeySequence::Copy, &InputSystemsPage::copyFrom);
    command(QKeySequence::Paste, &InputSystemsPage::pasteInto);
    command(QKeySequence::Delete, &InputSystemsPage::removeFrom);

    QObject::connect(systems_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        const auto rows = systems_->selectionModel()->selectedRows();
        // An empty selection is passed on as no row. The pane has to know the new row before the
        // two reloads, because they show what belongs to it.
        pane_.setSelectedRow(rows.isEmpty() ? std::nullopt : std::optional<std::size_t>(rows.front().row()));
        reloadSettings();
        reloadVariables();
    });
    QObject::connect(systems_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != portColumn) return;
        if (!pane_.commitText("port", item->text().toStdString(), InputPaneTable::systems)) return;
        // The item is still in use by the edit that changed it: put the stored ports back
        // into it rather than rebuilding the table under it.
        filling_ = true;
        // setText emits itemChanged again; filling_ makes this handler ignore that nested call,
        // which would otherwise commit the port a second time.
        item->setText(QString::fromStdString(pane_.portText(static_cast<std::size_t>(item->row()))));
        filling_ = false;
        fitTextColumn(*systems_, portColumn, QString::number(kHighestPort));
    });
    QObject::connect(settings_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Column 0 holds the setting's title; only the value column is an edit.
        if (filling_ || item->column() != 1) return;
        const std::string key = item->data(Qt::UserRole).toString().toStdString();
        // The rebuild is queued because it deletes the item whose signal is being handled.
        if (pane_.commitText(key, item->text().toStdString(), InputPaneTable::additionalSettings))
            QMetaObject::invokeMethod(this, [this] { reloadSettings(); }, Qt::QueuedConnection);
    });
}

// Runs at every show event, not just the first, so a page that was hidden catches up with changes
// made meanwhile. The pane is told before the tables read from it.
void InputSystemsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pane_.appeared();
    reload();
}

void InputSystemsPage::reload() {
    // Held over the whole filling, so that neither the new items nor the restored selection are
    // written back to the pane as edits.
    filling_ = true;
    // The rows are made anew; the operator's place in the list is kept.
    const int scrolled = systems_->verticalScrollBar()->value();
    pane_.reload();
    const int rows = static_cast<int>(pane_.rowCount());
    systems_->setRowCount(0);  // drops the old rows' cell widgets
    systems_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        auto* enabled = new CheckTableCellView;
        auto* box = new QCheckBox;
        enabled->setCheck(box);
        enabled->apply({.kind = TableCellKind::check, .identifier = "enabled", .checked = pane_.isEnabled(at)});
        // clicked is emitted for the operator's clicks but not when code sets the check, so
        // filling the row changes nothing in the pane.
        QObject::connect(box, &QCheckBox::clicked, this, [this, at](bool on) {
            pane_.changeEnabled(at, on);
            reload();
        });
        systems_->setCellWidget(row, enabledColumn, enabled);

        // A system without an interface choice gets no button at all. One that has the choice but
        // an empty title gets a button reading "Choose".
        if (const auto title = pane_.interfaceTitle(at)) {
            auto* cell = new ButtonTableCellView;
            cell->setButton(new QPushButton);
            cell->apply({.kind = TableCellKind::button, .identifier = "interface", .title = title->empty() ? "Choose" : *title});
            QObject::connect(cell->button(), &QPushButton::clicked, this, [this, row] { openInterfaceChooser(row); });
            systems_->setCellWidget(row, interfaceColumn, cell);
        }
        auto* port = new QTableWidgetItem(QString::fromStdString(pane_.portText(at)));
        // No port text means there is no port to edit, so the cell can be neither edited nor
        // selected.
        if (port->text().isEmpty()) port->setFlags(Qt::ItemIsEnabled);
        systems_->setItem(row, portColumn, port);
        auto* type = new QTableWidgetItem(QString::fromStdString(pane_.typeName(at)));
        type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        systems_->setItem(row, typeColumn, type);
    }
    if (const auto selected = pane_.selectedRow()) systems_->selectRow(static_cast<int>(*selected));
    // The type column keeps taking the rest of the width.
    for (int column = 0; column < portColumn; ++column) systems_->resizeColumnToContents(column);
    fitTextColumn(*systems_, portColumn, QString::number(kHighestPort));
    // Comes after the row is selected, because selecting can scroll the table by itself, and after
    // the rows exist, because a scroll bar limits its value to the present range.
    systems_->verticalScrollBar()->setValue(scrolled);
    // Cleared before the two calls below, as each sets the flag and clears it again on its own.
    filling_ = false;
    reloadSettings();
    reloadVariables();
}

void InputSystemsPage::reloadSettings() {
    filling_ = true;
    const auto rows = pane_.additionalSettings();
    settings_->clearContents();
    settings_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const InputOutputSetting& setting = rows[static_cast<std::size_t>(row)];
        auto* title = new QTableWidgetItem(QString::fromStdString(setting.key));
        title->setFlags(Qt::ItemIsEnabled);
        if (setting.tooltip) title->setToolTip(QString::fromStdString(*setting.tooltip));
        settings_->setItem(row, 0, title);
        if (std::holds_alternative<bool>(setting.object)) continue;
        auto* value = new QTableWidgetItem(settingText(setting.object));
        // The commit handler finds the setting by this key, so an edit does not depend on the
        // row's position.
        value->setData(Qt::UserRole, QString::fromStdString(setting.key));
        if (setting.tooltip) value->setToolTip(QString::fromStdString(*setting.tooltip));
        // A value that is not editable cannot be selected either, which sets it apart from the
        // ones that take input.
        value->setFlags(setting.editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
        settings_->setItem(row, 1, value);
    }
    filling_ = false;
}

// Stands here because the conversion to QTableWidget needs the full definition of VariablesTable,
// which only this source file has.
QTableWidget* InputSystemsPage::variablesTable() const { return variables_; }

void InputSystemsPage::reloadVariables() {
    filling_ = true;
    // The pane is brought up to date first: the columns, the count and the settings below are all
    // read from it.
    pane_.reloadVariables();
    const std::vector<std::string> columns = pane_.variableColumns();
    // Removes the headers as well as the items, since the next set of columns may be a different
    // one. The table's size stays, so it is set again below.
    variables_->clear();
    variables_->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const std::string& column : columns) headers << QString::fromStdString(column);
    variables_->setHorizontalHeaderLabels(headers);
    for (int column = 0; column < variables_->columnCount(); ++column)
        variables_->setColumnWidth(column, column == 0 ? 180 : 100);
    // Without columns the count is forced to 0, so that no rows without cells are left to select
    // or drag.
    const int rows = columns.empty() ? 0 : static_cast<int>(pane_.variableCount());
    variables_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
            const std::string& key = columns[static_cast<std::size_t>(column)];
            const std::optional<InputOutputSetting> setting = pane_.variableSetting(at, key);
            // Not each variable has a setting for each column; where it has none the cell stays
            // empty.
            if (!setting) continue;
            if (const bool* on = std::get_if<bool>(&setting->object)) {
                auto* cell = new CheckTableCellView;
                auto* box = new QCheckBox;
                cell->setCheck(box);
                cell->apply({.kind = TableCellKind::check, .identifier = key, .checked = *on});
                cell->layout()->setAlignment(box, Qt::AlignCenter);
                // The row and the key are captured by value, because the loop's own go away. The
                // rebuild is queued since it removes the checkbox that is sending this signal.
                QObject::connect(box, &QCheckBox::clicked, this, [this, at, key](bool checked) {
                    pane_.changeVariableCheck(at, key, checked);
                    QMetaObject::invokeMethod(this, [this] { reloadVariables(); }, Qt::QueuedConnection);
                });
                variables_->setCellWidget(row, column, cell);
                // The row still needs an item for selection and dragging.
                auto* item = new QTableWidgetItem;
                // Not editable, so a double click beside the box opens no text editor over it.
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
                variables_->setItem(row, column, item);
                continue;
            }
            auto* item = new QTableWidgetItem(settingText(setting->object));
            item->setData(Qt::UserRole, QString::fromStdString(key));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
            // Refused edits are stopped here, before an editor opens; selecting and dragging stay
            // possible for each cell.
            if (setting->editable) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            variables_->setItem(row, column, item);
        }
    }
    variables_->clearSelection();
    // Rows are added through the selection model because selectRow replaces what is selected in
    // this mode: for rows 1 and 3 it would leave 3 alone. A row at or past the end is skipped, so
    // with 4 rows a remembered row 4 selects nothing.
    for (std::size_t row : pane_.selectedVariableRows())
        if (row < static_cast<std::size_t>(rows)) variables_->selectionModel()->select(
            variables_->model()->index(static_cast<int>(row), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The wanted row is taken from the pane before the range is checked, so a row past the end is
    // dropped without scrolling.
    if (const auto scroll = pane_.takeVariableScrollRow(); scroll && *scroll < static_cast<std::size_t>(rows))
        variables_->scrollTo(variables_->model()->index(static_cast<int>(*scroll), 0));
    // Set at each rebuild, since the chosen system may have changed and with it whether variables
    // can be edited.
    const bool enabled = pane_.variablesEnabled();
    variables_->setEnabled(enabled);
    addVariable_->setEnabled(enabled);
    filling_ = false;
}

// Null and foreign tables give no value, which the callers take as nothing to do.
std::optional<InputPaneTable> InputSystemsPage::tableOf(QTableWidget* table) const {
    if (table == systems_) return InputPaneTable::systems;
    if (table == settings_) return InputPaneTable::additionalSettings;
    if (table == variables_) return InputPaneTable::variables;
    return std::nullopt;
}

// The focus is often on something inside a table, such as an open cell editor, so the parents are
// climbed until one of the three is met. The cast holds because the pointer has just been found
// equal to one of them.
QTableWidget* InputSystemsPage::focusedTable() const {
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (widget == systems_ || widget == settings_ || widget == variables_) return static_cast<QTableWidget*>(widget);
    }
    return nullptr;
}

void InputSystemsPage::copyFrom(QTableWidget* table) {
    if (const auto which = tableOf(table)) pane_.copy(*which);
}

void InputSystemsPage::pasteInto(QTableWidget* table) {
    const auto which = tableOf(table);
    // Leaves before the pane is touched, so a paste without a known table also spares the rebuild.
    if (!which) return;
    pane_.paste(*which);
    reloadVariables();
}

void InputSystemsPage::removeFrom(QTableWidget* table) {
    // Only variables can be removed: the delete key in the other two tables, or with no table
    // focused, does nothing.
    if (table != variables_) return;
    pane_.removeVariables();
    reloadVariables();
}

bool InputSystemsPage::dropVariables(const QStringList& items, int row) {
    std::vector<std::string> texts;
    for (const QString& item : items) texts.push_back(item.toStdString());
    // The row is raised to at least 0 before the cast, as a negative number would turn into a huge
    // unsigned one: -1 becomes 0, the front of the list. The table is rebuilt whether or not the
    // pane accepted the drop.
    const bool accepted = pane_.dropVariables(texts, static_cast<std::size_t>(std::max(row, 0)));
    // A drag may still be on the stack: the table is rebuilt once it has returned.
    QMetaObject::invokeMethod(this, [this] { reloadVariables(); }, Qt::QueuedConnection);
    return accepted;
}

void InputSystemsPage::showVariablesMenu(const QPoint& position) {
    const QModelIndex at = variables_->indexAt(position);
    // The clicked row is given to the pane separately, because a right-click does not select it. A
    // click below the rows gives none.
    pane_.setClickedVariableRow(at.isValid() ? std::optional<std::size_t>(at.row()) : std::nullopt);
    QMenu menu(this);
    const bool enabled = pane_.variablesEnabled();
    menu.addAction("Add Variable", this, [this] {
        pane_.addVariable();
        reloadVariables();
    })->setEnabled(enabled);
    // Copy stays available when variables cannot be changed, since it alters nothing; the other
    // commands follow the pane's enabled state.
    menu.addAction("Copy", this, [this] { copyFrom(variables_); });
    menu.addAction("Paste", this, [this] { pasteInto(variables_); })->setEnabled(enabled);
    menu.addAction("Remove", this, [this] { removeFrom(variables_); })->setEnabled(enabled);
    // The position is in viewport coordinates, hence the mapping through the viewport. The call
    // returns only once the menu is closed and the chosen action has run, so the clicked row can
    // be cleared right after it.
    menu.exec(variables_->viewport()->mapToGlobal(position));
    pane_.setClickedVariableRow(std::nullopt);
}

void InputSystemsPage::openInterfaceChooser(int row) {
    // Kept in a member because the popup works on it by reference and stays open after this
    // function returns.
    chooser_ = pane_.makeInterfaceChooser(static_cast<std::size_t>(row));
    if (!chooser_) return;
    // Also has to come before the cell is measured: the rebuild fits the columns again and may
    // move the button's right edge.
    reload();  // the row is selected alone
    auto* popup = new NetworkInterfaceChooserView(*chooser_, this);
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // Each change made in the chooser reloads the page, so the button's title follows while the
    // popup is still open.
    popup->setChanged([this] { reload(); });
    const QRect cell = systems_->visualRect(systems_->model()->index(row, interfaceColumn));
    popup->resize(300, 260);
    const QPoint corner = systems_->viewport()->mapToGlobal(cell.topRight());
    placePopup(*popup, corner, corner);
    popup->show();
}

}  // namespace pelomar
