/*
 * Shows the output systems of a pane in one table and the selected system's additional settings in
 * a second one below it. The pane owns the data: an edited cell, a clicked box or a new selection
 * is passed to it, and the cells are then filled again from what it holds. Filling changes items
 * and selection too, so filling_ is raised meanwhile to keep those signals from coming back as
 * edits. Rebuilds of the settings table that follow an edit or a click there are queued, because
 * the item or box that caused them is still in use.
 */
#include "ui/settings/OutputSystemsPage.h"

#include <algorithm>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/OutputSystem.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/settings/NetworkInterfaceChooserView.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {

namespace {

// Travels with each text item and is handed back to the pane on commit to say which field was
// edited.
constexpr int kIdentifierRole = Qt::UserRole;
constexpr int kPlaceholderRole = Qt::UserRole + 1;

// The position in this array is the table column, so the header labels in the constructor have to
// follow the same order.
constexpr OutputColumn kColumns[] = {OutputColumn::enabled, OutputColumn::type, OutputColumn::interface,
                                     OutputColumn::port, OutputColumn::destinations, OutputColumn::rate};

// An empty cell shows its placeholder in the placeholder colour, and so does its editor.
class PlaceholderDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class draws background, selection and text first; the placeholder goes on top only
    // when the display text is empty. The painter is shared with the other cells, hence the save
    // and restore around the pen change.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QString placeholder = index.data(kPlaceholderRole).toString();
        if (placeholder.isEmpty() || !index.data(Qt::DisplayRole).toString().isEmpty()) return;
        painter->save();
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        const QRect area = option.rect.adjusted(4, 0, -4, 0);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(placeholder, Qt::ElideRight, area.width()));
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Editors other than a line edit are returned unchanged.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setPlaceholderText(index.data(kPlaceholderRole).toString());
        return editor;
    }
};

}  // namespace

// Searches kColumns for the position: port is the fourth entry, so it gives 3. A column that is
// not listed gives -1.
int OutputSystemsPage::columnOf(OutputColumn column) {
    for (int at = 0; at < static_cast<int>(std::size(kColumns)); ++at)
        if (kColumns[at] == column) return at;
    return -1;
}

// Sets up the empty tables and their signals; the rows arrive with reload(), which showing the
// page calls.
OutputSystemsPage::OutputSystemsPage(OutputSystemsPane& pane, QWidget* parent)
    : QWidget(parent), pane_(pane), systems_(new QTableWidget(this)), settings_(new QTableWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(OutputSystemsPane::kInfoText, this));
    systems_->setObjectName("outputSystemsTable");
    systems_->setColumnCount(static_cast<int>(std::size(kColumns)));
    systems_->setHorizontalHeaderLabels({"Enabled", "Type", "Interface", "Port", "Destinations", "Rate (ms)"});
    systems_->verticalHeader()->hide();
    systems_->horizontalHeader()->setSectionResizeMode(columnOf(OutputColumn::destinations), QHeaderView::Stretch);
    systems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    systems_->setSelectionMode(QAbstractItemView::SingleSelection);
    systems_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    systems_->setItemDelegate(new PlaceholderDelegate(systems_));
    layout->addWidget(systems_, 1);
    settings_->setObjectName("additionalSettingsTable");
    settings_->setColumnCount(2);
    settings_->setHorizontalHeaderLabels({"", ""});
    settings_->horizontalHeader()->hide();  // both titles are empty
    settings_->setColumnWidth(0, 220);
    settings_->verticalHeader()->hide();
    settings_->horizontalHeader()->setStretchLastSection(true);
    settings_->setSelectionBehavior(QAbstractItemView::SelectRows);
    settings_->setSelectionMode(QAbstractItemView::SingleSelection);
    settings_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(settings_, 1);

    QObject::connect(systems_, &QTableWidget::itemSelectionChanged, this, [this] {
        // Dropping the old rows in reload() clears the selection. Without this check that would
        // reach the pane as "nothing selected", and the row to select again would be lost.
        if (filling_) return;
        const auto rows = systems_->selectionModel()->selectedRows();
        pane_.setSelectedRow(rows.isEmpty() ? std::nullopt : std::optional<std::size_t>(rows.front().row()));
        reloadSettings();
    });
    QObject::connect(systems_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) commitSystemsItem(item);
    });
    QObject::connect(settings_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) commitSettingsItem(item);
    });
}

// Refills at each showing, so changes made to the systems while the page was hidden appear. The
// pane is told first, before its rows are read.
void OutputSystemsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pane_.appeared();
    reload();
}

void OutputSystemsPage::reload() {
    filling_ = true;
    pane_.reload();
    const int rows = static_cast<int>(pane_.rowCount());
    systems_->setRowCount(0);  // drops the old rows' cell widgets
    systems_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        auto* enabled = new CheckTableCellView;
        auto* box = new QCheckBox;
        enabled->setCheck(box);
        // Reads the pane at the time of the call, so the same function serves the first fill and
        // the refresh after a click.
        const auto enabledControl = [this, at] {
            return CellControl{.kind = TableCellKind::check, .identifier = "enabled", .checked = pane_.isEnabled(at)};
        };
        enabled->apply(enabledControl());
        // Only this cell is refreshed, with the state the pane now reports, which need not be the
        // one clicked. The row with the clicked box stays in place.
        QObject::connect(box, &QCheckBox::clicked, this, [this, at, enabled, enabledControl](bool on) {
            pane_.changeEnabled(at, on);
            enabled->apply(enabledControl());
        });
        systems_->setCellWidget(row, columnOf(OutputColumn::enabled), enabled);

        auto* chooser = new ButtonTableCellView;
        chooser->setButton(new QPushButton);
        chooser->apply({.kind = TableCellKind::button, .identifier = "interface", .title = pane_.interfaceTitle(at)});
        QObject::connect(chooser->button(), &QPushButton::clicked, this, [this, row] { openInterfaceChooser(row); });
        systems_->setCellWidget(row, columnOf(OutputColumn::interface), chooser);

        for (OutputColumn column : {OutputColumn::type, OutputColumn::port, OutputColumn::destinations, OutputColumn::rate}) {
            const OutputTextCell cell = pane_.textCell(at, column);
            auto* item = new QTableWidgetItem(QString::fromStdString(cell.text));
            item->setData(kIdentifierRole, QString::fromStdString(cell.identifier));
            item->setData(kPlaceholderRole, QString::fromStdString(cell.placeholder));
            // Read-only cells remain selectable, so a click on them still chooses the row's
            // system.
            item->setFlags(cell.editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            systems_->setItem(row, columnOf(column), item);
        }
    }
    // Selected while filling_ is still up, so the handler does not write the row back to the pane;
    // the settings are loaded explicitly at the end instead.
    if (const auto selected = pane_.selectedRow()) systems_->selectRow(static_cast<int>(*selected));
    for (OutputColumn column : {OutputColumn::enabled, OutputColumn::type})
        systems_->resizeColumnToContents(columnOf(column));
    fitNumberColumns();
    // Sizing to contents reads the header and items, not the buttons in the cells.
    int interfaceWidth = systems_->horizontalHeader()->sectionSizeHint(columnOf(OutputColumn::interface));
    for (int row = 0; row < rows; ++row)
        if (QWidget* button = systems_->cellWidget(row, columnOf(OutputColumn::interface)))
            interfaceWidth = std::max(interfaceWidth, button->sizeHint().width() + 12);
    // The wider of the header and the widest button plus 12 pixels: with a header of 70 and
    // buttons of 90 and 110, the column becomes 122.
    systems_->setColumnWidth(columnOf(OutputColumn::interface), interfaceWidth);
    filling_ = false;
    reloadSettings();
}

void OutputSystemsPage::fitNumberColumns() {
    fitTextColumn(*systems_, columnOf(OutputColumn::port), QString::number(kHighestPort));
    fitTextColumn(*systems_, columnOf(OutputColumn::rate), QString::number(OutputSystem::kMaximumRate));
}

// Hands the edited text to the pane, then shows what the pane holds for that cell, so a refused or
// adjusted text does not stay on screen.
void OutputSystemsPage::commitSystemsItem(QTableWidgetItem* item) {
    const auto column = static_cast<std::size_t>(item->column());
    // An item outside the table reports column -1, which the cast turns into a huge number, so
    // this one comparison covers both ends.
    if (column >= std::size(kColumns)) return;
    const auto row = static_cast<std::size_t>(item->row());
    const std::string identifier = item->data(kIdentifierRole).toString().toStdString();
    const bool taken = pane_.commitText(identifier, item->text().toStdString(), OutputPaneTable::systems, row);
    // The item is still in use by the edit that changed it: put the stored value back into
    // it rather than rebuilding the table under it.
    filling_ = true;
    // setText() emits itemChanged again; with filling_ down, the stored value would be committed
    // as a second edit.
    item->setText(QString::fromStdString(pane_.textCell(row, kColumns[column]).text));
    filling_ = false;
    fitNumberColumns();
    // Refused (no system selected): the field goes on editing.
    if (!taken && !identifier.empty() && (item->flags() & Qt::ItemIsEditable))
        QMetaObject::invokeMethod(this, [this, item] { systems_->editItem(item); }, Qt::QueuedConnection);
}

void OutputSystemsPage::commitSettingsItem(QTableWidgetItem* item) {
    // Only the value column carries a setting key; column 0 holds the titles.
    if (item->column() != 1) return;
    const std::string key = item->data(kIdentifierRole).toString().toStdString();
    if (pane_.commitText(key, item->text().toStdString(), OutputPaneTable::additionalSettings,
                         static_cast<std::size_t>(item->row()))) {
        // Not under the edit that is still finishing with this item.
        QMetaObject::invokeMethod(this, [this] { reloadSettings(); }, Qt::QueuedConnection);
        return;
    }
    // The row number is kept instead of the item, because the rebuild replaces the items. The new
    // one is looked up afterwards, and if the row is gone or now holds a check box, there is no
    // item and no editor opens.
    const int row = item->row();
    QMetaObject::invokeMethod(this, [this, row] {
        reloadSettings();
        if (QTableWidgetItem* again = settings_->item(row, 1)) settings_->editItem(again);
    }, Qt::QueuedConnection);
}

void OutputSystemsPage::reloadSettings() {
    const auto selected = settings_->selectionModel()->selectedRows();
    // Remembered by position, not by key, and read before clearContents() removes the selection.
    // If row 4 was selected and the new list has 3 rows, the check at the end fails and nothing is
    // selected.
    const int keptRow = selected.isEmpty() ? -1 : selected.front().row();
    const bool wasFilling = filling_;
    filling_ = true;
    const auto rows = pane_.additionalSettings();
    settings_->clearContents();
    settings_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const InputOutputSetting& setting = rows[static_cast<std::size_t>(row)];
        auto* title = new QTableWidgetItem(QString::fromStdString(setting.key));
        title->setFlags(Qt::ItemIsEnabled);
        settings_->setItem(row, 0, title);
        // A boolean setting gets a check box as cell widget and no item in column 1; other types
        // become text.
        if (const auto* on = std::get_if<bool>(&setting.object)) {
            auto* cell = new CheckTableCellView;
            auto* box = new QCheckBox;
            cell->setCheck(box);
            cell->apply({.kind = TableCellKind::check, .identifier = setting.key, .checked = *on, .enabled = setting.editable});
            // The key is copied into the handler, since the local list of settings is gone by the
            // time of a click.
            QObject::connect(box, &QCheckBox::clicked, this, [this, key = setting.key](bool checked) {
                pane_.changeCheck(key, checked);
                // The box that was clicked goes with the rows it is rebuilt from.
                QMetaObject::invokeMethod(this, [this] { reloadSettings(); }, Qt::QueuedConnection);
            });
            settings_->setCellWidget(row, 1, cell);
            continue;
        }
        auto* value = new QTableWidgetItem(QString::fromStdString(settingValueText(setting.object)));
        value->setData(kIdentifierRole, QString::fromStdString(setting.key));
        // Unlike in the systems table, a read-only value cannot be selected either.
        value->setFlags(setting.editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
        settings_->setItem(row, 1, value);
    }
    if (keptRow >= 0 && keptRow < settings_->rowCount()) settings_->selectRow(keptRow);
    else settings_->clearSelection();
    // Put back to its earlier value rather than cleared, so a call made during another fill leaves
    // that fill's guard up.
    filling_ = wasFilling;
}

void OutputSystemsPage::openInterfaceChooser(int row) {
    // Held as a member because the popup only keeps a reference to the chooser, which must
    // therefore outlive it. Opening another row's chooser replaces it; a null result means there
    // is nothing to open.
    chooser_ = pane_.makeInterfaceChooser(static_cast<std::size_t>(row));
    if (!chooser_) return;
    reload();  // the row is selected alone
    auto* popup = new NetworkInterfaceChooserView(*chooser_, this);
    popup->setWindowFlags(Qt::Popup);
    // The popup deletes itself on closing, while the chooser stays until the next one is made.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setChanged([this] { reload(); });
    // Measured after the reload above, which may have changed the column widths. The rectangle is
    // in viewport coordinates, so the viewport and not the table maps it to the screen.
    const QRect cell = systems_->visualRect(systems_->model()->index(row, columnOf(OutputColumn::interface)));
    popup->resize(300, 260);
    const QPoint corner = systems_->viewport()->mapToGlobal(cell.topRight());
    placePopup(*popup, corner, corner);
    popup->show();
}

}  // namespace pelomar
