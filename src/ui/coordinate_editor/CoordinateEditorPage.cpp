/*
 * Shows a coordinate table beside a zone outline and turns presses, menu choices, shortcuts and
 * drags into calls on one shared controller, whose models and selections both views display. The
 * controller answers through the view overrides, which scroll, expand rows or hide columns, so the
 * page registers itself once its widgets exist and withdraws before they go. Presses on a swatch
 * or an actions button leave the outline for the page, which opens a separate window for them. A
 * context menu tells the controller which row was clicked and clears that when it closes, while
 * the shortcuts act on the view that has the focus.
 */
#include "ui/coordinate_editor/CoordinateEditorPage.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/Alert.h"
#include "shell/ports/TableCellRoles.h"
#include "shell/ports/NamedColors.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"
#include "ui/kit/TableCellDelegate.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/InfoPopover.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/kit/ZoneColorPicker.h"
#include "ui/coordinate_editor/ZoneActionWindow.h"

namespace pelomar {

namespace {

// Zones drag within this outline only; a drop is the controller's whole move, so the view
// removes nothing afterwards. A press on a swatch or an actions button is that control's.
class ZoneOutlineTreeView final : public QTreeView {
public:
    // The page is still being constructed when this runs, so the reference is stored here and
    // first used when events arrive.
    ZoneOutlineTreeView(CoordinateEditorPage& page, QWidget* parent) : QTreeView(parent), page_(page) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::MoveAction);
    }

protected:
    // Right presses stop here, so opening the context menu leaves the selection as it was; the
    // menu reports its row through setClickedRow instead. Left presses on a control go to the page
    // and skip the base class, which would otherwise select the row or begin a drag.
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        const QModelIndex index = indexAt(at);
        if (event->button() == Qt::RightButton) return;
        if (event->button() == Qt::LeftButton && index.isValid()) {
            const auto kind = tableCellKind(index);
            // The press has to fall on the swatch itself: the rest of a colour cell goes on to the
            // base class and selects like any other cell.
            if (kind == TableCellKind::color && TableCellDelegate::swatchRect(visualRect(index)).contains(at)) {
                page_.openColorPicker(index);
                return event->accept();
            }
            // Unlike the swatch, a button cell reacts over its whole area.
            if (kind == TableCellKind::button) {
                page_.openZoneActions(index);
                return event->accept();
            }
        }
        QTreeView::mousePressEvent(event);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // The source is null for a drag from another application and a different object for one
        // from another widget, so both are turned away. The same test stands in the move and drop
        // handlers because Qt asks at each stage.
        if (event->source() != this) return event->ignore();
        QTreeView::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() != this) return event->ignore();
        QTreeView::dragMoveEvent(event);
    }
    void dropEvent(QDropEvent* event) override {
        if (event->source() != this) return event->ignore();
        QTreeView::dropEvent(event);
        // After a drag that ends as a move, Qt's item view deletes the dragged rows from the
        // source. The controller has already moved them by then, so reporting a copy keeps the
        // view from deleting zones. This has to follow the base call, which hands the action to
        // the model.
        if (event->isAccepted() && event->dropAction() == Qt::MoveAction) event->setDropAction(Qt::CopyAction);
    }

private:
    CoordinateEditorPage& page_;
};

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

}  // namespace

// Builds the widgets, binds them to the controller's models, then connects the signals. The page
// keeps a share of the controller, so the models last as long as the page uses them.
CoordinateEditorPage::CoordinateEditorPage(std::shared_ptr<CoordinateEditorController> controller, QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      table_(new ControlTableView(this)),
      outline_(new ZoneOutlineTreeView(*this, this)),
      add_(new QPushButton("Add Coordinate", this)),
      addZone_(new QPushButton("Add Zone", this)),
      info_(new QPushButton("?", this)) {
    setObjectName("CoordinateViewController");
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel("Coordinates and the zones of the selected coordinate.", this), 1);
    info_->setObjectName("info");
    info_->setFixedWidth(28);
    header->addWidget(info_);
    layout->addLayout(header);

    table_->setObjectName("tableView");
    table_->setModel(&controller_->table());
    // The selection model must follow setModel, which installs a fresh one of its own; Qt also
    // refuses a selection model that belongs to a different model. The outline below keeps the
    // same order.
    table_->setSelectionModel(&controller_->tableSelection());
    table_->setControlPressed([this](std::size_t row) { controller_->cellPressed(row); });
    table_->enableRowDrags();
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setDefaultSectionSize(92);
    table_->setColumnWidth(static_cast<int>(CoordinateColumn::identifier), 40);
    table_->setColumnWidth(static_cast<int>(CoordinateColumn::label), 120);
    for (std::size_t i = 0; i < kCoordinateColumnCount; ++i) {
        const auto column = static_cast<CoordinateColumn>(i);
        // Columns that hold an axis's system or identifier get 130 pixels in place of the default
        // 92.
        if (columnField(column) == AxisField::system || columnField(column) == AxisField::identifier)
            table_->setColumnWidth(static_cast<int>(i), 130);
    }

    ZoneTreeController& zones = controller_->zones();
    outline_->setObjectName("zoneView");
    outline_->setModel(&zones.model());
    outline_->setSelectionModel(&zones.selection());
    // This delegate class also supplies the swatchRect that the press handler tests, so the
    // painted swatch and the area that reacts agree.
    outline_->setItemDelegate(new TableCellDelegate(outline_));
    outline_->setSelectionBehavior(QAbstractItemView::SelectRows);
    outline_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outline_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
    outline_->setItemsExpandable(true);
    outline_->header()->setDefaultSectionSize(64);
    outline_->setColumnWidth(static_cast<int>(ZoneColumn::label), 150);
    outline_->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* split = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(table_, 1);
    auto* leftButtons = new QHBoxLayout;
    add_->setObjectName("addButton");
    leftButtons->addWidget(add_);
    leftButtons->addStretch(1);
    leftLayout->addLayout(leftButtons);
    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(outline_, 1);
    auto* rightButtons = new QHBoxLayout;
    addZone_->setObjectName("addZoneButton");
    rightButtons->addWidget(addZone_);
    rightButtons->addStretch(1);
    rightLayout->addLayout(rightButtons);
    split->addWidget(left);
    split->addWidget(right);
    // With factors 3 and 2, the table takes the larger share when the page grows wider.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    // Registered after both views have their models, since the overrides the controller may call
    // reach into table_ and outline_.
    controller_->setView(this);
    zones.setView(this);
    connect(add_, &QPushButton::clicked, this, [this] { controller_->addCoordinate(); });
    connect(addZone_, &QPushButton::clicked, this, [this] { controller_->zones().addZone(); });
    connect(info_, &QPushButton::clicked, this,
            [this] { InfoPopover::present(info_, text(CoordinateEditorController::kInfoText)); });
    // Whether a zone can be added depends on the controller's state, so a changed coordinate
    // selection asks again. The selection model belongs to the controller and may outlast the
    // page; naming this as context ends the connection with the page.
    connect(&controller_->tableSelection(), &QItemSelectionModel::selectionChanged, this, [this] { updateButtons(); });
    // Records the operator's expansion in the controller. A change made through setZoneExpanded
    // comes back here as well, with the value the controller has just asked for. An index without
    // a zone is ignored.
    connect(outline_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (auto zone = controller_->zones().model().zone(index)) controller_->zones().setExpanded(*zone, true);
    });
    connect(outline_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (auto zone = controller_->zones().model().zone(index)) controller_->zones().setExpanded(*zone, false);
    });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showTableMenu(at); });
    connect(outline_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showOutlineMenu(at); });

    // One set of shortcuts serves both views; each handler looks up the focus when the key
    // arrives, so nothing has to be rebound as the focus moves.
    addEditShortcuts(
        *this, [this] { copyFromFocusedView(); }, [this] { pasteIntoFocusedView(); },
        [this] { removeFromFocusedView(); });
    updateButtons();
}

// The controller is shared and may live on, so it must forget this page first. The child views are
// deleted in the QWidget destructor, after controller_ has been released, and would otherwise
// still point at models that may be gone.
CoordinateEditorPage::~CoordinateEditorPage() {
    controller_->setView(nullptr);
    controller_->zones().setView(nullptr);
    // The views let go of the controller's models before they go.
    table_->setModel(nullptr);
    outline_->setModel(nullptr);
}

// Runs at each show, not just the first, so the controller hears when the operator returns to the
// tab. The button is refreshed afterwards because that call may change what can be added.
void CoordinateEditorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->appeared();
    updateButtons();
}

void CoordinateEditorPage::updateButtons() { addZone_->setEnabled(controller_->canAddZone()); }

// Hides columns in the view and leaves the model whole, so column numbers stay equal to the
// CoordinateColumn values used elsewhere.
void CoordinateEditorPage::setRotationColumnsHidden(bool hidden) {
    for (std::size_t i = 0; i < kCoordinateColumnCount; ++i)
        if (isRotationColumn(static_cast<CoordinateColumn>(i))) table_->setColumnHidden(static_cast<int>(i), hidden);
}

void CoordinateEditorPage::scrollToRow(std::size_t row) {
    table_->scrollTo(controller_->table().index(static_cast<int>(row), 0));
}

// The outline emits its expanded or collapsed signal when this changes the row, which reports the
// same state back to the controller.
void CoordinateEditorPage::setZoneExpanded(const Zone& zone, bool expanded) {
    outline_->setExpanded(controller_->zones().model().indexOf(zone), expanded);
}

void CoordinateEditorPage::scrollToZone(const Zone& zone) {
    outline_->scrollTo(controller_->zones().model().indexOf(zone));
}

// The lookup covers the whole window, so it may find a view outside this page, or none; neither
// comparison matches then and nothing is removed. Copy and paste below choose in the same way.
void CoordinateEditorPage::removeFromFocusedView() {
    const QAbstractItemView* focused = focusedItemView(window());
    if (focused == table_) controller_->removeCoordinates();
    if (focused == outline_) controller_->zones().removeZones();
}

void CoordinateEditorPage::copyFromFocusedView() {
    const QAbstractItemView* focused = focusedItemView(window());
    if (focused == table_) controller_->copyCoordinates();
    if (focused == outline_) controller_->zones().copyZones();
}

void CoordinateEditorPage::pasteIntoFocusedView() {
    const QAbstractItemView* focused = focusedItemView(window());
    if (focused == table_) controller_->pasteCoordinates();
    if (focused == outline_) controller_->zones().pasteZones();
}

// Returns null when the index names no zone. The controller is told of the press before the picker
// opens.
ZoneColorPicker* CoordinateEditorPage::openColorPicker(const QModelIndex& index) {
    const std::shared_ptr<Zone> zone = controller_->zones().model().zone(index);
    if (!zone) return nullptr;
    controller_->zones().colorButtonPressed(*zone);
    // The anchor is the row's first cell, whichever column the index names. Its rectangle is in
    // viewport coordinates, hence the mapping through the viewport and not the outline.
    const QRect cell = outline_->visualRect(index.siblingAtColumn(0));
    // The picker names its zone by identifier: a zone gone meanwhile takes no colour.
    return ZoneColorPicker::present(this, outline_->viewport()->mapToGlobal(cell.bottomLeft()),
                                    [weak = std::weak_ptr(controller_), id = zone->identifier()](std::int64_t colour) {
                                        // The picker holds a weak reference, so an open picker
                                        // does not keep the controller alive, and a choice made
                                        // after the controller has gone does nothing.
                                        if (auto controller = weak.lock())
                                            controller->zones().zoneColorSelected(colour, id);
                                    });
}

// Returns null when the index names no zone. Otherwise the window deletes itself on closing, so a
// caller may use the pointer only while it is open.
ZoneActionWindow* CoordinateEditorPage::openZoneActions(const QModelIndex& index) {
    const std::shared_ptr<Zone> zone = controller_->zones().model().zone(index);
    if (!zone) return nullptr;
    controller_->zones().actionsButtonPressed(*zone);
    auto* window = new ZoneActionWindow(controller_->zones().zoneActionEditor(zone), this);
    const QPoint beside = outline_->viewport()->mapToGlobal(outline_->visualRect(index).topRight());
    placePopup(*window, beside, beside);
    window->show();
    window->activateWindow();
    // The window's copy, paste and delete require the focus in its table, so placing it there lets
    // the keys work at once. It also means that a later move of the focus elsewhere closes the
    // window.
    window->table()->setFocus();
    return window;
}

// Returns null when there is no coordinate to renumber. The dialog is opened without blocking, so
// the result arrives through its accepted signal, and it deletes itself on closing.
QDialog* CoordinateEditorPage::openRenumberDialog() {
    const std::shared_ptr<Coordinate> target = controller_->renumberTarget();
    if (!target) return nullptr;
    const Alert alert = CoordinateEditorController::renumberAlert();
    auto* dialog = new QDialog(this);
    dialog->setObjectName("changeIdentifierDialog");
    dialog->setWindowTitle(QString::fromStdString(alert.title));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QString::fromStdString(alert.title), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* message = new QLabel(QString::fromStdString(alert.text), dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* field = new QLineEdit(dialog);
    field->setObjectName("changeCoordinateIdentifier");
    field->setPlaceholderText(text(CoordinateEditorController::kRenumberPlaceholder));
    field->setFixedSize(200, 24);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    // The first alert button accepts and the second rejects. The alert must carry at least two, as
    // at() throws on a missing one.
    buttons->addButton(QString::fromStdString(alert.buttons.at(0)), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromStdString(alert.buttons.at(1)), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    const QPalette normal = field->palette();
    // Each change starts from the palette saved before any typing, so acceptable text returns to
    // its normal colour. The check affects the colour alone; the controller's renumber receives
    // the text as typed.
    connect(field, &QLineEdit::textChanged, dialog, [this, field, normal](const QString& typed) {
        QPalette shown = normal;
        if (!controller_->acceptableIdentifierText(typed.toStdString()))
            shown.setColor(QPalette::Text, assetColor(redColor()));
        field->setPalette(shown);
    });
    // The identifier is captured at opening because the context menu clears the clicked row while
    // the dialog is still up, and asking for the target again could then name another coordinate.
    // The text is read on acceptance, while the field still exists.
    connect(dialog, &QDialog::accepted, this,
            [this, field, id = target->uniqueIdentifier()] { controller_->renumber(id, field->text().toStdString()); });
    dialog->open();
    field->setFocus();
    return dialog;
}

// The clicked row is set before the menu is built, because the enabled state of the renumber item
// depends on the controller's target. A click below the last row passes no row.
void CoordinateEditorPage::showTableMenu(const QPoint& position) {
    const QModelIndex at = table_->indexAt(position);
    controller_->setClickedRow(at.isValid() ? std::optional<std::size_t>(at.row()) : std::nullopt);
    QMenu menu(this);
    menu.addAction("Add Coordinate", this, [this] { controller_->addCoordinate(); });
    QAction* renumber = menu.addAction("Change Identifier...", this, [this] { openRenumberDialog(); });
    renumber->setObjectName("changeIdentifier");
    renumber->setEnabled(controller_->renumberTarget() != nullptr);
    menu.addAction("Copy", this, [this] { controller_->copyCoordinates(); });
    menu.addAction("Paste", this, [this] { controller_->pasteCoordinates(); });
    menu.addAction("Remove", this, [this] { controller_->removeCoordinates(); });
    menu.exec(table_->viewport()->mapToGlobal(position));
    // The exec call returns after the chosen action has run, so the action still sees the clicked
    // row. Clearing it keeps later shortcuts from acting on a stale one.
    controller_->setClickedRow(std::nullopt);
}

// The controller wants a position in the flat list of visible zones, whereas a tree index counts
// rows within its parent. If that list is A, its children B and C, then D, a click on D gives 3,
// although D's index row is 1. Empty space, or a zone not in the list, gives no row.
void CoordinateEditorPage::showOutlineMenu(const QPoint& position) {
    const QModelIndex at = outline_->indexAt(position);
    ZoneTreeController& zones = controller_->zones();
    std::optional<std::size_t> row;
    if (const auto zone = zones.model().zone(at)) {
        const auto visible = zones.visibleZones();
        const auto found = std::find(visible.begin(), visible.end(), zone);
        if (found != visible.end()) row = static_cast<std::size_t>(found - visible.begin());
    }
    zones.setClickedRow(row);
    QMenu menu(this);
    menu.addAction("Add Zone", this, [this] { controller_->zones().addZone(); })->setEnabled(controller_->canAddZone());
    menu.addAction("Copy", this, [this] { controller_->zones().copyZones(); });
    menu.addAction("Paste", this, [this] { controller_->zones().pasteZones(); });
    menu.addAction("Remove", this, [this] { controller_->zones().removeZones(); });
    menu.exec(outline_->viewport()->mapToGlobal(position));
    zones.setClickedRow(std::nullopt);
}

}  // namespace pelomar
