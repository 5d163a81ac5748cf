/*
 * Builds the map editor's window with its map point table, and hands what the user does to the
 * controllers. A finished field goes through commit() to the controller, which writes to the
 * widgets through showState(), showText() and showPopupItem(). The controller is created before
 * most of the widgets, so the constructor calls viewDidLoad() only after all of them exist. The
 * table in turn needs bind() before its button, actions and double click have any effect. The
 * number fields are stored by their position in kFields, not by their ArrayField value.
 */
#include "ui/conversion_editors/InputOutputMapPopover.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/kit/OutlineCellDelegate.h"
#include "ui/kit/QuietTeardown.h"

namespace pelomar {

namespace {

constexpr int kMapFieldWidth = 72;
// The position here is the slot in fields_: X is 0, Z is 1, Y is 2 and the inhibit level is 3.
// Nudging, the pending commit and showState() all pair the two by index, so both need the same
// length and order.
constexpr ArrayField kFields[] = {ArrayField::inputXOffset, ArrayField::inputZOffset, ArrayField::inputYOffset,
                                  ArrayField::inhibitLevel};

// A field missing from kFields gives 4, one past the last slot. field() turns that into null, but
// makeField() uses it as it is, so makeField() may be given listed fields only.
std::size_t slot(ArrayField field) {
    return static_cast<std::size_t>(std::find(std::begin(kFields), std::end(kFields), field) - std::begin(kFields));
}

QAction* tableAction(QWidget* owner, const char* title, const char* name, QKeySequence::StandardKey key) {
    auto* action = new QAction(QString::fromUtf8(title), owner);
    action->setObjectName(name);
    action->setShortcut(key);
    // The shortcut answers while the owner or one of its children has the focus, which leaves Copy
    // and Paste in the number fields to those fields. It takes effect only because the action is
    // also added to the owner below.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    owner->addAction(action);
    return action;
}

}  // namespace

MapPointTableWidget::MapPointTableWidget(QWidget* parent) : QWidget(parent) {
    table_ = new QTableView(this);
    table_->setObjectName("tableView");
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Double click is left out of the triggers because bind() passes it to the controller instead.
    table_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setMinimumSize(360, 180);
    // The view receives its mouse presses through the viewport, so a filter on the table itself
    // would miss them.
    table_->viewport()->installEventFilter(this);
    add_ = new QPushButton("Add Map Point", this);
    add_->setObjectName("addButton");
    copy_ = tableAction(table_, "Copy", "copy", QKeySequence::Copy);
    paste_ = tableAction(table_, "Paste", "paste", QKeySequence::Paste);
    delete_ = tableAction(table_, "Delete", "delete", QKeySequence::Delete);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_, 1);
    layout->addWidget(add_, 0, Qt::AlignLeft);
    connect(table_, &QTableView::customContextMenuRequested, this, &MapPointTableWidget::showContextMenu);
}

// Call this once: a second call would connect the button and the actions again, and one click
// would then act twice. The controller is kept by address and has to outlive the use of the table.
void MapPointTableWidget::bind(MapPointListController& controller, std::function<bool(NudgeKey)> nudge) {
    controller_ = &controller;
    table_->setModel(&controller.model());
    auto* delegate = new OutlineCellDelegate(table_);
    if (nudge) {
        // One filter serves all the cell editors and is owned by this widget. The watched object
        // is dropped, as a cell has no field slot to look up.
        nudge_ = new NudgeKeyFilter([nudge](QObject*, NudgeKey key) { return nudge(key); }, this);
        delegate->setEditorHandler([this](QWidget* editor) { editor->installEventFilter(nudge_); });
    }
    table_->setItemDelegate(delegate);
    connect(add_, &QPushButton::clicked, this, [this] { controller_->addMapPoint(); });
    connect(copy_, &QAction::triggered, this, [this] { controller_->copyMapPoints(); });
    connect(paste_, &QAction::triggered, this, [this] { controller_->pasteMapPoints(); });
    connect(delete_, &QAction::triggered, this, [this] { controller_->removeMapPoints(); });
    connect(table_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { controller_->doubleClick(index.row(), index.column()); });
}

// The rows come back in ascending order, whatever order they were selected in. Before bind() has
// set a model there is no selection model, and the result is empty.
std::vector<int> MapPointTableWidget::selectedRows() const {
    std::vector<int> rows;
    if (!table_->selectionModel()) return rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection. Rows outside the model are skipped: with three rows in the table, {1, 7}
// selects row 1 alone. An empty list clears the selection and leaves the current cell and the
// scroll position as they were.
void MapPointTableWidget::selectRows(const std::vector<int>& rows) {
    QItemSelectionModel* selection = table_->selectionModel();
    if (!selection) return;
    QItemSelection chosen;
    const int last = table_->model()->columnCount() - 1;
    for (int row : rows)
        if (row >= 0 && row < table_->model()->rowCount())
            chosen.select(table_->model()->index(row, 0), table_->model()->index(row, last));
    selection->select(chosen, QItemSelectionModel::ClearAndSelect);
    if (!chosen.isEmpty()) {
        const QModelIndex first = table_->model()->index(rows.front(), 0);
        // A new current row would close the cell editor that is committing right now.
        if (selection->currentIndex().row() != rows.front())
            selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        table_->scrollTo(first);
    }
}

void MapPointTableWidget::editCell(int row, int column) {
    const QModelIndex index = table_->model()->index(row, column);
    // The cell is made current before its editor opens, because the popover's pending commit looks
    // for an open cell editor at the current index.
    table_->setCurrentIndex(index);
    table_->edit(index);
}

// Only takes a copy of the selection and lets the press go on to the view; showContextMenu() puts
// that copy back.
bool MapPointTableWidget::eventFilter(QObject* watched, QEvent* event) {
    // The view selects the row under a right click; the selection before it is what counts.
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        beforeContextClick_ = selectedRows();
    return QWidget::eventFilter(watched, event);
}

void MapPointTableWidget::showContextMenu(const QPoint& at) {
    if (!controller_) return;
    const QModelIndex index = table_->indexAt(at);
    // With rows 1 and 2 selected, a right click on row 5 makes the view select row 5. This
    // restores 1 and 2, and clicked_ then holds 5, so the controller can tell the clicked row from
    // the selection. A click below the last row leaves clicked_ empty.
    selectRows(beforeContextClick_);
    if (index.isValid()) clicked_ = index.row();
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(paste_);
    menu.addAction(delete_);
    menu.exec(table_->viewport()->mapToGlobal(at));
    // exec() returns after the chosen action has run, so clickedRow() has a value just while the
    // menu is in use. A shortcut pressed later finds it empty.
    clicked_.reset();
}

InputOutputMapPopover::InputOutputMapPopover(EditorHandover handover, InputOutputController::Services services,
                                             AlertPanel& alerts, Pasteboard& pasteboard, QWidget* parent)
    : EditorPopover(parent, &alerts) {
    setObjectName("InputOutputMapViewController");
    // The table comes first because the controller is constructed with a reference to it.
    points_ = new MapPointTableWidget(this);
    controller_ = std::make_shared<InputOutputMapViewController>(
        *this, *points_, std::move(handover), std::move(services),
        InputOutputMapViewController::TableServices{.alerts = this->alerts(), .pasteboard = pasteboard});
    choices_ = std::make_unique<EditorChoices>(
        this,
        [this](ArrayPopup popup, int item, std::int64_t identifier) {
            controller_->applyControllerSelection(popup, item, identifier);
        },
        [this](ArrayCheck check, bool on) { controller_->applyCheckbox(check, on); });
    // Has to exist before makeField() runs, which installs it on each field. A watched object that
    // isn't in fields_ gives false, and its key passes on.
    nudge_ = new NudgeKeyFilter(
        [this](QObject* watched, NudgeKey key) {
            for (std::size_t i = 0; i < fields_.size(); ++i)
                if (fields_[i] == watched) return controller_->nudgeField(kFields[i], key);
            return false;
        },
        this);
    // No field is named for a key pressed in a cell editor; std::nullopt tells the controller that
    // it came from the table.
    points_->bind(controller_->points(), [this](NudgeKey key) { return controller_->nudgeField(std::nullopt, key); });

    title_ = editorTitle(this);
    advisory_ = new QLabel(this);
    advisory_->setObjectName("entryAdvisory");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(points_, 1);
    layout->addWidget(advisory_);
    layout->addWidget(makeOffsets());
    layout->addWidget(makeOptions());

    setCommitPending([this] {
        const QList<QLineEdit*> all(fields_.begin(), fields_.end());
        // The list keeps the order of fields_, so its index also fits kFields: a pending Y offset
        // is found at 2, and kFields[2] is inputYOffset.
        if (QLineEdit* pending = pendingEdit(all)) commit(kFields[all.indexOf(pending)]);
        // A cell still being typed in counts too.
        QTableView* table = points_->table();
        // indexWidget() gives null when no editor is open at the current cell. The delegate's
        // signal makes the view write the editor's value into the model, without waiting for
        // Return or a loss of focus.
        if (QWidget* editor = table->indexWidget(table->currentIndex())) emit table->itemDelegate()->commitData(editor);
    });
    controller_->viewDidLoad();
    // Each direction takes the larger value: a hint of 500 by 300 becomes 500 by 420. It comes
    // after viewDidLoad(), so that texts set by then count in the hint.
    resize(sizeHint().expandedTo(QSize(460, 420)));
}

// The child widgets are destroyed by the base class, after controller_ and choices_ have gone. A
// signal from a field at that point would reach a controller that no longer exists, so quieting
// belongs here, while the members are still alive.
InputOutputMapPopover::~InputOutputMapPopover() { quietBeforeTeardown(*this); }

QLineEdit* InputOutputMapPopover::field(ArrayField which) const {
    const std::size_t i = slot(which);
    return i < fields_.size() ? fields_[i] : nullptr;
}

QLineEdit* InputOutputMapPopover::makeField(ArrayField which) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromStdString(fieldName(which)));
    edit->setFixedWidth(kMapFieldWidth);
    edit->setAlignment(Qt::AlignRight);
    edit->installEventFilter(nudge_);
    // editingFinished comes on Return as well as on loss of focus, so commit() can run more than
    // once for the same text.
    connect(edit, &QLineEdit::editingFinished, this, [this, which] { commit(which); });
    fields_[slot(which)] = edit;
    return edit;
}

void InputOutputMapPopover::commit(ArrayField which) {
    QLineEdit* edit = field(which);
    controller_->commitTextEntry(which, edit->text().toStdString());
    // If the flag stayed set, pendingEdit() would pick this field when the popover hides and
    // commit the same entry a second time.
    edit->setModified(false);
}

QWidget* InputOutputMapPopover::makeOffsets() {
    auto* box = new QGroupBox("Input Offsets", this);
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel("Offset", box), 0, 1);
    grid->addWidget(new QLabel("Offset Controller", box), 0, 2);
    struct Row {
        const char* axis;
        ArrayField offset;
        ArrayPopup controller;
    };
    // The rows read X, Y, Z although kFields has Z before Y. That does no harm, as makeField()
    // finds the slot by field and not by the order of creation.
    const Row rows[] = {
        {"X", ArrayField::inputXOffset, ArrayPopup::inputXOffsetController},
        {"Y", ArrayField::inputYOffset, ArrayPopup::inputYOffsetController},
        {"Z", ArrayField::inputZOffset, ArrayPopup::inputZOffsetController},
    };
    int r = 1;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(row.axis, box), r, 0);
        grid->addWidget(makeField(row.offset), r, 1);
        // The pop-ups were created as children of the popover; adding them to this layout makes
        // the group box their parent.
        grid->addWidget(popup(row.controller), r, 2);
        ++r;
    }
    grid->setColumnStretch(2, 1);
    return box;
}

QWidget* InputOutputMapPopover::makeOptions() {
    auto* options = new QWidget(this);
    auto* grid = new QGridLayout(options);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* flags = new QHBoxLayout;
    flags->addWidget(check(ArrayCheck::linear));
    flags->addSpacing(12);
    flags->addWidget(choices_->integerTitle);
    flags->addWidget(check(ArrayCheck::integerOutput));
    flags->addStretch();
    grid->addLayout(flags, 0, 0, 1, 3);
    grid->addWidget(choices_->timeControllerLabel, 1, 0);
    grid->addWidget(popup(ArrayPopup::timeController), 1, 1, 1, 2);
    grid->addWidget(choices_->inhibitLevelLabel, 2, 0);
    grid->addWidget(makeField(ArrayField::inhibitLevel), 2, 1);
    // The spare width goes to the last column, which keeps the inhibit level next to its caption.
    grid->setColumnStretch(2, 1);
    return options;
}

void InputOutputMapPopover::setControllerItems(const std::vector<ControllerItem>& items) { choices_->setItems(items); }

void InputOutputMapPopover::showState(const ArrayEditorState& state) {
    title_->setText(QString::fromStdString(state.title));
    advisory_->setText(QString::fromStdString(state.advisory));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // setText() doesn't raise editingFinished, so showing a state commits nothing. It does
        // replace whatever is being typed in the field.
        fields_[i]->setText(QString::fromStdString(state.text(kFields[i])));
        applyControlState(fields_[i], state.field(kFields[i]));
    }
    choices_->show(state);
}

void InputOutputMapPopover::showText(ArrayField which, const std::string& text) {
    // The controller may name a field that this editor doesn't have; field() gives null for it and
    // the text is dropped.
    if (QLineEdit* edit = field(which)) edit->setText(QString::fromStdString(text));
}

void InputOutputMapPopover::showPopupItem(ArrayPopup which, int item) { choices_->showItem(which, item); }

void InputOutputMapPopover::closeEditor() {
    // Closing waits for the event loop, since the request can come from the handler of a widget
    // that goes with the popover. With `this` as context the call is dropped if the popover is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace pelomar
