/*
 * Presents one window for two kinds of desk sync, as a view that holds almost no state of its own.
 * Input from the controls becomes calls on the model, and showState redraws the controls from one
 * state value. The dynamic type of the model, tested once in the constructor, decides between a
 * grid of capture buttons and a table of map points. Scrolling or resizing the conversions table
 * reports the rows in sight back to its item model. The destructor detaches the view and the
 * tables first, because the model is shared and may outlive the window.
 */
#include "ui/desk_sync/DeskSyncWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "shell/ports/NamedColors.h"
#include "ui/desk_sync/ArrayPointGrid.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/TableCellDelegate.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {
namespace {

QString toQString(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The 12 pixel circle sits one pixel in from each edge, so its smoothed rim is not clipped. The 14
// pixel size matches the fixed size of the consoleStatus label.
QPixmap statusLight(const QColor& color) {
    QPixmap light(14, 14);
    light.fill(Qt::transparent);
    QPainter painter(&light);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    return light;
}

}  // namespace

DeskSyncWindow::DeskSyncWindow(std::shared_ptr<DeskSyncWindowModel> model, QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(std::move(model)),
      consoleStatus_(new QLabel(this)),
      captureSets_(new QComboBox(this)),
      consoleRefresh_(new QPushButton("Refresh Targets", this)),
      consoleAutoCapture_(new QCheckBox("Auto Capture", this)),
      sneakTime_(new QLineEdit(this)),
      captureAll_(new QPushButton("Capture All", this)),
      reset_(new QPushButton("Reset", this)),
      progressLabel_(new QLabel(this)),
      progressBar_(new QProgressBar(this)),
      conversions_(new QTableView(this)) {
    // The parameter was moved into model_ in the initialiser list and is empty here, so the test
    // has to read the member.
    const bool array = dynamic_cast<DeskSyncArrayModel*>(model_.get()) != nullptr;
    setObjectName(array ? "DeskSyncWindow" : "DeskSyncMapWindow");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    consoleStatus_->setObjectName("consoleStatus");
    consoleStatus_->setFixedSize(14, 14);
    captureSets_->setObjectName("captureSets");
    captureSets_->setMinimumWidth(180);
    consoleRefresh_->setObjectName("consoleRefresh");
    consoleAutoCapture_->setObjectName("consoleAutoCapture");
    sneakTime_->setObjectName("sneakTime");
    sneakTime_->setFixedWidth(70);
    captureAll_->setObjectName("consoleCaptureAll");
    reset_->setObjectName("resetSyncStatus");
    progressLabel_->setObjectName("progressLabel");
    progressBar_->setObjectName("progressBar");
    progressBar_->setRange(0, 100);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(consoleStatus_);
    top->addWidget(new QLabel("Capture Set", this));
    top->addWidget(captureSets_, 1);
    top->addWidget(consoleRefresh_);
    top->addWidget(consoleAutoCapture_);
    top->addWidget(new QLabel("Sneak (s)", this));
    top->addWidget(sneakTime_);
    layout->addLayout(top);

    if (array) {
        auto* blocks = arrayPointGrid(
            this, [this](std::size_t point, const QString& x, const QString& z, const QString& y, QWidget* block) {
                // The block is the button's parent and deletes it; grid_ only keeps a pointer, so
                // that showState can update the button by point number.
                auto* button = new QPushButton("Capture", block);
                button->setToolTip(QString("X %1, Z %2, Y %3").arg(x, z, y));
                grid_[point] = button;
                connect(button, &QPushButton::clicked, this,
                        [this, point] { model_->syncPoint(static_cast<int>(point)); });
                return button;
            });
        layout->addLayout(blocks);
    } else {
        // Whatever is not the array model is taken to be the map model. A third kind of model
        // would make this cast undefined behaviour, so it would need its own branch.
        auto& map = static_cast<DeskSyncMapModel&>(*model_);
        mapPoints_ = new ControlTableView(this);
        mapPoints_->setObjectName("mapPointsTableView");
        mapPoints_->setModel(&map.mapPointsModel());
        mapPoints_->setSelectionMode(QAbstractItemView::NoSelection);
        mapPoints_->verticalHeader()->hide();
        mapPoints_->horizontalHeader()->setStretchLastSection(true);
        // The row number doubles as the point number: a press in row 3 calls syncPoint(3).
        mapPoints_->setButtonPressed([this](const QModelIndex& index) { model_->syncPoint(index.row()); });
        layout->addWidget(mapPoints_, 1);
    }

    auto* actions = new QHBoxLayout;
    actions->addWidget(captureAll_);
    actions->addWidget(reset_);
    actions->addWidget(progressLabel_, 1);
    actions->addWidget(progressBar_);
    actions->addStretch(0);
    captureAll_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    reset_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addLayout(actions);

    conversions_->setObjectName(array ? "tableView" : "conversionsTableView");
    // A view does not own its delegate; passing the table as parent is what gets it deleted.
    conversions_->setItemDelegate(new TableCellDelegate(conversions_));
    conversions_->setModel(&model_->conversionsModel());
    conversions_->setSelectionMode(QAbstractItemView::NoSelection);
    conversions_->verticalHeader()->hide();
    conversions_->horizontalHeader()->setStretchLastSection(true);
    // A resize can change which rows fit without moving the scroll bar, so the viewport is watched
    // as well as the bar's value.
    conversions_->viewport()->installEventFilter(this);
    connect(conversions_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateVisibleRows(); });
    layout->addWidget(conversions_, 1);
    resize(array ? 820 : 720, 560);

    // showState also changes the index while it refills the list, and filling_ keeps that from
    // reaching the model as a choice. The index is -1 when nothing is selected, which the cast
    // would turn into a huge set number.
    connect(captureSets_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_ && index >= 0) model_->selectSet(static_cast<std::size_t>(index));
    });
    connect(consoleRefresh_, &QPushButton::clicked, this, [this] { model_->refreshTargetChannels(); });
    // The clicked signal comes only from the user's action, unlike toggled, so setChecked in
    // showState does not call back into the model.
    connect(consoleAutoCapture_, &QCheckBox::clicked, this, [this](bool on) { model_->changeAutoCapture(on); });
    connect(sneakTime_, &QLineEdit::editingFinished, this, [this] {
        model_->commitSneakTime(sneakTime_->text().toStdString());
        // The field may keep the focus, which keeps other redraws off it: the time stored shows
        // here, whatever was typed.
        sneakTime_->setText(toQString(model_->state().sneakTime));
    });
    connect(captureAll_, &QPushButton::clicked, this, [this] { model_->beginAutoCapture(); });
    connect(reset_, &QPushButton::clicked, this, [this] { model_->resetSyncStatus(); });

    keepFrame(*this,
              std::string(array ? DeskSyncArrayModel::kWindowAutosaveName : DeskSyncMapModel::kWindowAutosaveName));
}

// Once the view is cleared, the model has no pointer to a window that is going away. The tables
// are child widgets, deleted by the QWidget base destructor after model_ has been released, so
// they must let go of its item models here.
DeskSyncWindow::~DeskSyncWindow() {
    quietBeforeTeardown(*this);
    model_->setView(nullptr);
    conversions_->setModel(nullptr);
    if (mapPoints_) mapPoints_->setModel(nullptr);
}

void DeskSyncWindow::showState(const DeskSyncState& state) {
    setWindowTitle(toQString(state.title));
    // Covers clear, addItems and setCurrentIndex below, each of which can emit
    // currentIndexChanged.
    filling_ = true;
    QStringList titles;
    for (const std::string& title : state.setTitles) titles << toQString(title);
    QStringList shown;
    for (int i = 0; i < captureSets_->count(); ++i) shown << captureSets_->itemText(i);
    // Titles are compared first so that a redraw with the same sets, such as one that only moves
    // the progress, does not empty and rebuild the list.
    if (shown != titles) {
        captureSets_->clear();
        captureSets_->addItems(titles);
    }
    captureSets_->setCurrentIndex(static_cast<int>(state.selectedSet));
    filling_ = false;
    captureSets_->setEnabled(state.setsEnabled);
    consoleRefresh_->setEnabled(state.setsEnabled);
    consoleAutoCapture_->setEnabled(state.setsEnabled);
    consoleAutoCapture_->setChecked(state.autoCapture);
    // Text being typed is not overwritten while the field has the focus. An empty field is filled
    // even then.
    if (!sneakTime_->hasFocus() || sneakTime_->text().isEmpty()) sneakTime_->setText(toQString(state.sneakTime));
    captureAll_->setText(toQString(state.captureAllTitle));
    captureAll_->setEnabled(state.captureAllEnabled);
    // With no tint the light takes the palette's placeholder colour. A named tint is resolved to
    // its light or dark value at each redraw.
    consoleStatus_->setPixmap(statusLight(state.consoleTint.empty() ? palette().color(QPalette::PlaceholderText)
                                                                    : assetColor(namedColor(state.consoleTint))));
    progressLabel_->setVisible(state.progressVisible);
    progressBar_->setVisible(state.progressVisible);
    progressLabel_->setText(toQString(state.progressText));
    // The bar runs from 0 to 100, so progress is taken as a percentage; QProgressBar ignores a
    // value outside its range.
    progressBar_->setValue(static_cast<int>(state.progress));
    // In the map window no grid entry was ever set, so each one is skipped.
    for (std::size_t point = 0; point < grid_.size(); ++point) {
        if (!grid_[point]) continue;
        grid_[point]->setEnabled(state.grid[point].enabled);
        grid_[point]->setText(state.grid[point].captured ? "Captured" : "Capture");
    }
    // The close button goes while a run is under way; closeEvent refuses meanwhile too,
    // since the button is only a hint to the window manager.
    const bool closable = windowFlags().testFlag(Qt::WindowCloseButtonHint);
    // Changing a window flag hides a visible window, so the visibility is read beforehand and the
    // window shown again. Doing this only when the flag differs keeps ordinary redraws from hiding
    // it.
    if (closable != state.closable) {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowCloseButtonHint, state.closable);
        if (visible) show();
    }
}

// Closes even during a run: closing_ makes closeEvent skip its check, and close() delivers that
// event before it returns, so the flag can be dropped at once. closedForOpenedShow_ stays set,
// which makes DeskSyncWindows build a new window at the next opening.
void DeskSyncWindow::closeWindow() {
    closedForOpenedShow_ = true;
    closing_ = true;
    close();
    closing_ = false;
}

// Ignoring the event leaves the window open. The state is asked at the moment of closing, not
// remembered from the last redraw.
void DeskSyncWindow::closeEvent(QCloseEvent* event) {
    if (!closing_ && !model_->state().closable) return event->ignore();
    QWidget::closeEvent(event);
}

// The resize is only observed; the base class result is returned, so the viewport still handles
// the event.
bool DeskSyncWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == conversions_->viewport() && event->type() == QEvent::Resize) updateVisibleRows();
    return QWidget::eventFilter(watched, event);
}

// rowAt gives -1 where there is no row. With rows 30 pixels high, a viewport of 300 and the table
// at the top, the range is 0 to 9, from rowAt(0) and rowAt(299). With only five rows the second
// call gives -1, and the largest size_t is passed, leaving the range without an upper end. An
// empty table gives 0 and that same open end.
void DeskSyncWindow::updateVisibleRows() {
    const int first = conversions_->rowAt(0);
    const int last = conversions_->rowAt(conversions_->viewport()->height() - 1);
    model_->conversionsModel().setVisibleRows(first < 0 ? 0 : static_cast<std::size_t>(first),
                                              last < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(last));
}

}  // namespace pelomar
