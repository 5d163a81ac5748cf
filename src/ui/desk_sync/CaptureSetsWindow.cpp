/*
 * Lists the capture sets in one window and edits the targets of a single set in a second, which
 * floats beside that set's row. The list forwards its commands to a shared controller, and the
 * controller returns selections and requests to open an editor through the view overrides. The
 * targets window owns its editor and takes one of two forms when built: a grid of number fields
 * for an array, or a table of targets for a map. At most one targets window is kept open: a press
 * in the list, hiding the list or opening another editor closes it.
 */
#include "ui/desk_sync/CaptureSetsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "shell/ports/Pasteboard.h"
#include "ui/desk_sync/ArrayPointGrid.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/TableCellDelegate.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// The form is chosen once, from isArray, and the widgets of the other form are not created. So
// showFields is called just for the array form and selectRows just for the map form.
CaptureTargetsWindow::CaptureTargetsWindow(std::unique_ptr<CaptureTargetsEditor> editor, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint), editor_(std::move(editor)) {
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(new QLabel("Target", this));
    targetKind_ = new QComboBox(this);
    targetKind_->setObjectName("targetType");
    for (const std::string& title : CaptureTargetsEditor::targetKindTitles()) targetKind_->addItem(text(title));
    targetKind_->setCurrentIndex(static_cast<int>(editor_->targetKindIndex()));
    kinds->addWidget(targetKind_, 1);
    layout->addLayout(kinds);
    // The activated signal comes from the operator's choice and not from setCurrentIndex, so
    // showing the current kind changes nothing in the editor. It also fires when the same item is
    // picked again.
    connect(targetKind_, &QComboBox::activated, this,
            [this](int index) { editor_->changeTargetKind(static_cast<std::size_t>(index)); });

    if (editor_->isArray()) {
        setObjectName("CaptureSetTargetsArrayViewController");
        auto* dimensionRow = new QHBoxLayout;
        dimensionRow->addWidget(new QLabel("Dimensions", this));
        dimensions_ = new QComboBox(this);
        dimensions_->setObjectName("dimensions");
        for (const DimensionsRow& row : dimensionsTable()) dimensions_->addItem(text(std::string(row.title)));
        dimensions_->setCurrentIndex(static_cast<int>(editor_->dimensionsIndex()));
        dimensionRow->addWidget(dimensions_, 1);
        layout->addLayout(dimensionRow);
        // New dimensions can alter which points are in use, so the texts and enabled states are
        // read again from the editor.
        connect(dimensions_, &QComboBox::activated, this, [this](int index) {
            editor_->changeDimensions(static_cast<std::size_t>(index));
            showFields();
        });
        // Runs once for each of the 27 points and files the field under its point number, which
        // commits and refreshes use later. For x = 2, z = 1, y = 1 the point is 2 + 3 + 9 = 14,
        // and the field is named "outputMaxX50Z50Y".
        auto* blocks = arrayPointGrid(this, [this](std::size_t point, const QString&, const QString&, const QString&,
                                                   QWidget* block) {
            auto* field = new QLineEdit(block);
            field->setPlaceholderText(text(editor_->placeholder()));
            field->setFixedWidth(72);
            fields_[point] = field;
            // Fires on Return or when the field loses the focus. All fields are then rewritten
            // from the editor, so what is shown is the stored value and not the typed text.
            // Setting text from code does not emit this signal, so the refresh cannot loop.
            connect(field, &QLineEdit::editingFinished, this, [this, point] {
                editor_->commitNumber(point, fields_[point]->text().toStdString());
                showFields();
            });
            return field;
        });
        layout->addLayout(blocks);
        // Waits until the grid is complete, since the refresh touches every field.
        showFields();
    } else {
        setObjectName("CaptureSetTargetsMapViewController");
        table_ = new QTableView(this);
        table_->setObjectName("tableView");
        table_->setItemDelegate(new TableCellDelegate(table_));
        table_->setModel(&editor_->targetsModel());
        table_->setSelectionBehavior(QAbstractItemView::SelectRows);
        table_->verticalHeader()->hide();
        table_->horizontalHeader()->setStretchLastSection(true);
        useEditKeys(*table_);
        layout->addWidget(table_, 1);
        auto* buttons = new QHBoxLayout;
        auto* add = new QPushButton("Add Target", this);
        add->setObjectName("addTarget");
        auto* remove = new QPushButton("Remove", this);
        remove->setObjectName("removeTarget");
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        // Connected after setModel, which creates the selection model used here. The editor keeps
        // its own list of selected rows, and removeTargets takes no rows as arguments, so the list
        // must follow each change.
        connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { editor_->setSelectedRows(selectedTableRows(*table_->selectionModel())); });
        // The editor returns the rows to select afterwards, so the view need not work out how the
        // rows have shifted.
        connect(add, &QPushButton::clicked, this, [this] { selectRows(editor_->addTarget()); });
        connect(remove, &QPushButton::clicked, this, [this] { selectRows(editor_->removeTargets()); });
        // Copy and paste have no action in this table; the delete key does the same as the Remove
        // button.
        addEditShortcuts(
            *table_, [] {}, [] {}, [this] { selectRows(editor_->removeTargets()); });
        resize(240, 320);
    }
    editor_->open();
}

// The editor goes with the members, before the base class deletes the child table, so the table
// must let go of the editor's model. In the array form there is no table.
CaptureTargetsWindow::~CaptureTargetsWindow() {
    quietBeforeTeardown(*this);
    if (table_) table_->setModel(nullptr);
}

// Copies the editor's state into the grid by point number. Both lists must hold at least
// kGridTargets entries, and all fields must exist.
void CaptureTargetsWindow::showFields() {
    const std::vector<std::string> texts = editor_->fieldTexts();
    const std::vector<bool> enabled = editor_->fieldsEnabled();
    for (std::size_t i = 0; i < CaptureSet::kGridTargets; ++i) {
        fields_[i]->setText(text(texts[i]));
        fields_[i]->setEnabled(enabled[i]);
    }
}

// Changing the selection here also reports it to the editor through the selectionChanged
// connection. An empty list scrolls nowhere; otherwise the first row given is brought into view.
void CaptureTargetsWindow::selectRows(const std::vector<std::size_t>& rows) {
    selectTableRows(*table_->selectionModel(), rows);
    if (!rows.empty()) table_->scrollTo(editor_->targetsModel().index(static_cast<int>(rows.front())));
}

CaptureSetsWindow::CaptureSetsWindow(std::shared_ptr<CaptureSetsController> controller, Services services,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window),
      controller_(std::move(controller)),
      services_(std::move(services)),
      table_(new ControlTableView(this)),
      arrayAdd_(new QPushButton("Add Array Set", this)),
      mapAdd_(new QPushButton("Add Map Set", this)) {
    setObjectName("CaptureSetsWindow");
    setWindowTitle("Capture Sets");
    // Titled and closable only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    table_->setObjectName("tableView");
    table_->setModel(&controller_->model());
    table_->enableRowDrags();
    table_->verticalHeader()->hide();
    table_->setColumnWidth(static_cast<int>(CaptureSetColumn::type), 90);
    table_->setColumnWidth(static_cast<int>(CaptureSetColumn::targets), 90);
    table_->setColumnWidth(static_cast<int>(CaptureSetColumn::label), 180);
    table_->horizontalHeader()->setStretchLastSection(true);
    useEditKeys(*table_);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    arrayAdd_->setObjectName("arrayAddButton");
    mapAdd_->setObjectName("mapAddButton");
    buttons->addWidget(arrayAdd_);
    buttons->addWidget(mapAdd_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(560, 360);

    connect(arrayAdd_, &QPushButton::clicked, this, [this] { controller_->addCaptureSet(ConversionTypeGroup::array); });
    connect(mapAdd_, &QPushButton::clicked, this, [this] { controller_->addCaptureSet(ConversionTypeGroup::map); });
    // Selections made by the controller itself are held back by selecting_, so just the operator's
    // changes are reported.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!selecting_) controller_->setSelectedRows(selectedTableRows(*table_->selectionModel()));
    });
    table_->setButtonPressed(
        [this](const QModelIndex& index) { controller_->showTargets(static_cast<std::size_t>(index.row())); });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showTableMenu(at); });
    addEditShortcuts(
        *this,
        [this] {
            // The keys act on the sets just while the table has the focus, not while one of the
            // buttons has it.
            if (focusedItemView(this) == table_) controller_->copyCaptureSets();
        },
        [this] {
            if (focusedItemView(this) == table_) controller_->pasteCaptureSets();
        },
        [this] {
            if (focusedItemView(this) == table_) controller_->removeCaptureSets();
        });
    // Mouse presses in a table arrive at its viewport, so the filter sits there and not on the
    // table. The two buttons need their own, as a filter sees just the object it is installed on.
    table_->viewport()->installEventFilter(this);
    for (QWidget* button : {static_cast<QWidget*>(arrayAdd_), static_cast<QWidget*>(mapAdd_)})
        button->installEventFilter(this);

    // The view is set before viewDidLoad so that the controller can already reach the table when
    // it loads.
    controller_->setView(this);
    controller_->viewDidLoad();
    keepFrame(*this, std::string(CaptureSetsController::kWindowAutosaveName));
}

// The targets window is closed first, while this window and its services are still whole. The
// shared controller may live on, so it must then forget the view before the table gives up the
// model.
CaptureSetsWindow::~CaptureSetsWindow() {
    quietBeforeTeardown(*this);
    closeTargetsEditor();
    controller_->setView(nullptr);
    table_->setModel(nullptr);
}

// The flag covers the whole change because Qt emits selectionChanged during the call. Without it,
// the controller would receive its own selection back, perhaps in several steps.
void CaptureSetsWindow::selectRows(const std::vector<std::size_t>& rows, bool scrollTo) {
    selecting_ = true;
    selectTableRows(*table_->selectionModel(), rows);
    selecting_ = false;
    if (scrollTo && !rows.empty()) table_->scrollTo(controller_->model().index(static_cast<int>(rows.front()), 0));
}

// Any earlier editor is closed first, so one set is edited at a time. The new window is sized to
// its contents before it is placed at the top right corner of the row's targets cell.
void CaptureSetsWindow::showTargetsEditor(std::size_t row, std::shared_ptr<CaptureSet> set) {
    closeTargetsEditor();
    auto editor = std::make_unique<CaptureTargetsEditor>(
        CaptureTargetsEditor::Services{.show = services_.show, .store = services_.store, .network = services_.network},
        std::move(set));
    targets_ = new CaptureTargetsWindow(std::move(editor), this);
    targets_->adjustSize();
    const QModelIndex cell =
        controller_->model().index(static_cast<int>(row), static_cast<int>(CaptureSetColumn::targets));
    const QPoint anchor = table_->viewport()->mapToGlobal(table_->visualRect(cell).topRight());
    targets_->show();
    placePopup(*targets_, anchor, anchor);
}

void CaptureSetsWindow::closeTargetsEditor() {
    // Closing is enough, as the window was created with WA_DeleteOnClose and deletes itself.
    if (targets_) targets_->close();
}

bool CaptureSetsWindow::eventFilter(QObject* watched, QEvent* event) {
    // A press on the table's targets button opens the editor afresh; any other press here
    // is work in this window.
    if (event->type() == QEvent::MouseButtonPress && targets_) closeTargetsEditor();
    // The press is passed on and not consumed, so the click that closes the editor still selects
    // its row or works its button.
    return QWidget::eventFilter(watched, event);
}

// The editor is a window of its own, so it is closed explicitly when the list is hidden.
void CaptureSetsWindow::hideEvent(QHideEvent* event) {
    closeTargetsEditor();
    QWidget::hideEvent(event);
}

// The clicked row is set before the menu opens and cleared once the chosen action has run, so the
// controller can tell a menu command from a key command. A click below the last row passes no row.
void CaptureSetsWindow::showTableMenu(const QPoint& position) {
    const QModelIndex at = table_->indexAt(position);
    controller_->setClickedRow(at.isValid() ? std::optional<std::size_t>(at.row()) : std::nullopt);
    QMenu menu(this);
    menu.addAction("Add Array Set", this, [this] { controller_->addCaptureSet(ConversionTypeGroup::array); });
    menu.addAction("Add Map Set", this, [this] { controller_->addCaptureSet(ConversionTypeGroup::map); });
    menu.addAction("Copy", this, [this] { controller_->copyCaptureSets(); });
    menu.addAction("Paste", this, [this] { controller_->pasteCaptureSets(); });
    menu.addAction("Remove", this, [this] { controller_->removeCaptureSets(); });
    menu.exec(table_->viewport()->mapToGlobal(position));
    controller_->setClickedRow(std::nullopt);
}

}  // namespace pelomar
