/*
 * Builds the window's widgets, forwards clicks to a shared controller and displays what that
 * controller reports through the view methods. The constructor creates the widgets, then registers
 * the window and the grid with the controller, and only then calls viewDidLoad, so a call back
 * from there finds them all in place. The destructor undoes these registrations because the
 * controller may live on. A status update can also change the window's controls and lock its size.
 */
#include "ui/monitoring/CoordinateCacheWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "shell/ports/NamedColors.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/ZoneColorPicker.h"

namespace pelomar {

namespace {

// A round swatch of the colour: the status icon and the zone colour button.
QPixmap swatch(const QColor& color, int size = 12) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it is cleared before the circle is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The half-pixel inset keeps the smoothed rim inside the image: at size 12 the circle runs
    // from 0.5 to 11.5.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    return pixmap;
}

const NamedColor& zoneColorAt(std::int64_t index) {
    // Entry 0 is also the fallback, so the list must not be empty. The returned reference is to
    // the colour pointed to, not to this local list.
    const auto colors = zoneColors();
    // The popover offers only indexes within the list; any other shows as no colour.
    if (index < 0 || static_cast<std::size_t>(index) >= colors.size()) return *colors[0];
    return *colors[static_cast<std::size_t>(index)];
}

}  // namespace

// The base class is initialised first and is given the pointer before the move into controller_
// empties the parameter.
CoordinateCacheWindow::CoordinateCacheWindow(std::shared_ptr<CoordinateCacheViewController> controller,
                                             Display& display, ConversionSelection& selection, QWidget* parent)
    : MonitoringWindow(controller, parent), controller_(std::move(controller)) {
    // Created without a parent: the layouts below hand their widgets to this window or to the
    // capture panel, which then delete them.
    captureToggle_ = new QToolButton;
    captureToggle_->setArrowType(Qt::RightArrow);
    captureToggle_->setText("Capture");
    captureToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    captureToggle_->setAutoRaise(true);

    capturePanel_ = new QFrame;
    capturePanel_->setFrameShape(QFrame::StyledPanel);
    auto* captureLayout = new QGridLayout(capturePanel_);
    const char* titles[] = {"Min X", "Max X", "Min Y", "Max Y", "Min Z", "Max Z"};
    for (std::size_t i = 0; i < capture_.size(); ++i) {
        capture_[i] = new QPushButton(titles[i]);
        capture_[i]->setToolTip(QString("Capture the coordinate's position as input ") + titles[i]);
        // Each axis gets a column with the minimum above the maximum: index 3, "Max Y", lands in
        // row 1, column 1.
        captureLayout->addWidget(capture_[i], static_cast<int>(i % 2), static_cast<int>(i / 2));
        // The index is cast straight to the enum, so the titles must keep the order of
        // CaptureControl.
        const auto control = static_cast<CaptureControl>(i);
        connect(capture_[i], &QPushButton::clicked, this, [this, control] { controller_->capturePosition(control); });
    }
    selectedConversions_ = new QCheckBox;
    captureLayout->addWidget(selectedConversions_, 2, 0, 1, 3);
    statusView_ = new QLabel;
    statusLabel_ = new QLabel;
    auto* status = new QHBoxLayout;
    status->addWidget(statusView_);
    status->addWidget(statusLabel_, 1);
    captureLayout->addLayout(status, 3, 0, 1, 3);
    progressLabel_ = new QLabel("Capturing positions…");
    progressBar_ = new QProgressBar;
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    captureLayout->addWidget(progressLabel_, 4, 0);
    captureLayout->addWidget(progressBar_, 4, 1, 1, 2);

    zoneLabel_ = new QLineEdit;
    zoneLabel_->setPlaceholderText("Zone label");
    zoneColor_ = new QToolButton;
    zoneColor_->setToolTip("Colour of new zones");
    connect(zoneColor_, &QToolButton::clicked, this, [this] {
        // The picker's callback holds only a weak pointer, so a colour picked after the controller
        // is gone is ignored.
        ZoneColorPicker::present(this, zoneColor_->mapToGlobal(QPoint(0, zoneColor_->height())),
                                 [controller = std::weak_ptr(controller_)](std::int64_t index) {
                                     if (auto locked = controller.lock()) locked->zoneColorSelected(index);
                                 });
    });
    zoneSelectedCoordinates_ = new QCheckBox("Selected coordinates only");
    createZone_ = new QPushButton("Create Zone");
    auto* zones = new QHBoxLayout;
    zones->addWidget(new QLabel("New zone:"));
    zones->addWidget(zoneLabel_, 1);
    zones->addWidget(zoneColor_);
    zones->addWidget(zoneSelectedCoordinates_);
    zones->addWidget(createZone_);

    scroll_ = new GridTextViewScrollView;
    grid_ = new GridTextView;
    scroll_->setWidget(grid_);
    scroll_->setScrollable(true);

    // The stack: the capture panel first, as the chevron shows and hides it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(captureToggle_, 0, Qt::AlignLeft);
    layout->addWidget(capturePanel_);
    layout->addWidget(scroll_, 1);
    layout->addLayout(zones);
    resize(760, 560);

    progressLabel_->hide();
    progressBar_->hide();
    // An explicit hide makes isHidden() true from the start, which showHideCapture depends on.
    capturePanel_->hide();
    showZoneColor(0);
    controller_->setCacheView(this);
    controller_->setGrid(&grid_->controller());
    grid_->controller().setDelegate(controller_.get());
    controller_->viewDidLoad(display, selection);
    // Read after viewDidLoad. setChecked does not emit clicked, so this is not sent back to the
    // controller as a user's choice.
    selectedConversions_->setChecked(controller_->captureSelectedConversions());

    connect(captureToggle_, &QToolButton::clicked, this, [this] { showHideCapture(); });
    connect(selectedConversions_, &QCheckBox::clicked, this,
            [this](bool on) { controller_->selectionOption(on); });
    connect(createZone_, &QPushButton::clicked, this, [this] {
        controller_->createZone(zoneLabel_->text().toStdString(), zoneSelectedCoordinates_->isChecked());
    });
}

CoordinateCacheWindow::~CoordinateCacheWindow() {
    // The child widgets are deleted only after this body, in the base destructors, so the grid can
    // still be reached here.
    grid_->controller().setDelegate(nullptr);
    controller_->setGrid(nullptr);
    controller_->setCacheView(nullptr);
}

void CoordinateCacheWindow::showHideCapture() {
    // The new state is the opposite of the current one. isHidden() reads the panel's own flag, so
    // the toggle also works while the window is not on screen.
    const bool hidden = !capturePanel_->isHidden();
    capturePanel_->setHidden(hidden);
    captureToggle_->setArrowType(hidden ? Qt::DownArrow : Qt::UpArrow);
    grid_->update();
}

// The cards follow the window's size.
void CoordinateCacheWindow::resizeEvent(QResizeEvent* event) {
    MonitoringWindow::resizeEvent(event);
    // Marks the cards for resizing before a repaint is requested. update() only queues the paint,
    // so several resize events can share one.
    grid_->controller().setNeedsResize(true);
    grid_->update();
}

void CoordinateCacheWindow::redrawGrid() { grid_->update(); }

void CoordinateCacheWindow::showCaptureStatus(const CaptureStatusDisplay& status) {
    statusLabel_->setText(QString::fromUtf8(status.text.data(), static_cast<qsizetype>(status.text.size())));
    statusView_->setPixmap(swatch(assetColor(namedColor(status.tint))));
    // The visibility, the progress and the closable state are optional; one without a value leaves
    // the window as it is.
    if (status.progressVisible) {
        progressLabel_->setVisible(*status.progressVisible);
        progressBar_->setVisible(*status.progressVisible);
    }
    if (status.progress) showProgress(*status.progress);
    if (status.closable) {
        // While a capture runs the window has no close, minimise or resize control.
        const bool closable = *status.closable;
        // Remembered first, because setWindowFlags hides the window and the answer would then be
        // false.
        const bool visible = isVisible();
        // The customise hint turns off the default title bar controls, so that the close and the
        // minimise and maximise buttons can be switched one by one.
        Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        flags.setFlag(Qt::WindowCloseButtonHint, closable);
        flags.setFlag(Qt::WindowMinMaxButtonsHint, closable);
        // Applying flags hides and shows the window again, so unchanged flags are left alone.
        if (flags != windowFlags()) {
            setWindowFlags(flags);
            if (visible) show();  // new flags hide a top-level window
        }
        if (closable) {
            // Both limits must be lifted, as setFixedSize below sets the minimum as well as the
            // maximum.
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            setFixedSize(size());
        }
    }
}

// The fraction is cut off, so 42.9 shows as 42. The bar ignores values outside its range of 0 to
// 100.
void CoordinateCacheWindow::showProgress(double value) { progressBar_->setValue(static_cast<int>(value)); }

void CoordinateCacheWindow::showSelectedConversionsTitle(const std::string& title) {
    selectedConversions_->setText(QString::fromStdString(title));
}

void CoordinateCacheWindow::showZoneColor(std::int64_t index) {
    zoneColor_->setIcon(QIcon(swatch(assetColor(zoneColorAt(index)), 14)));
}

}  // namespace pelomar
