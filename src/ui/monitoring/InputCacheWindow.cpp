/*
 * Puts a cache table and two check boxes beside a scrolling grid of cards, and passes what the
 * user does there to a shared controller. The controller answers through the view calls at the
 * end, which touch only the widgets. The constructor builds all widgets before it registers the
 * window as the view, and the destructor takes the registrations back.
 */
#include "ui/monitoring/InputCacheWindow.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

namespace pelomar {

// The base gets a copy of the pointer before the member takes the original by move; bases are
// initialised first, so the order is sound.
InputCacheWindow::InputCacheWindow(std::shared_ptr<InputCacheViewController> controller, Display& display,
                                   QWidget* parent)
    : MonitoringWindow(controller, parent), controller_(std::move(controller)) {
    caches_ = new MonitoringTable({"Input System"}, [this](auto row) { controller_->cacheSelectionChanged(row); });
    showSystemInfo_ = new QCheckBox("Show System Info");
    showInputInfo_ = new QCheckBox("Show Input Info");
    getNames_ = new QPushButton("Get Names");
    getNames_->setToolTip("Ask the OTP producers for the names of their points");

    scroll_ = new GridTextViewScrollView;
    cards_ = new GridTextView;
    scroll_->setWidget(cards_);
    scroll_->setScrollable(true);
    cards_->controller().setStyle(GridTextViewController::Style::positionRotation);
    cards_->controller().setDelegate(controller_.get());

    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(caches_, 1);
    sideLayout->addWidget(showSystemInfo_);
    sideLayout->addWidget(showInputInfo_);
    sideLayout->addWidget(getNames_);
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(side);
    split->addWidget(scroll_);
    split->setStretchFactor(1, 1);
    split->setSizes({170, 680});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(split);
    resize(880, 520);

    // Registered only now because viewDidLoad may call back into the view, which uses the table,
    // cards and button.
    controller_->setCacheView(this);
    controller_->viewDidLoad(display);
    showSystemInfo_->setChecked(controller_->showSystemInfo());
    showInputInfo_->setChecked(controller_->showInputInfo());
    const auto toggled = [this] {
        controller_->changeDisplayedOptions(showSystemInfo_->isChecked(), showInputInfo_->isChecked());
    };
    // setChecked does not emit clicked, so the initial states set above are not sent back to the
    // controller as changes.
    connect(showSystemInfo_, &QCheckBox::clicked, this, toggled);
    connect(showInputInfo_, &QCheckBox::clicked, this, toggled);
    connect(getNames_, &QPushButton::clicked, this, [this] { controller_->getNames(); });
}

InputCacheWindow::~InputCacheWindow() {
    // The cards are a child widget, deleted after this body and after controller_ is released, so
    // their raw delegate pointer must go first.
    cards_->controller().setDelegate(nullptr);
    controller_->setCacheView(nullptr);
}

// The selection is not kept: if a row was selected, the reload reports an empty selection to the
// controller.
void InputCacheWindow::viewWillAppear() { caches_->reload(controller_->cacheRows(), false); }

void InputCacheWindow::viewDidAppear() { controller_->viewDidAppear(); }

// The cards follow the window's width.
void InputCacheWindow::resizeEvent(QResizeEvent* event) {
    MonitoringWindow::resizeEvent(event);
    cards_->controller().setNeedsResize(true);
    cards_->update();
}

void InputCacheWindow::redrawCards(bool emptySelection) {
    if (emptySelection) cards_->controller().emptySelection();
    cards_->update();
}

void InputCacheWindow::selectCacheRow(std::size_t row) { caches_->selectRow(row); }

void InputCacheWindow::setGetNamesEnabled(bool enabled) { getNames_->setEnabled(enabled); }

}  // namespace pelomar
