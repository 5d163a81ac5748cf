/*
 * Lays out the logic table with its buttons and turns the user's input into controller calls. The
 * table shows the controller's own model and selection, so the page keeps no rows itself.
 * Shortcuts go through copy, paste and remove, which check the focus first; the context menu calls
 * the controller directly, after telling it which row was clicked.
 */
#include "ui/logic_editor/LogicEditorPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/ControlTableView.h"
#include "ui/kit/InfoPopover.h"

namespace pelomar {

namespace {

QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

}  // namespace

LogicEditorPage::LogicEditorPage(std::shared_ptr<LogicActionController> controller, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      table_(new ControlTableView(this)),
      add_(new QPushButton("Add Logic Action", this)),
      info_(new QPushButton("?", this)) {
    setObjectName("LogicViewController");
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("Rules that conversions can follow, with their results as they are now.", this), 1);
    info_->setObjectName("info");
    info_->setFixedWidth(28);
    header->addWidget(info_);
    layout->addLayout(header);

    table_->setObjectName("tableView");
    table_->setModel(&controller_->model());
    // This must follow setModel, which installs a fresh selection model and would replace the
    // shared one.
    table_->setSelectionModel(&controller_->selection());
    table_->enableRowDrags();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setDefaultSectionSize(120);
    table_->setColumnWidth(static_cast<int>(LogicColumn::label), 150);
    table_->setColumnWidth(static_cast<int>(LogicColumn::leftCoordinateAxis), 70);
    table_->setColumnWidth(static_cast<int>(LogicColumn::active), 60);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    add_->setObjectName("addButton");
    buttons->addWidget(add_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    controller_->setView(this);
    connect(add_, &QPushButton::clicked, this, [this] { controller_->addLogicAction(); });
    connect(info_, &QPushButton::clicked, this,
            [this] { InfoPopover::present(info_, text(LogicActionController::kInfoText)); });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showTableMenu(at); });

    addEditShortcuts(*this, [this] { copy(); }, [this] { paste(); }, [this] { remove(); });
}

// The controller is shared and may outlive the page, so it must let go of its view here. The table
// is a child widget, deleted only after the members are gone; if the page holds the last reference
// to the controller, the model dies before the table, so the table is detached first.
LogicEditorPage::~LogicEditorPage() {
    controller_->setView(nullptr);
    table_->setModel(nullptr);
}

// Runs on each show event, so the controller also hears when the user comes back to the page.
void LogicEditorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->appeared();
}

void LogicEditorPage::copy() {
    if (focusedItemView(window()) == table_) controller_->copy();
}

void LogicEditorPage::paste() {
    if (focusedItemView(window()) == table_) controller_->paste();
}

void LogicEditorPage::remove() {
    if (focusedItemView(window()) == table_) controller_->removeLogicActions();
}

void LogicEditorPage::scrollToRow(std::size_t row) {
    table_->scrollTo(controller_->model().index(static_cast<int>(row), 0));
}

void LogicEditorPage::showTableMenu(const QPoint& position) {
    const QModelIndex at = table_->indexAt(position);
    // A click below the last row gives no index and is passed on as no row, which is distinct from
    // row 0.
    controller_->setClickedRow(at.isValid() ? std::optional<std::size_t>(at.row()) : std::nullopt);
    QMenu menu(this);
    menu.addAction("Add Logic Action", this, [this] { controller_->addLogicAction(); });
    menu.addAction("Copy", this, [this] { controller_->copy(); });
    menu.addAction("Paste", this, [this] { controller_->paste(); });
    menu.addAction("Remove", this, [this] { controller_->removeLogicActions(); });
    // exec() returns only after the menu has closed and the chosen action has run, so the clicked
    // row is still set during the action and is cleared afterwards. The position is in viewport
    // coordinates, hence the mapping from the viewport.
    menu.exec(table_->viewport()->mapToGlobal(position));
    controller_->setClickedRow(std::nullopt);
}

}  // namespace pelomar
