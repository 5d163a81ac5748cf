/*
 * Edits the actions of one zone in a small tool window that owns its controller and deletes itself
 * on closing. Table edits go through the controller's models, while buttons, shortcuts and the
 * context menu call the controller directly. The shortcuts need the focus in the table; the menu
 * needs a clicked row, set before it opens and cleared after. The window follows the focus of the
 * whole application and closes once it settles outside.
 */
#include "ui/coordinate_editor/ZoneActionWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "spatial/Zone.h"
#include "ui/kit/CloseOnEscape.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/QuietTeardown.h"

namespace pelomar {

namespace {

// Inside the window, a popup of its cells included.
bool belongsTo(const QWidget* widget, const QWidget* window) {
    // Climbs the parent chain, which also passes from a popup window to the widget that owns it. A
    // null widget belongs to nothing.
    for (; widget; widget = widget->parentWidget())
        if (widget == window) return true;
    return false;
}

}  // namespace

ZoneActionWindow::ZoneActionWindow(std::unique_ptr<ZoneActionController> controller, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint),
      controller_(std::move(controller)),
      table_(new ControlTableView(this)),
      add_(new QPushButton("Add Zone Action", this)) {
    setObjectName("ZoneActionViewController");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    const std::shared_ptr<Zone>& zone = controller_->zone();
    // A controller without a zone gives a title with empty quotes.
    auto* title = new QLabel(QString("Actions of \"%1\"").arg(QString::fromStdString(zone ? zone->label() : "")), this);
    layout->addWidget(title);

    table_->setObjectName("tableView");
    table_->setModel(&controller_->model());
    // Must follow setModel, which replaces the selection model with a new one.
    table_->setSelectionModel(&controller_->selection());
    table_->enableRowDrags();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(static_cast<int>(ZoneActionColumn::direction), 90);
    table_->setColumnWidth(static_cast<int>(ZoneActionColumn::command), 180);
    table_->setColumnWidth(static_cast<int>(ZoneActionColumn::sendCount), 70);
    table_->setColumnWidth(static_cast<int>(ZoneActionColumn::test), 60);
    table_->setColumnWidth(static_cast<int>(ZoneActionColumn::deskControl), 90);
    table_->setColumnWidth(static_cast<int>(ZoneActionColumn::controlAddress), 110);
    table_->setButtonPressed([this](const QModelIndex& index) {
        controller_->testCommand(static_cast<std::size_t>(index.row()));
    });
    useEditKeys(*table_);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    add_->setObjectName("addButton");
    buttons->addWidget(add_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(760, 260);

    controller_->setView(this);
    connect(add_, &QPushButton::clicked, this, [this] { controller_->addZoneAction(); });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showTableMenu(at); });
    // This signal reports focus changes in the whole application, not just this window; naming
    // this as context ends the connection when the window is destroyed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });

    addEditShortcuts(*this, [this] { copy(); }, [this] { paste(); }, [this] { remove(); });
    closeOnEscape(*this);
}

// The controller is destroyed with the members, before the base class deletes the child table, so
// the table has to drop the controller's model here.
ZoneActionWindow::~ZoneActionWindow() {
    quietBeforeTeardown(*this);
    controller_->setView(nullptr);
    table_->setModel(nullptr);
}

// The guard leaves the controller alone while the focus is elsewhere in the window, such as on the
// add button. Paste and remove follow the same rule.
void ZoneActionWindow::copy() {
    if (focusedItemView(this) == table_) controller_->copy();
}

void ZoneActionWindow::paste() {
    if (focusedItemView(this) == table_) controller_->paste();
}

void ZoneActionWindow::remove() {
    if (focusedItemView(this) == table_) controller_->removeZoneActions();
}

void ZoneActionWindow::scrollToRow(std::size_t row) {
    table_->scrollTo(controller_->model().index(static_cast<int>(row), 0));
}

// A null widget means that nothing in the application has the focus, as when the operator switches
// to another program; the window stays open then.
void ZoneActionWindow::focusMoved(QWidget* now) {
    // Its own alert and the lists of its popups hold the focus for a while.
    if (!now || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    if (!belongsTo(now, this)) close();
}

// These items call the controller directly, not copy(), paste() or remove(), whose focus test is
// meant for the keys. A click on empty space passes no row.
void ZoneActionWindow::showTableMenu(const QPoint& position) {
    const QModelIndex at = table_->indexAt(position);
    controller_->setClickedRow(at.isValid() ? std::optional<std::size_t>(at.row()) : std::nullopt);
    QMenu menu(this);
    menu.addAction("Add Zone Action", this, [this] { controller_->addZoneAction(); });
    menu.addAction("Copy", this, [this] { controller_->copy(); });
    menu.addAction("Paste", this, [this] { controller_->paste(); });
    menu.addAction("Remove", this, [this] { controller_->removeZoneActions(); });
    menu.exec(table_->viewport()->mapToGlobal(position));
    // Cleared after the chosen action has run, so later key commands do not inherit the clicked
    // row.
    controller_->setClickedRow(std::nullopt);
}

}  // namespace pelomar
