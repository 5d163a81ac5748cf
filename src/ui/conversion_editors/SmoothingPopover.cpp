/*
 * Lets the operator step through the smoothing presets with a slider in a popup. A slider move
 * goes to changeSmoothing, and the controller sets the label and slider through the SmoothingView
 * overrides. The widgets are made before the controller, so it can use them from the start.
 */
#include "ui/conversion_editors/SmoothingPopover.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/ports/SmoothingPresets.h"
#include "ui/kit/CloseOnEscape.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

SmoothingPopover::SmoothingPopover(std::shared_ptr<Conversion> conversion, SmoothingViewController::Services services,
                                   QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName("SmoothingViewController");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    label_ = new QLabel(this);
    label_->setObjectName("label");
    label_->setAlignment(Qt::AlignCenter);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("slider");
    // One position per preset: five presets give the range 0 to 4.
    slider_->setRange(0, static_cast<int>(smoothingPresets().size()) - 1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(1);
    slider_->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(slider_);

    controller_ = std::make_unique<SmoothingViewController>(*this, std::move(conversion), std::move(services));
    connect(slider_, &QSlider::valueChanged, this, [this](int position) { controller_->changeSmoothing(position); });
    controller_->viewDidLoad();
    closeOnEscape(*this);
}

SmoothingPopover::~SmoothingPopover() = default;

void SmoothingPopover::present(QPoint anchor) {
    // The size has to be settled before the popup is placed.
    adjustSize();
    placePopup(*this, anchor, anchor);
    show();
}

void SmoothingPopover::showSliderPosition(int position) {
    // Placing the slider is not the operator moving it.
    const QSignalBlocker blocker(slider_);
    slider_->setValue(position);
}

void SmoothingPopover::showLabel(const std::string& text) { label_->setText(QString::fromStdString(text)); }

void SmoothingPopover::closeEditor() {
    // The zero timer lets the controller call that asked for closing return first. close() then
    // runs from the event loop, or not at all if the popover is gone by then.
    QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace pelomar
