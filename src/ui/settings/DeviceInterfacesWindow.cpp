/*
 * Shows the device's interface entries in an editable table and, from a button in each row, a
 * popup listing the host interfaces. The window asks its controller for the popup's controller,
 * and a click in the popup goes to that one, which can refresh, select or dismiss the popup
 * through its view interface. Both classes rebuild their tables whole from the controller and keep
 * no data of their own. In the window, filling_ marks changes made by the code, so that the
 * table's signals report only the operator's edits and selections.
 */
#include "ui/settings/DeviceInterfacesWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/settings/TableCellViews.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

namespace {

// These values index kHostColumns as well as the table, so both lists and the header labels must
// keep one order. Multicast has to stay last: the loops over the text columns run from nameColumn
// up to it, that is over columns 0 to 4.
enum HostColumn { nameColumn, versionColumn, addressColumn, maskColumn, broadcastColumn, multicastColumn };
constexpr NetworkInterfacesViewController::Column kHostColumns[] = {
    NetworkInterfacesViewController::Column::name,      NetworkInterfacesViewController::Column::version,
    NetworkInterfacesViewController::Column::address,   NetworkInterfacesViewController::Column::mask,
    NetworkInterfacesViewController::Column::broadcast, NetworkInterfacesViewController::Column::multicast,
};

enum EntryColumn { entryIdentifierColumn, entryNameColumn, entryInterfaceColumn };

// Leaves out the editable flag, so the cell can be selected but not changed. The table takes
// ownership of the item once it is set.
QTableWidgetItem* readOnlyItem(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

NetworkInterfacesPopup::NetworkInterfacesPopup(std::shared_ptr<NetworkInterfacesViewController> controller, QWidget* parent)
    : QFrame(parent), controller_(std::move(controller)), table_(new QTableWidget(this)), refresh_(new QPushButton("Refresh", this)) {
    setObjectName("networkInterfaces");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    table_->setObjectName("networkInterfacesTable");
    table_->setColumnCount(6);
    table_->setHorizontalHeaderLabels({"Interface", "Version", "Address", "Mask", "Broadcast", "Multicast"});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refresh_);
    layout->addLayout(buttons);
    // A click below the last row hits no cell and so chooses nothing.
    QObject::connect(table_, &QTableWidget::cellClicked, this,
                     [this](int row, int) { controller_->selectInterface(static_cast<std::size_t>(row)); });
    // The button only asks the controller; the table changes when the controller calls reloadRows.
    QObject::connect(refresh_, &QPushButton::clicked, this, [this] { controller_->refreshInterfaces(); });
    // The view is set before loading starts, so that calls made by viewDidLoad find it, and the
    // table is complete by then.
    controller_->setView(this);
    controller_->viewDidLoad();
}

// Clears the controller's plain pointer to this popup, since the shared controller may live on
// after it.
NetworkInterfacesPopup::~NetworkInterfacesPopup() { controller_->setView(nullptr); }

void NetworkInterfacesPopup::reloadRows() {
    const int rows = static_cast<int>(controller_->rowCount());
    table_->setRowCount(0);  // drops the old rows' cell widgets
    table_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        for (int column = nameColumn; column < multicastColumn; ++column) {
            // A value the interface does not have leaves the cell without an item, which shows as
            // blank.
            if (const auto text = controller_->text(at, kHostColumns[column])) table_->setItem(row, column, readOnlyItem(*text));
        }
        // No value means no checkbox at all, which differs from an unchecked one. The box is
        // disabled because it only reports the host's state.
        if (const auto multicast = controller_->multicast(at)) {
            auto* cell = new CheckTableCellView;
            cell->setCheck(new QCheckBox);
            cell->apply({.kind = TableCellKind::check, .identifier = "multicast", .checked = *multicast, .enabled = false});
            table_->setCellWidget(row, multicastColumn, cell);
        }
    }
    // The text columns are fitted first and then widened by 12 pixels, so a column fitted to 90
    // becomes 102. The multicast column is left out because it stretches over the rest.
    table_->resizeColumnsToContents();
    for (int column = nameColumn; column < multicastColumn; ++column)
        table_->setColumnWidth(column, table_->columnWidth(column) + 12);
}

void NetworkInterfacesPopup::selectRow(std::size_t row) {
    table_->clearSelection();
    table_->selectRow(static_cast<int>(row));
}

// The popup carries WA_DeleteOnClose when the window opened it. Qt then deletes it later from the
// event loop, so a click handler that led here can still return.
void NetworkInterfacesPopup::dismiss() { close(); }

DeviceInterfacesWindow::DeviceInterfacesWindow(DeviceInterfacesViewController::Services services, QWidget* parent)
    : QWidget(parent, Qt::Window),
      controller_(std::make_shared<DeviceInterfacesViewController>(std::move(services))),
      table_(new QTableWidget(this)) {
    setWindowTitle("Device Interfaces");
    setObjectName("DeviceInterfacesWindow");
    keepFrame(*this, "DeviceInterfacesWindow");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Name this machine's network interfaces and choose the host interface each stands for.", this));
    table_->setObjectName("deviceInterfacesTable");
    table_->setColumnCount(3);
    table_->setHorizontalHeaderLabels({"ID", "Name", "Interface"});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(entryNameColumn, QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    useEditKeys(*table_);
    layout->addWidget(table_);

    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        // Selecting rows from code emits this signal too; without the guard a rebuild would report
        // its passing states as the operator's choice.
        if (filling_) return;
        std::vector<std::size_t> rows;
        for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(static_cast<std::size_t>(index.row()));
        // The selection model promises no order, so the controller is given the rows ascending.
        std::sort(rows.begin(), rows.end());
        controller_->setSelectedRows(std::move(rows));
    });
    QObject::connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Filling the table changes items as well, and only the name column carries an edit to
        // commit.
        if (filling_ || item->column() != entryNameColumn) return;
        const auto row = static_cast<std::size_t>(item->row());
        // On failure the rebuild is queued, because it deletes the very item whose change is being
        // signalled.
        if (!controller_->commitName(row, item->text().toStdString())) {
            // No entry behind the row any more: show the device's list again.
            QMetaObject::invokeMethod(this, [this] { reloadRows(); }, Qt::QueuedConnection);
        }
    });
    controller_->setView(this);
    reloadRows();
    resize(520, 260);
}

DeviceInterfacesWindow::~DeviceInterfacesWindow() {
    quietBeforeTeardown(*this);
    // The controller holds a plain pointer to this window, which must be gone before the window
    // is.
    controller_->setView(nullptr);
}

void DeviceInterfacesWindow::reloadRows() {
    filling_ = true;
    const int rows = static_cast<int>(controller_->rowCount());
    // Dropping to no rows deletes the old items and buttons, so no old button stays behind with
    // its former row number.
    table_->setRowCount(0);
    table_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        auto* identifier = new QTableWidgetItem(QString::fromStdString(controller_->identifierText(at)));
        identifier->setFlags(Qt::ItemIsSelectable);  // shown disabled
        table_->setItem(row, entryIdentifierColumn, identifier);
        auto* name = new QTableWidgetItem(QString::fromStdString(controller_->name(at)));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        table_->setItem(row, entryNameColumn, name);
        auto* cell = new ButtonTableCellView;
        cell->setButton(new QPushButton);
        cell->apply({.kind = TableCellKind::button,
                     .identifier = DeviceInterfacesViewController::kInterfaceButton,
                     .title = controller_->interfaceTitle(at)});
        // The button remembers its row by number. That holds because every rebuild makes all the
        // buttons anew.
        QObject::connect(cell->button(), &QPushButton::clicked, this, [this, row] { openHostList(row); });
        table_->setCellWidget(row, entryInterfaceColumn, cell);
    }
    table_->resizeColumnToContents(entryIdentifierColumn);
    table_->setColumnWidth(entryInterfaceColumn, 140);
    filling_ = false;
    // Comes after filling_ is cleared, since selectRows sets and clears the flag itself; called
    // earlier, it would end the guard in the middle of the filling.
    selectRows(controller_->selectedRows());
}

void DeviceInterfacesWindow::selectRows(const std::vector<std::size_t>& rows) {
    filling_ = true;
    table_->clearSelection();
    for (std::size_t row : rows) table_->selectRow(static_cast<int>(row));
    filling_ = false;
}

// A negative row is passed on as no row. The result is null when the controller offers no host
// list; otherwise the popup deletes itself on closing, so a caller must not keep the pointer
// beyond that.
NetworkInterfacesPopup* DeviceInterfacesWindow::openHostList(int row) {
    auto hosts = controller_->changeInterface(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
    if (!hosts) return nullptr;
    auto* popup = new NetworkInterfacesPopup(std::move(hosts), this);
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // The rectangle is in viewport coordinates, below the header, so the viewport and not the
    // table maps it to the screen. For a cell at x 300 and 140 wide the right edge is 439; with
    // the viewport at screen x 1000 the popup is placed from 1439.
    const QRect cell = table_->visualRect(table_->model()->index(row, entryInterfaceColumn));
    popup->resize(620, 220);
    const QPoint corner = table_->viewport()->mapToGlobal(cell.topRight());
    placePopup(*popup, corner, corner);
    popup->show();
    return popup;
}

}  // namespace pelomar
