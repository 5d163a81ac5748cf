/*
 * Lays out three tables and a levels grid in nested splitters and fills them from the controller.
 * Row choices in the cache and universe tables go to the controller, which answers through the
 * view interface by asking for a reload, a redraw or a selected row. The controller and the grid
 * hold plain pointers back, so these are set once the widgets exist and cleared in the destructor.
 * The tables are first filled when the window is about to appear, without keeping a selection.
 */
#include "ui/monitoring/OutputCacheWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "ui/kit/OutlineCellDelegate.h"

namespace pelomar {

namespace {

// Neither the box nor the label gets a parent here: the layout adopts what is added to it, and the
// splitter adopts the box. The stretch of 1 gives spare height to the content, leaving the title
// at its natural height.
QWidget* titled(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(title);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label);
    layout->addWidget(content, 1);
    return box;
}

}  // namespace

// The base is initialized first and gets a copy of the pointer; only then is the parameter moved
// into controller_. Moving it in the base call would leave the member empty.
OutputCacheWindow::OutputCacheWindow(std::shared_ptr<OutputCacheViewController> controller, Display& display,
                                     QWidget* parent)
    : MonitoringWindow(controller, parent), controller_(std::move(controller)) {
    caches_ = new MonitoringTable({"Output System"}, [this](auto row) { controller_->cacheSelectionChanged(row); });
    outputs_ = new MonitoringTable({"Label", "Output", "Type"}, [](auto) {});
    universes_ = new MonitoringTable({"Universe"}, [this](auto row) { controller_->universeSelectionChanged(row); });
    // A view does not take ownership of its item delegates, so the table is made the delegate's
    // parent to have it deleted.
    outputs_->setItemDelegateForColumn(2, new OutlineCellDelegate(outputs_));
    outputs_->horizontalHeader()->setStretchLastSection(false);
    outputs_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    outputs_->setColumnWidth(0, 160);
    outputs_->setColumnWidth(2, 44);
    caches_->setMinimumWidth(110);
    universes_->setMinimumWidth(90);

    scroll_ = new GridTextViewScrollView;
    addresses_ = new GridTextView;
    scroll_->setWidget(addresses_);
    addresses_->controller().setStyle(GridTextViewController::Style::basicTextGrid);
    addresses_->controller().setDelegate(controller_.get());

    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(titled("Output Caches", caches_));
    top->addWidget(titled("Messages", outputs_));
    // Index 1 is the right-hand pane: it takes the width gained when the window grows, while the
    // narrow list keeps its own.
    top->setStretchFactor(1, 1);
    top->setSizes({140, 860});
    auto* bottom = new QSplitter(Qt::Horizontal);
    bottom->addWidget(titled("sACN Universes", universes_));
    bottom->addWidget(titled("Levels", scroll_));
    bottom->setStretchFactor(1, 1);
    bottom->setSizes({140, 1010});
    auto* both = new QSplitter(Qt::Vertical);
    both->addWidget(top);
    both->addWidget(bottom);
    both->setSizes({300, 290});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(both);
    resize(1180, 640);

    // The view is set before viewDidLoad so that the controller can already call back, and both
    // come last because such a call uses the tables and the grid.
    controller_->setCacheView(this);
    controller_->viewDidLoad(display);
}

// The controller is shared and may outlive the window. The grid is still alive here, as child
// widgets are deleted later by the QWidget base.
OutputCacheWindow::~OutputCacheWindow() {
    addresses_->controller().setDelegate(nullptr);
    controller_->setCacheView(nullptr);
}

void OutputCacheWindow::viewWillAppear() {
    caches_->reload(controller_->cacheRows(), false);
    outputs_->reload(controller_->messageRows(), false);
    universes_->reload(controller_->universeRows(), false);
}

void OutputCacheWindow::viewDidAppear() { controller_->viewDidAppear(); }

// The grid follows the window's width, so its 32 columns always fill the levels pane.
void OutputCacheWindow::resizeEvent(QResizeEvent* event) {
    MonitoringWindow::resizeEvent(event);
    addresses_->controller().setNeedsResize(true);
    addresses_->update();
}

void OutputCacheWindow::reloadOutputs(bool keepSelection) { outputs_->reload(controller_->messageRows(), keepSelection); }

// Unlike the filling before the window appears, this keeps the selected universe, so an update
// does not take it from the operator.
void OutputCacheWindow::reloadUniverses() { universes_->reload(controller_->universeRows(), true); }

void OutputCacheWindow::redrawAddresses() { addresses_->update(); }

void OutputCacheWindow::selectCacheRow(std::size_t row) { caches_->selectRow(row); }

}  // namespace pelomar
