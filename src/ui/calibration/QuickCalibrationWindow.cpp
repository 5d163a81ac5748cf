/*
 * Builds the quick calibration window and passes the operator's selections, edits and button
 * presses to a controller, which calls back through the view methods to refresh tables, extents,
 * buttons and progress bars. The callbacks given to the two table models read rows from the
 * controller at each request, so the window keeps no copy. The controller's selection is the one
 * that counts: after a reload it is put back into the table, with restoring_ set so that it is not
 * reported as a new choice. The controller is made first and viewDidLoad comes last, when the
 * widgets its callbacks touch exist.
 */
#include "ui/calibration/QuickCalibrationWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "shell/ports/NamedColors.h"
#include "ui/calibration/CalibrationTableModel.h"
#include "ui/calibration/ExtentEntries.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QTableView* makeTable(QAbstractItemModel* model, QWidget* parent) {
    auto* table = new QTableView(parent);
    // setModel creates the selection model that the window connects its handlers to; setting
    // another model later would leave them on the old one.
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    useEditKeys(*table);
    return table;
}

// A row counts only when all its columns are selected. Qt promises no order for the result, so
// don't rely on it being sorted.
std::vector<std::size_t> selectedRows(QTableView* table) {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(index.row()));
    return rows;
}

}  // namespace

QuickCalibrationWindow::QuickCalibrationWindow(AlertPanel& alerts, CalibrationEngine& engine, ShowStore& store,
                                               dispatch::Queue& main, dispatch::Queue& calibrationQueue,
                                               QWidget* parent)
    : QWidget(parent, Qt::Window) {
    // The controller gets a reference to a window whose widgets don't exist yet, so it must not
    // call the view methods before viewDidLoad.
    controller_ = std::make_shared<QuickCalibrationViewController>(QuickCalibrationViewController::Services{
        .view = *this,
        .alerts = alerts,
        .engine = engine,
        .store = store,
        .main = main,
        .calibrationQueue = calibrationQueue});
    setWindowTitle("Quick Calibration");
    // Only a pointer is passed here, so the name has to end in a null character.
    setObjectName(QString::fromUtf8(QuickCalibrationViewController::kWindowAutosaveName.data()));
    keepFrame(*this, std::string(QuickCalibrationViewController::kWindowAutosaveName));

    conversionsModel_ = new CalibrationTableModel(
        {"", "Label", "Dimensions", "Required", "Captured"},
        {.rowCount = [this] { return static_cast<int>(controller_->conversionRowCount()); },
         .data = [this](int row, int column, int role) -> QVariant {
             // The view may ask for a row the controller has nothing for; the cell is then left
             // empty.
             const auto shown = controller_->conversionRow(static_cast<std::size_t>(row));
             if (!shown) return {};
             if (column == 0) {
                 if (role == Qt::DecorationRole) return assetColor(shown->good ? greenColor() : redColor());
                 return {};
             }
             if (role != Qt::DisplayRole) return {};
             // Column 0 is the colour mark and returned above, so the text cells start one later:
             // column 3, "Required", reads cells[2].
             const std::string* cells[] = {&shown->label, &shown->dimensions, &shown->requiredPoints,
                                           &shown->capturedPoints};
             return text(*cells[column - 1]);
         },
         .editable = {},
         .commit = {}},
        this);
    pointsModel_ = new CalibrationTableModel(
        {"X", "Y", "Z", "Output"},
        {.rowCount = [this] { return static_cast<int>(controller_->pointRowCount()); },
         .data = [this](int row, int column, int role) -> QVariant {
             // The edit role gets the same text as the display role, so an editor opens with what
             // the cell shows.
             if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
             const auto shown = controller_->pointRow(static_cast<std::size_t>(row));
             return shown ? text(shown->text[static_cast<std::size_t>(column)]) : QVariant();
         },
         .editable = [this](int row, int column) {
             const auto shown = controller_->pointRow(static_cast<std::size_t>(row));
             return shown && shown->editable[static_cast<std::size_t>(column)];
         },
         .commit = [this](int row, int column, const QString& entered) {
             // The model learns only whether the controller took the entry. The column number is
             // cast to PointColumn, so the header order and that enum must stay in step.
             return controller_
                 ->commitPointCell(static_cast<std::size_t>(row), static_cast<PointColumn>(column),
                                   entered.toStdString())
                 .has_value();
         }},
        this);

    conversionsTable_ = makeTable(conversionsModel_, this);
    conversionsTable_->setObjectName("conversionsTableView");
    conversionsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    conversionsTable_->setColumnWidth(0, 28);
    pointsTable_ = makeTable(pointsModel_, this);
    pointsTable_->setObjectName("pointsTableView");
    pointsTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A cleared selection is reported too, as nullopt. With single selection the first row is the
    // whole selection.
    connect(conversionsTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (restoring_) return;
        const auto rows = selectedRows(conversionsTable_);
        controller_->selectConversionRow(rows.empty() ? std::nullopt : std::optional<std::size_t>(rows.front()));
    });
    connect(pointsTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!restoring_) controller_->selectPointRows(selectedRows(pointsTable_));
    });
    auto* remove = new QAction("Delete", pointsTable_);
    remove->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // The shortcut works only while the focus is in the points table or a child of it; with a
    // window-wide one, Backspace in an extent entry could remove points.
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    pointsTable_->addAction(remove);
    connect(remove, &QAction::triggered, this, [this] { controller_->removeSelectedPoints(); });

    auto* tables = new QSplitter(Qt::Vertical, this);
    tables->addWidget(conversionsTable_);
    tables->addWidget(pointsTable_);

    auto* extents = new QGridLayout;
    extents_ = makeExtentEntries(*extents, this);
    for (std::size_t i = 0; i < extents_.size(); ++i) {
        QLineEdit* field = extents_[i];
        // Return and loss of focus both end an edit, so one entry can get here twice; commitExtent
        // lets only modified text through.
        connect(field, &QLineEdit::editingFinished, this, [this, i] { commitExtent(kExtentFields[i]); });
        // textEdited fires for typing but not for setText, so the red of a refused entry goes at
        // the operator's next keystroke.
        connect(field, &QLineEdit::textEdited, this, [field] { field->setStyleSheet({}); });
    }

    struct ButtonSpec {
        const char* name;
        const char* title;
        void (QuickCalibrationViewController::*action)();
    };
    // The order is shared with the `enabled` list in showButtons, since both index buttons_. A
    // button added or moved here must be added or moved there, and the array size and loop count
    // kept in step.
    const ButtonSpec specs[] = {
        {"captureAll", "Capture All", &QuickCalibrationViewController::captureAll},
        {"captureSelected", "Capture Selected", &QuickCalibrationViewController::captureSelected},
        {"recallFromAll", "Recall From All", &QuickCalibrationViewController::recallFromAll},
        {"recallFromSelected", "Recall From Selected", &QuickCalibrationViewController::recallFromSelected},
        {"updateAll", "Update All", &QuickCalibrationViewController::updateAll},
        {"updateSelected", "Update Selected", &QuickCalibrationViewController::updateSelected},
        {"clearAll", "Clear All", &QuickCalibrationViewController::clearAll},
        {"clearSelected", "Clear Selected", &QuickCalibrationViewController::clearSelected},
        {"capturePointsOutput", "Capture Output", &QuickCalibrationViewController::captureOutputForSelectedPoints},
    };
    auto* buttons = new QGridLayout;
    for (int i = 0; i < 9; ++i) {
        auto* button = new QPushButton(specs[i].title, this);
        button->setObjectName(specs[i].name);
        buttons_[static_cast<std::size_t>(i)] = button;
        // Two buttons to a row: the ninth, i = 8, stands alone in row 4, column 0.
        buttons->addWidget(button, i / 2, i % 2);
        // The member pointer is copied into the handler because `specs` ends with the constructor.
        connect(button, &QPushButton::clicked, this, [this, action = specs[i].action] { ((*controller_).*action)(); });
    }

    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel("Input extents", this));
    side->addLayout(extents);
    side->addSpacing(8);
    side->addLayout(buttons);
    // showProgress picks a bar by its ProgressBar value, so these names follow that enum's order.
    const char* barNames[] = {"captureProgressBar", "recallFromProgressBar", "updateProgressBar"};
    for (int i = 0; i < 3; ++i) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(barNames[i]);
        bar->setRange(0, 100);
        bar->hide();
        bars_[static_cast<std::size_t>(i)] = bar;
        side->addWidget(bar);
    }
    side->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tables, 1);
    layout->addLayout(side);
    resize(820, 520);

    controller_->viewDidLoad(Display::shared(), ConversionSelection::shared());
}

// Runs while the members still exist. The child widgets are deleted later, in QWidget's
// destructor, when controller_ and the flags that the handlers use are already gone.
QuickCalibrationWindow::~QuickCalibrationWindow() { quietBeforeTeardown(*this); }

// Commits an entry the operator has changed; one merely passed through with Tab is left alone.
void QuickCalibrationWindow::commitExtent(ExtentField field) {
    QLineEdit* edit = extents_[static_cast<std::size_t>(field)];
    // The alert takes the focus and would end the edit a second time.
    if (committing_ || !edit->isModified()) return;
    committing_ = true;
    // Accepted text loses its modified mark, so Return followed by a move to another field commits
    // once. Refused text keeps the mark and gets the focus back, so leaving the field tries it
    // again.
    if (controller_->commitExtent(field, edit->text().toStdString()))
        edit->setModified(false);
    else
        edit->setFocus();
    committing_ = false;
}

// The flag must be up before clearSelection: its signal would otherwise tell the controller that
// nothing is selected, just before the controller is asked which row to select.
void QuickCalibrationWindow::restoreConversionSelection() {
    restoring_ = true;
    conversionsTable_->clearSelection();
    if (const auto row = controller_->selectedConversionRow()) conversionsTable_->selectRow(static_cast<int>(*row));
    restoring_ = false;
}

// Each row is selected from its first to its last column, because selectedRows() leaves out partly
// selected rows. The rows go in with one call that also clears the old selection, so an empty list
// leaves nothing selected.
void QuickCalibrationWindow::restorePointSelection() {
    restoring_ = true;
    QItemSelection selection;
    for (std::size_t row : controller_->selectedPointRows())
        selection.select(pointsModel_->index(static_cast<int>(row), 0),
                         pointsModel_->index(static_cast<int>(row), pointsModel_->columnCount() - 1));
    pointsTable_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    restoring_ = false;
}

void QuickCalibrationWindow::reloadConversions() {
    conversionsModel_->reload();
    restoreConversionSelection();
}

// Unlike reloadConversions, this puts no selection back.
void QuickCalibrationWindow::reloadConversionRow(std::size_t row) { conversionsModel_->reloadRow(static_cast<int>(row)); }

void QuickCalibrationWindow::reloadPoints() {
    pointsModel_->reload();
    restorePointSelection();
}

// The row numbers aren't needed, as the whole table is read again. The controller must have
// dropped the points before calling this, or they would still be shown.
void QuickCalibrationWindow::removePointRows(const std::vector<std::size_t>&) { reloadPoints(); }

void QuickCalibrationWindow::showButtons(const QuickCalibrationButtons& b) {
    const bool enabled[] = {b.captureAll, b.captureSelected, b.recallFromAll, b.recallFromSelected, b.updateAll,
                            b.updateSelected, b.clearAll, b.clearSelected, b.capturePointsOutput};
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(enabled[i]);
}

// Overwrites uncommitted typing as well. The red style is cleared here because setText doesn't
// fire textEdited.
void QuickCalibrationWindow::showExtents(const std::array<std::string, 6>& texts) {
    for (std::size_t i = 0; i < extents_.size(); ++i) {
        extents_[i]->setText(text(texts[i]));
        extents_[i]->setModified(false);
        extents_[i]->setStyleSheet({});
    }
}

void QuickCalibrationWindow::showExtentInvalid(ExtentField field) {
    extents_[static_cast<std::size_t>(field)]->setStyleSheet("color: red;");
}

// The value is on the bar's 0 to 100 scale and loses its fraction: 42.9 shows as 42. It is set
// before the bar appears, so an old value doesn't flash up.
void QuickCalibrationWindow::showProgress(ProgressBar bar, bool hidden, double value) {
    QProgressBar* shown = bars_[static_cast<std::size_t>(bar)];
    shown->setValue(static_cast<int>(value));
    shown->setVisible(!hidden);
}

// Only sets the flag that closeEvent reads; the buttons are switched separately, through
// showButtons.
void QuickCalibrationWindow::setJobRunning(bool running) { jobRunning_ = running; }

// The controller's way to close the window. The flag is dropped first because QWidget::close sends
// a close event, which closeEvent would refuse during a job.
void QuickCalibrationWindow::close() {
    jobRunning_ = false;
    QWidget::close();
}

// The window is kept between openings, so viewDidAppear runs at each showing, whereas viewDidLoad
// ran once in the constructor.
void QuickCalibrationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->viewDidAppear();
}

// An ignored event leaves the window open. An accepted one just hides it, since this class doesn't
// ask Qt to delete it on closing.
void QuickCalibrationWindow::closeEvent(QCloseEvent* event) {
    // A running job still reports here.
    if (jobRunning_) event->ignore();
    else event->accept();
}

}  // namespace pelomar
