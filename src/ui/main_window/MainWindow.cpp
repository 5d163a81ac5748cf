/*
 * Builds the main window from stacked rows and passes messages between its widgets and the
 * controllers behind them. Commands leave through command() or the outline controller; answers
 * come back as text, flags and row identifiers, which become tints, redrawn cells and selections.
 * The Edit and Show trees are two views on one tree model, Show through a mapping model, so a Show
 * index is mapped before its node is looked up. The controllers arrive after construction, through
 * setController and setOutlineServices, so the click handlers test for them first.
 */
#include "ui/main_window/MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <QApplication>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "app/General/Log.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/Settings.h"
#include "shell/ports/NamedColors.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/kit/OutlineCellDelegate.h"
#include "ui/main_window/EditOutlineView.h"
#include "ui/main_window/IndicatorButton.h"
#include "ui/main_window/LoadingSheetDialog.h"
#include "ui/main_window/OutlineCommandActions.h"
#include "ui/main_window/OutlineCommandMenus.h"

namespace pelomar {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// Sets two roles because a label draws its text with WindowText and a button with ButtonText; the
// status row uses this for both kinds.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// No colour: the background is not drawn (clear).
void setFill(QWidget* widget, const std::optional<QColor>& color) {
    // Without a colour the old Window entry stays in the palette and is simply not painted, so a
    // status line with no background clears the fill of the one before.
    widget->setAutoFillBackground(color.has_value());
    if (!color) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, *color);
    widget->setPalette(palette);
}

// On screen the columns an operator edits first come first, so that they are in view on a
// window 1280 px wide; the rest follow, the notes last.
constexpr std::array kScreenOrder{
    OutlineColumn::typeState,    OutlineColumn::enabled,       OutlineColumn::label,         OutlineColumn::chanParam,
    OutlineColumn::outputSystem, OutlineColumn::outputAddress, OutlineColumn::bit16,         OutlineColumn::coordinate,
    OutlineColumn::dimensions,   OutlineColumn::dimensionGrid, OutlineColumn::monitor,       OutlineColumn::output,
    OutlineColumn::smoothing,    OutlineColumn::deskControl,   OutlineColumn::controlAddress, OutlineColumn::controlRange,
    OutlineColumn::exitTime,     OutlineColumn::sneakOnEnable, OutlineColumn::sneakOnDisable, OutlineColumn::coordinateOverride,
    OutlineColumn::activeCoordinate, OutlineColumn::logic,     OutlineColumn::native,        OutlineColumn::notes,
};
// The array takes its size from its entries, so once kOutlineColumnCount grows the build stops
// here until the new column has a place. Only the count is compared: each column has to be listed
// exactly once.
static_assert(kScreenOrder.size() == kOutlineColumnCount);

// Fills the places from left to right, moving each section from wherever it stands now. Places
// already filled lie to the left and are not disturbed: for place 3, chanParam moves in while
// typeState, enabled and label keep 0 to 2. Only the visual order changes. The logical number of a
// section stays its OutlineColumn value, which is how the rest of the window addresses a column,
// even after the operator drags it.
void arrangeColumns(QHeaderView& header, bool flat) {
    header.setStretchLastSection(true);
    header.setSectionResizeMode(QHeaderView::Interactive);
    header.setSectionsMovable(true);
    for (int visual = 0; visual < static_cast<int>(kScreenOrder.size()); ++visual)
        header.moveSection(header.visualIndex(static_cast<int>(kScreenOrder[static_cast<std::size_t>(visual)])), visual);
    // Wide enough for the title, never narrower than a short value.
    for (int section = 0; section < header.count(); ++section) header.resizeSection(section, std::max(header.sectionSizeHint(section), 64));
    // These widths come after the general pass, whose floor of 64 would otherwise widen the narrow
    // columns again.
    header.resizeSection(static_cast<int>(OutlineColumn::typeState), flat ? 36 : 56);
    header.resizeSection(static_cast<int>(OutlineColumn::enabled), 32);
    header.resizeSection(static_cast<int>(OutlineColumn::label), 160);
}

// A button that may be made as narrow as its text, where the style would keep a wider one:
// the window's rows then fit a narrow screen, and take their usual widths where there is room.
void letShrinkToText(QAbstractButton& button) {
    // Margin and frame count twice, once for each side: a text 40 px wide with a margin of 4 and a
    // frame of 2 gives 40 + 2 * 6 = 52. The minimum is measured from the text of this moment, so
    // whoever changes the text has to call this again.
    const int margin = button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
    const int frame = button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
    button.setMinimumWidth(button.fontMetrics().horizontalAdvance(button.text()) + 2 * (margin + frame));
}

QHBoxLayout* row(QWidget* owner) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(6, 2, 6, 2);
    return layout;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : PelomarWindow(parent) {
    setWindowTitle("Pelomar");
    auto* central = new QWidget;
    central->setObjectName("masterStackView");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Arranged view 0 is the tools pane and 4 the log console, as the commands address them.
    column->addWidget(makeToolsPane());
    column->addWidget(makeTopRow());
    // The conversion list and the log console share the height three to one, whatever it is:
    // a low window keeps the list's share.
    column->addWidget(makeOutlines(), 3);
    column->addWidget(makeIndicatorRow());
    column->addWidget(makeLogConsole(), 1);
    column->addWidget(makeStatusRow());
    setCentralWidget(central);
    resize(1280, 760);
    keepFrame(*this, "MainWindow");
}

// Called while the members and the child widgets are both still whole. After this body the
// window's own models are destroyed first, and only then does the base class delete the views that
// read them.
MainWindow::~MainWindow() { quietBeforeTeardown(*this); }

QWidget* MainWindow::makeToolsPane() {
    toolsPane_ = new QFrame;
    toolsPane_->setObjectName("toolsPane");
    auto* layout = new QVBoxLayout(toolsPane_);
    // Empty pages hold the tab numbers from the start, so setToolsPage can replace them in any
    // order and selectToolsTab can go to a tab that has no tool yet.
    toolsView_ = new QStackedWidget;
    toolsView_->setObjectName("toolsView");
    // Tabs 0 to 4: none, offset variables, addresses, input extents, output values; filled by
    // the tools themselves.
    for (int i = 0; i < 5; ++i) toolsView_->addWidget(new QWidget);
    layout->addWidget(toolsView_);
    toolsPane_->setMinimumHeight(120);
    return toolsPane_;
}

QWidget* MainWindow::makeTopRow() {
    auto* bar = new QWidget;
    auto* layout = row(bar);
    const char* modes[][2] = {{"editModeButton", "Edit"}, {"showModeButton", "Show"}, {"activeModeButton", "Active"}};
    for (const auto& mode : modes) {
        auto* button = new QPushButton(mode[1]);
        button->setObjectName(mode[0]);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The number of buttons made so far is the mode: 0 for Edit, 1 for Show, 2 for Active. The
        // rows of `modes` therefore have to stand in the order of Device::DisplayMode, and the
        // button is added to the list only after this line.
        const auto requested = static_cast<Device::DisplayMode>(modeButtons_.size());
        connect(button, &QPushButton::clicked, this, [this, requested] {
            // The button's own check follows the mode, not the click.
            if (outlineController_) {
                outlineController_->changeDisplayMode(requested,
                                                      QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
            }
            // Read back from the device, not taken from `requested`: Qt has already flipped the
            // button's check, and if the mode did not change this puts all the checks back.
            if (outlineServices_) showDisplayMode(outlineServices_->device.displayMode());
        });
        modeButtons_.push_back(button);
        layout->addWidget(button);
    }
    layout->addSpacing(12);

    addButtons_ = new QWidget;
    addButtons_->setObjectName("addButtonsStack");
    auto* adds = new QHBoxLayout(addButtons_);
    adds->setContentsMargins(0, 0, 0, 0);
    const char* kinds[][2] = {{"addConversionArrayButton", "+ Array"},
                              {"addConversionArrayIntensityButton", "+ Array Int"},
                              {"addConversionMapButton", "+ Map"},
                              {"addConversionMapIntensityButton", "+ Map Int"},
                              {"addConversionSourceTargetButton", "+ 3D"},
                              {"addConversionGroupButton", "+ Group"}};
    for (const auto& kind : kinds) {
        auto* button = new QPushButton(kind[1]);
        button->setObjectName(kind[0]);
        letShrinkToText(*button);
        adds->addWidget(button);
    }
    layout->addWidget(addButtons_);
    layout->addStretch();

    searchField_ = new QLineEdit;
    searchField_->setObjectName("searchField");
    searchField_->setPlaceholderText("Search");
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(140);
    layout->addWidget(searchField_);
    findVisible_ = new QCheckBox("Visible");
    findVisible_->setObjectName("findVisible");
    layout->addWidget(findVisible_);
    const char* finds[][2] = {{"findLastButton", "<"}, {"findNextButton", ">"}, {"findAllButton", "All"}};
    // Matched to the buttons by position, so both lists have to keep one order. The button named
    // findLastButton runs findPrevious.
    const std::array<void (OutlineController::*)(), 3> findCommands{
        &OutlineController::findPrevious, &OutlineController::findNext, &OutlineController::findAll};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* button = new QPushButton(finds[i][1]);
        button->setObjectName(finds[i][0]);
        button->setMaximumWidth(48);
        letShrinkToText(*button);
        // Disabled, like the Visible box below, until showFindResults enables them.
        button->setEnabled(false);
        connect(button, &QPushButton::clicked, this, [this, find = findCommands[i]] {
            if (outlineController_) (outlineController_.get()->*find)();
        });
        findButtons_.push_back(button);
        layout->addWidget(button);
    }
    findVisible_->setEnabled(false);
    // textChanged is sent for changes made by code as well as by typing, which is why clearSearch
    // blocks the field's signals. Each change of the text starts a search with the Visible box as
    // it is ticked at that moment.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (outlineController_) outlineController_->searchForText(text.toStdString(), findVisible_->isChecked());
    });
    findResultsCount_ = new QLabel;
    findResultsCount_->setObjectName("findResultsCount");
    layout->addWidget(findResultsCount_);

    columnsButton_ = new QToolButton;
    columnsButton_->setObjectName("columnsButton");
    columnsButton_->setText("Columns");
    connect(columnsButton_, &QToolButton::clicked, this, [this] {
        // popup returns at once, so the menu outlives this handler and deletes itself when it
        // closes. There is no menu before the outline services are set.
        if (QMenu* menu = makeColumnsMenu()) menu->popup(QCursor::pos());
    });
    layout->addWidget(columnsButton_);
    return bar;
}

QWidget* MainWindow::makeOutlines() {
    outlines_ = new QStackedWidget;
    outlines_->setObjectName("outlineStackView");
    // The order is edit 0, show 1, active 2, the same as in Outline and Device::DisplayMode.
    // showDisplayMode uses the number as the page of this stack and outlineView uses it as the
    // index of the view, so the two must not drift apart.
    const std::array<QAbstractItemModel*, 3> models{&treeModel_, &showModel_, &activeModel_};
    const char* names[] = {"editOutlineView", "showOutlineView", "activeOutlineView"};
    for (std::size_t i = 0; i < 3; ++i) {
        // The first two have to be OutlineViews, because expandGroups casts them to that type
        // without a test. The Active list has no groups and is a plain tree view.
        QTreeView* outline = i == 0 ? new EditOutlineView : i == 1 ? new OutlineView : new QTreeView;
        outline->setObjectName(names[i]);
        outline->setAlternatingRowColors(true);
        outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
        outline->setSelectionBehavior(QAbstractItemView::SelectRows);
        outline->setUniformRowHeights(true);
        // One delegate per view: a delegate's commit reaches every view it serves, and a view
        // handed another view's editor warns and drops the commit.
        cellDelegates_[i] = new OutlineCellDelegate(outline);
        cellDelegates_[i]->setPressHandler([this](const QModelIndex& index) { cellPressed(index); });
        cellDelegates_[i]->setButtonHandler([this](const QModelIndex& index) { cellButtonClicked(index); });
        outline->setItemDelegate(cellDelegates_[i]);
        outline->setModel(models[i]);
        // Text cells edit on a double-click, pop-ups open on a click; both through the window.
        outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
        useEditKeys(*outline);
        // Needs the model in place: the header has no sections to move or size until the model has
        // given it columns. The third view is the flat one.
        arrangeColumns(*outline->header(), i == 2);
        outlineViews_[i] = outline;
        outlines_->addWidget(outline);
        // Comes after setModel, which gives the view a new selection model. wireOutline connects
        // to that one, so a later setModel would leave the connection on the old object. It also
        // finds the view through outlineViews_, so that entry has to be filled first.
        wireOutline(static_cast<Outline>(i));
    }
    outlineViews_[2]->setRootIsDecorated(false);
    // Its share of the height only; the header and a few rows at the least.
    QSizePolicy shares = outlines_->sizePolicy();
    // Ignored drops the view's size hint, so the stretch factors of 3 and 1 in the constructor
    // divide the height alone. With 400 px left for both, the outlines take 300 and the log
    // console 100.
    shares.setVerticalPolicy(QSizePolicy::Ignored);
    outlines_->setSizePolicy(shares);
    outlines_->setMinimumHeight(96);
    // Only the Edit outline gives and takes drags (EditOutlineView).
    return outlines_;
}

QWidget* MainWindow::makeIndicatorRow() {
    auto* bar = new QWidget;
    auto* layout = row(bar);
    // Adds a caption and a holder to the row and returns the holder's inner layout. That layout is
    // kept as the strip: showIndicators empties and refills it, and the caption beside it is never
    // touched.
    auto strip = [&layout](const char* name, const char* caption) {
        auto* label = new QLabel(caption);
        layout->addWidget(label);
        auto* holder = new QWidget;
        holder->setObjectName(name);
        auto* buttons = new QHBoxLayout(holder);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(4);
        layout->addWidget(holder);
        return buttons;
    };
    inputStrip_ = strip("inputSystemIndicators", "Inputs");
    layout->addSpacing(24);
    outputStrip_ = strip("outputSystemIndicators", "Outputs");
    layout->addStretch();
    bar->setMinimumHeight(34);
    return bar;
}

QWidget* MainWindow::makeLogConsole() {
    log_ = new QPlainTextEdit;
    log_->setObjectName("logging");
    log_->setReadOnly(true);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The bar is hidden but still works: appendLog moves it to keep the newest line in view.
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An undo history would keep the text that removeLogPrefix cuts away, and memory would grow
    // with everything ever logged.
    log_->setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    log_->setFont(font);
    // Its share of the height only; three lines at the least.
    QSizePolicy shares = log_->sizePolicy();
    shares.setVerticalPolicy(QSizePolicy::Ignored);
    log_->setSizePolicy(shares);
    // With a line spacing of 15 and a frame of 1, this gives 45 + 2 + 8 = 55 px.
    log_->setMinimumHeight(3 * QFontMetrics(font).lineSpacing() + 2 * log_->frameWidth() + 8);
    return log_;
}

QWidget* MainWindow::makeStatusRow() {
    auto* bar = statusLine_ = new QWidget;
    bar->setObjectName("statusLine");
    auto* layout = row(bar);
    statusButton_ = new QPushButton("Start/Stop");
    statusButton_->setObjectName("statusButton");
    // Runs the same command as the first entry of the Network menu. The neutral title lasts until
    // setOutputRunning replaces it with what the next click will do.
    connect(statusButton_, &QPushButton::clicked, this,
            [this] { command([](MainWindowController& c) { c.toggleConversion(); }); });
    letShrinkToText(*statusButton_);
    layout->addWidget(statusButton_);

    consoleStatus_ = new QLabel(QString::fromUtf8("\u25CF"));  // the console link's lamp
    consoleStatus_->setObjectName("consoleStatus");
    consoleStatus_->setToolTip("Console link");
    layout->addWidget(consoleStatus_);

    status_ = new QLabel;
    status_->setObjectName("statusText");
    status_->setMargin(3);
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    layout->addWidget(status_);
    layout->addSpacing(12);

    // The texts of any length give up width first, cut with "…".
    showFileName_ = new ElidedLabel;
    showFileName_->setObjectName("showFileName");
    showFileDate_ = new ElidedLabel;
    showFileDate_->setObjectName("showFileDate");
    layout->addWidget(showFileName_);
    layout->addWidget(showFileDate_);
    layout->addStretch();

    summaryInfo_ = new ElidedLabel;
    summaryInfo_->setObjectName("summaryInfo");
    coordinateInfo_ = new ElidedLabel;
    coordinateInfo_->setObjectName("coordinateInfo");
    layout->addWidget(summaryInfo_);
    layout->addSpacing(12);
    layout->addWidget(coordinateInfo_);
    layout->addSpacing(12);

    // The desk sync windows, from a menu of their own.
    deskSyncButton_ = new QToolButton;
    deskSyncButton_->setObjectName("showDeskSync");
    deskSyncButton_->setText("Desk Sync");
    deskSyncButton_->setPopupMode(QToolButton::InstantPopup);
    auto* deskSync = new QMenu(deskSyncButton_);
    deskSync->setObjectName("deskSyncMenu");
    QAction* deskSyncArray = deskSync->addAction("Desk Sync Array");
    deskSyncArray->setObjectName("showDeskSyncArray");
    connect(deskSyncArray, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.showDeskSyncArray(); }); });
    QAction* deskSyncMap = deskSync->addAction("Desk Sync Map");
    deskSyncMap->setObjectName("showDeskSyncMap");
    connect(deskSyncMap, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.showDeskSyncMap(); }); });
    deskSyncButton_->setMenu(deskSync);
    layout->addWidget(deskSyncButton_);

    networkButton_ = new QToolButton;
    networkButton_->setObjectName("networkMenuButton");
    networkButton_->setText("Network");
    networkButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(networkButton_);
    menu->setObjectName("networkMenu");
    QAction* startStop = menu->addAction("Start Output");
    startStop->setObjectName("NetworkMenuStartStop");
    connect(startStop, &QAction::triggered, this, [this] { command([](MainWindowController& c) { c.toggleConversion(); }); });
    QAction* outputAtLaunch = menu->addAction("Start Output at Launch");
    outputAtLaunch->setObjectName("changeOutputAtLaunch");
    outputAtLaunch->setCheckable(true);
    QAction* console = menu->addAction("Connect to Console");
    console->setObjectName("connectDisconnectConsole");
    menu->addSeparator();
    QAction* enter = menu->addAction("Send Zone Enter Actions");
    enter->setObjectName("transmitActiveEnterZoneActions");
    QAction* state = menu->addAction("Send Zone State Actions");
    state->setObjectName("transmitActiveStateZoneActions");
    // The titles and the tick are fetched each time the menu is about to open, so nothing has to
    // push changes into it while it is closed. The controller is called directly and not through
    // command(), as its answer is needed here. With no controller the menu opens with the titles
    // it had.
    connect(menu, &QMenu::aboutToShow, this, [this, startStop, outputAtLaunch, console] {
        auto controller = controller_.lock();
        if (!controller) return;
        const NetworkMenuState menuState = controller->showNetworkMenu();
        startStop->setText(QString::fromStdString(menuState.startStopTitle));
        outputAtLaunch->setChecked(menuState.outputAtLaunch);
        console->setText(QString::fromStdString(menuState.consoleTitle));
    });
    // Qt has flipped the tick by the time this signal arrives, and the command carries no value.
    // The tick is set again from the controller's state when the menu next opens.
    connect(outputAtLaunch, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.changeOutputAtLaunch(); }); });
    connect(console, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.connectDisconnectConsole(); }); });
    // This entry and the next share one command and differ only in the flag: true for the enter
    // actions, false for the state actions.
    connect(enter, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.transmitActiveZoneActions(true); }); });
    connect(state, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.transmitActiveZoneActions(false); }); });
    networkButton_->setMenu(menu);
    layout->addWidget(networkButton_);

    logConsoleButton_ = new QPushButton("Logs");
    logConsoleButton_->setObjectName("logConsoleButton");
    logConsoleButton_->setFlat(true);
    connect(logConsoleButton_, &QPushButton::clicked, this,
            [this] { command([](MainWindowController& c) { c.showHideLogs(); }); });
    layout->addWidget(logConsoleButton_);
    return bar;
}

// Until this has been called, presentLoadingSheet shows nothing and returns an empty pointer.
void MainWindow::setSheetServices(SheetServices services) { sheetServices_.emplace(services); }

void MainWindow::setController(std::weak_ptr<MainWindowController> controller, Perform perform) {
    // Held weakly, so the window does not keep its controller alive; command() and the Network
    // menu lock it for each use.
    controller_ = std::move(controller);
    perform_ = std::move(perform);
}

// Runs one controller call for a widget's signal. The locked pointer keeps the controller alive
// until the call is over, and with no controller left the signal has no effect. If a perform
// function was given, the call is handed to it. `run` refers to local variables of this function,
// so perform_ has to run it before returning and must not keep it for later.
void MainWindow::command(const std::function<void(MainWindowController&)>& work) {
    auto controller = controller_.lock();
    if (!controller) return;
    auto run = [&] { work(*controller); };
    if (perform_) {
        perform_(run);
    } else {
        run();
    }
}

void MainWindow::showStatus(const StatusLine& line) {
    // Kept so that changeEvent can draw the same line again when the appearance changes. The line
    // carries names of colours, and these are resolved here each time. A line must bring a text
    // colour, while its background may be left out.
    shownStatus_ = line;
    status_->setText(text(line.text));
    setTextColor(status_, assetColor(*line.color));
    setFill(status_, line.background ? std::optional(assetColor(*line.background)) : std::nullopt);
}

void MainWindow::showShowFileInfo(const std::string& name, const std::string& date) {
    showFileName_->setText(text(name));
    showFileDate_->setText(text(date));
    setWindowTitle("Pelomar - " + text(name));
}

void MainWindow::setOutputRunning(bool running) {
    // Remembered for changeEvent. The colour tells the state, green for running and red for
    // stopped, but the title tells what a click does next, so a running output reads "Stop
    // Output".
    outputRunning_ = running;
    setTextColor(statusButton_, assetColor(running ? greenColor() : redColor()));
    statusButton_->setText(running ? "Stop Output" : "Start Output");
    // The two titles differ in width, so the minimum is measured again for the new one.
    letShrinkToText(*statusButton_);
}

void MainWindow::setConsoleConnected(bool connected) {
    consoleConnected_ = connected;
    // Without a link the lamp takes the palette's placeholder colour instead of a named one.
    // Either way the colour is fixed when it is set, so changeEvent calls this again with the
    // stored flag.
    setTextColor(consoleStatus_, connected ? assetColor(greenColor()) : palette().color(QPalette::PlaceholderText));
}

void MainWindow::showIndicators(IndicatorStrip strip, const std::vector<Indicator>& indicators) {
    QHBoxLayout* layout = strip == IndicatorStrip::input ? inputStrip_ : outputStrip_;
    // Rebuilt whole, never edited in place.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt only detaches the item, so the button and the layout item are deleted one by one.
        // The button goes at once, not later, so this must not run from inside a click of one of
        // these same buttons.
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        auto* button = new IndicatorButton;
        button->apply(indicators[i]);
        // The position in the list is what the controller receives, not the tag. updateIndicator
        // changes a button in its place, so the captured number stays right until the strip is
        // next rebuilt.
        connect(button, &QPushButton::clicked, this, [this, strip, i] {
            command([strip, i](MainWindowController& c) {
                if (strip == IndicatorStrip::input) {
                    c.showInputCachesAndSelect(i);
                } else {
                    c.showOutputCachesAndSelect(i);
                }
            });
        });
        layout->addWidget(button);
    }
}

void MainWindow::updateIndicator(IndicatorStrip strip, std::size_t index, const Indicator& indicator) {
    const std::vector<IndicatorButton*> buttons = indicatorButtons(strip);
    // An index beyond the strip as it was last built is ignored.
    if (index < buttons.size()) buttons[index]->apply(indicator);
}

// Read from the layout on each call, because showIndicators deletes the buttons and a stored list
// would be left with dangling pointers. The order is that of the list given to showIndicators,
// which is what lets updateIndicator use a plain index.
std::vector<IndicatorButton*> MainWindow::indicatorButtons(IndicatorStrip strip) const {
    QHBoxLayout* layout = strip == IndicatorStrip::input ? inputStrip_ : outputStrip_;
    std::vector<IndicatorButton*> buttons;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* button = dynamic_cast<IndicatorButton*>(layout->itemAt(i)->widget())) buttons.push_back(button);
    }
    return buttons;
}

void MainWindow::showSummaryInfo(const std::string& value) { summaryInfo_->setText(text(value)); }
void MainWindow::showCoordinateInfo(const std::string& value) { coordinateInfo_->setText(text(value)); }

// Counts selected rows that are conversions. A selected group adds nothing, neither for itself nor
// for its contents: two conversions and one group selected give 2.
std::int64_t MainWindow::selectedEditConversionCount() {
    std::int64_t count = 0;
    for (const Uuid& row : selectedRows(Outline::edit)) {
        const OutlineNode* node = treeModel_.tree().find(row);
        if (node && node->conversion) ++count;
    }
    return count;
}

void MainWindow::showDisplayMode(Device::DisplayMode mode) {
    // One number serves as the page of the outline stack and as the place of the mode button, so
    // both have to follow the order of Device::DisplayMode.
    const int index = static_cast<int>(mode);
    outlines_->setCurrentIndex(index);
    for (int i = 0; i < static_cast<int>(modeButtons_.size()); ++i) modeButtons_[static_cast<std::size_t>(i)]->setChecked(i == index);
    tintModeButtons();
    const bool edit = mode == Device::DisplayMode::edit;
    addButtons_->setVisible(edit);
    searchField_->setEnabled(edit);
    searchField_->setPlaceholderText(edit ? "Search by label or notes" : "Switch to edit mode to search");
    // Leaving Edit closes the tools pane; coming back does not open it again.
    if (!edit) toolsPane_->setVisible(false);
    outlineView(outlineOf(mode))->setFocus();
    // The kiosk presentation of the show modes: full screen, nothing else on the screen.
    setKioskPresentation(!edit && outlineServices_ && outlineServices_->device.kioskMode());
}

void MainWindow::setKioskPresentation(bool on) {
    // showDisplayMode runs after each click on a mode button, also when the mode stays the same.
    // Without this test showNormal would then shrink a maximised window to its normal size each
    // time.
    if (on == kioskPresentation_) return;
    kioskPresentation_ = on;
    if (on)
        showFullScreen();
    else
        showNormal();
}

void MainWindow::clearSearch() {
    // Emptying the field would send textChanged and start a search for the empty text. With the
    // signal blocked, the controller hears only the clearSearch below.
    const QSignalBlocker quiet(searchField_);
    searchField_->clear();
    if (outlineController_) outlineController_->clearSearch();
}

void MainWindow::displaySearchPane() {
    // The operator is already typing there: selecting the text now would let the next key wipe it.
    if (searchField_->hasFocus()) return;
    // As a shortcut does: the field's text is selected, so typing replaces the last search.
    searchField_->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::setToolsPaneVisible(bool visible) { toolsPane_->setVisible(visible); }

void MainWindow::selectToolsTab(ToolsTab tab) { toolsView_->setCurrentIndex(static_cast<int>(tab)); }

void MainWindow::setToolsPage(ToolsTab tab, QWidget* page, ToolModeSetter setMode) {
    const int index = static_cast<int>(tab);
    toolPages_[static_cast<std::size_t>(index)] = true;
    toolModes_[static_cast<std::size_t>(index)] = std::move(setMode);
    // Noted before the swap. Inserting a page shifts the number of the current one, and removing
    // the current one makes the stack choose another, so the tab in view has to be selected again
    // at the end.
    const bool current = toolsView_->currentIndex() == index;
    QWidget* old = toolsView_->widget(index);
    // The new page goes in at the old one's number and pushes it one place on; taking the old one
    // out brings the later tabs back to their numbers. Removing first would let the stack switch
    // to a neighbour before the new page exists. removeWidget does not delete, so the old page is
    // deleted here. The stack becomes the owner of `page`.
    toolsView_->insertWidget(index, page);
    toolsView_->removeWidget(old);
    delete old;
    if (current) toolsView_->setCurrentIndex(index);
}

bool MainWindow::holdsTool(ToolsTab tab) const { return toolPages_[static_cast<std::size_t>(tab)]; }

void MainWindow::setToolMode(const ToolTag& tag) {
    // A tab with no page yet, or whose page came with an empty function, ignores the tag.
    if (const ToolModeSetter& setMode = toolModes_[static_cast<std::size_t>(tag.tab)]) setMode(tag);
}

ToolsTab MainWindow::toolsTab() const { return static_cast<ToolsTab>(toolsView_->currentIndex()); }

void MainWindow::setLogConsoleVisible(bool visible) {
    log_->setVisible(visible);
    tintLogConsoleButton();
}

void MainWindow::tintModeButtons() {
    // Text and fill from one palette, so neither is left over from the other appearance.
    const QPalette colours = QApplication::palette();
    const QColor idle = assetColor(secondaryBackgroundColor());
    for (QPushButton* button : modeButtons_) {
        const bool on = button->isChecked();
        // A style sheet holds fixed colours and does not follow the palette, so it is written
        // again after each mode change and from changeEvent.
        button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border-radius: 4px; "
                                      "padding: 3px 10px; }")
                                  .arg((on ? colours.color(QPalette::Highlight) : idle).name(),
                                       colours.color(on ? QPalette::HighlightedText : QPalette::ButtonText).name()));
    }
}

void MainWindow::tintLogConsoleButton() {
    // isHidden rather than !isVisible: before the window itself is on screen isVisible is false
    // even for a console that will appear with it, and the button would show the wrong state.
    const bool visible = !log_->isHidden();
    const QPalette palette = QApplication::palette();
    const QColor fill = visible ? palette.color(QPalette::Highlight) : assetColor(secondaryBackgroundColor());
    const QColor tint = visible ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::ButtonText);
    logConsoleButton_->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border-radius: 4px; "
                                             "padding: 3px 10px; }")
                                         .arg(fill.name(), tint.name()));
}

void MainWindow::appendLog(const std::string& value) {
    // A cursor separate from the widget's own leaves the operator's selection and caret alone. It
    // edits the document, which the widget's read-only setting does not lock.
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text(value));
    // Inserting through a separate cursor does not scroll, so the view is moved to the end here,
    // even if the operator had scrolled back.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

// Cuts the oldest text from the front. The count is in steps of the cursor, not in bytes of the
// UTF-8 text given to appendLog: an "é" is two bytes there but one step here. A count larger than
// the text selects up to the end and so empties the console.
void MainWindow::removeLogPrefix(std::size_t characters) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::Start);
    // The cursor takes an int, so the count is capped before the cast; a plain cast could turn a
    // huge count negative.
    const int count = static_cast<int>(std::min<std::size_t>(characters, static_cast<std::size_t>(INT32_MAX)));
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
}

// Redraws cells without resetting the model, so selection and open groups stay. An empty column
// list stands for every column and an empty row list for every row; in that last case the viewport
// is repainted as a whole. The cell context is renewed first, because the cells are drawn from it.
void MainWindow::reloadCells(Outline outline, const ConversionList& rows, const std::vector<std::string>& columns) {
    refreshCellContext();
    // Hidden columns are never reloaded; a name of no column adds nothing.
    std::vector<OutlineColumn> shown;
    for (std::size_t i = 0; i < kOutlineColumnCount; ++i) {
        const auto column = static_cast<OutlineColumn>(i);
        const bool named = columns.empty() || std::find(columns.begin(), columns.end(),
                                                        std::string(columnIdentifier(column))) != columns.end();
        if (named && !outlineView(outline)->isColumnHidden(static_cast<int>(i))) shown.push_back(column);
    }
    if (shown.empty()) return;
    if (rows.empty()) {
        outlineView(outline)->viewport()->update();
        return;
    }
    // The flat list has no groups that could hide a row, so the conversions go to its model as
    // they are.
    if (outline == Outline::active) {
        activeModel_.cellsChanged(rows, shown);
        return;
    }
    // Rows inside collapsed groups have nothing on screen to redraw.
    const VisibleRows visible(treeModel_.tree(), expandedGroups(outline));
    // A conversion without a visible row in this outline is skipped. The change is then announced
    // by the model that both trees share.
    std::vector<const OutlineNode*> nodes;
    for (const std::shared_ptr<Conversion>& conversion : rows)
        if (const std::optional<std::size_t> row = visible.rowOf(conversion->identifier()))
            nodes.push_back(&visible.at(*row));
    treeModel_.cellsChanged(nodes, shown);
}

void MainWindow::reloadOutline(Outline outline) {
    if (!outlineServices_) return;
    refreshCellContext();
    Settings& show = outlineServices_->show();
    if (outline == Outline::active) {
        // Read in place: a copy of a large show's list costs more than the walk.
        const std::shared_ptr<const ConversionList> conversions = show.conversionsSnapshot();
        activeModel_.reload(conversions ? *conversions : ConversionList{});
        return;
    }
    // One model serves both trees: reset it once, then restore the groups left expanded.
    if (outline == Outline::show) return;
    // Only a request for Edit gets this far. Asking for Show rebuilds nothing, so a caller that
    // wants either tree rebuilt has to ask for Edit.
    treeModel_.reload(show.rootGroup(), show.conversionGroups(), show.conversions());
    // The groups to open are read from the show and not from the views, since a reset makes the
    // views forget which rows were open.
    std::vector<Uuid> expanded;
    for (const std::shared_ptr<ConversionGroup>& group : expansionOrder(show.rootGroup(), show.conversionGroups()))
        expanded.push_back(group->identifier);
    expandGroups(Outline::edit, expanded);
}

void MainWindow::setOutlineServices(OutlineServices services) {
    // Stored before anything else, because the callbacks set below and the controllers made from
    // them reach the services through this member.
    outlineServices_.emplace(std::move(services));
    // A column hidden since its editor opened takes no edit.
    treeModel_.setCommit([this](Outline outline, const OutlineNode& node, OutlineColumn column, const QVariant& value) {
        if (outlineView(outline)->isColumnHidden(static_cast<int>(column))) return false;
        // A commit function supplied with the services goes first and gets the one cell. Otherwise
        // cellEdits_ writes the value and is also given the rows that belong to the edit, from
        // selectionForEdit. Before it exists the edit is refused.
        if (outlineServices_->commit) return outlineServices_->commit(outline, node, column, value);
        if (!cellEdits_) return false;
        return cellEdits_->commit(outline, node, column, value, selectionForEdit(outline, node));
    });
    treeModel_.setDropped([this](const OutlineNode* target) {
        if (outlineController_) outlineController_->rowsDropped(target);
    });
    OutlineControllers made = makeOutlineControllers(
        *outlineServices_,
        OutlineWindow{
            .model = treeModel_,
            .views = *this,
            .reloadCells = [this](Outline outline, const ConversionList& rows,
                                  const std::vector<std::string>& columns) { reloadCells(outline, rows, columns); },
            .reloadGroupCells = [this](Outline outline, const ConversionGroupList& groups,
                                       const std::vector<std::string>& columns) {
                reloadGroupCells(outline, groups, columns);
            },
            .reloadOutline = [this](Outline outline) { reloadOutline(outline); },
            .updateSummary =
                [this](std::int64_t count, bool recount) {
                    // Goes through command(), so it runs under the same perform function as a
                    // click and has no effect once the controller is gone.
                    command([count, recount](MainWindowController& c) { c.updateSummaryInfo(count, recount); });
                },
            .refreshEditor =
                [this] {
                    // The editor is known only through a weak pointer, so after it has gone this
                    // refresh does nothing.
                    if (const std::shared_ptr<ConversionEditor> editor = openEditor_.lock()) editor->refreshFromModel();
                },
        });
    columns_ = std::move(made.columns);
    outlineController_ = std::move(made.controller);
    outlineCommands_ = std::move(made.commands);
    consolePatch_ = std::move(made.consolePatch);
    cellEdits_ = std::move(made.cellEdits);
    // Has to follow the move into columns_, without which applyColumns returns at once.
    applyColumns();
    if (outlineCommands_) {
        // Installed last, once outlineCommands_ holds the object that the actions and the context
        // menu are given by reference.
        installOutlineCommandActions(*this, *outlineView(Outline::edit), *outlineCommands_);
        installOutlineContextMenu(*this, *outlineCommands_, *outlineServices_->pasteboard, outlineServices_->show);
    }
}

void MainWindow::refreshCellContext() {
    if (!outlineServices_) return;
    // One context, built from the show and from whether conversion is running, serves both models,
    // so their cells agree. The active model gets a copy first; the move into the tree model has
    // to come second, as it leaves this variable empty.
    CellContext context = CellContext::of(outlineServices_->show(), outlineServices_->network.converting());
    activeModel_.setContext(context);
    treeModel_.setContext(std::move(context));
}

void MainWindow::wireOutline(Outline outline) {
    QTreeView* view = outlineView(outline);
    // Only the tree model can turn an index into a node. An index from the Show view belongs to
    // the mapping model and is translated back first; an Edit index is used as it is.
    auto node = [this, outline](const QModelIndex& index) -> const OutlineNode* {
        return treeModel_.node(outline == Outline::show ? showModel_.mapToSource(index) : index);
    };
    // Groups exist in the two trees only, so the Active list has no opening or closing to report.
    // The signals also come when code opens a group, so the controller learns of both.
    if (outline != Outline::active) {
        connect(view, &QTreeView::expanded, this, [this, outline, node](const QModelIndex& index) {
            if (const OutlineNode* item = node(index); item && outlineController_)
                outlineController_->groupExpansionChanged(outline, *item, true);
        });
        connect(view, &QTreeView::collapsed, this, [this, outline, node](const QModelIndex& index) {
            if (const OutlineNode* item = node(index); item && outlineController_)
                outlineController_->groupExpansionChanged(outline, *item, false);
        });
    }
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, outline] {
        if (outlineController_) outlineController_->selectionChanged(outline);
    });
    connect(view, &QTreeView::doubleClicked, this,
            [this, outline](const QModelIndex& index) { outlineDoubleClicked(outline, index); });
    connect(view, &QTreeView::clicked, this, [view](const QModelIndex& index) {
        if (static_cast<CellKind>(index.data(kCellKindRole).toInt()) == CellKind::popup &&
            (index.flags() & Qt::ItemIsEditable))
            view->edit(index);
    });
}

void MainWindow::cellPressed(const QModelIndex& index) {
    // Any press drops the one before it, so an edit cannot pick up the selection of an older press
    // on another row.
    pressed_.reset();
    Outline outline = Outline::active;
    QModelIndex source = index;
    if (index.model() == &treeModel_) {
        outline = Outline::edit;
    } else if (index.model() == &showModel_) {
        outline = Outline::show;
        source = showModel_.mapToSource(index);
    }
    // The Active list keeps no press: an edit there takes the rows selected at the time of the
    // commit. In the trees the pressed row is stored with the selection of this moment, because
    // the selection may have changed by the time the edit is committed.
    if (outline == Outline::active) return;
    if (const OutlineNode* node = treeModel_.node(source))
        pressed_ = Press{outline, node->identifier(), selectedRows(outline)};
}

void MainWindow::cellButtonClicked(const QModelIndex& index) {
    switch (static_cast<OutlineColumn>(index.column())) {
        case OutlineColumn::monitor: showMonitor(index); break;
        case OutlineColumn::dimensionGrid: showInputOutput(index); break;
        case OutlineColumn::smoothing: showSmoothing(index); break;
        default: break;
    }
}

void MainWindow::setEditorPresenters(InputOutputPresenter inputOutput, SmoothingPresenter smoothing) {
    inputOutputPresenter_ = std::move(inputOutput);
    smoothingPresenter_ = std::move(smoothing);
}

std::shared_ptr<Conversion> MainWindow::editConversion(const QModelIndex& index) const {
    if (index.model() != &treeModel_) return nullptr;  // these buttons act in the Edit outline only
    const OutlineNode* node = treeModel_.node(index);
    return node ? node->conversion : nullptr;  // none for a group row
}

QPoint MainWindow::cellAnchor(const QModelIndex& index) const {
    // Gives the top right corner of the cell on the screen. visualRect counts from the viewport,
    // which starts below the header, so the point is mapped through the viewport and not through
    // the view. The index has to be one of the Edit outline; the callers make sure of that with
    // editConversion.
    QTreeView* view = outlineViews_[0];
    const QRect cell = view->visualRect(index);
    return view->viewport()->mapToGlobal(QPoint(cell.right(), cell.top()));
}

void MainWindow::showInputOutput(const QModelIndex& index) {
    userInfo("[Button] Input/Output");
    const std::shared_ptr<Conversion> conversion = editConversion(index);
    if (!conversion || !outlineServices_) return;
    // Without a presenter this stays empty and the editor remembered from before is kept. A value
    // replaces openEditor_, which is the editor that later model changes refresh.
    std::optional<std::weak_ptr<ConversionEditor>> editor;
    if (inputOutputPresenter_)
        editor = inputOutputPresenter_(editorHandover(conversion, outlineServices_->show()), cellAnchor(index));
    if (editor) openEditor_ = *editor;
    // The row whose button was pressed becomes the only selection; the Rows flag widens the single
    // cell to its whole row. This comes after the presenter has been called.
    outlineViews_[0]->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::showSmoothing(const QModelIndex& index) {
    userInfo("[Button] Smoothing");
    const std::shared_ptr<Conversion> conversion = editConversion(index);
    if (!conversion) return;
    if (smoothingPresenter_) smoothingPresenter_(conversion, cellAnchor(index));
    outlineViews_[0]->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::showMonitor(const QModelIndex& index) {
    userInfo("[Button] Monitor");
    // This button works in all three outlines, unlike the two above, so the conversion and the
    // view are both found from the model the index belongs to. The view is needed for the place on
    // the screen and for the selection at the end.
    std::shared_ptr<Conversion> conversion;
    QTreeView* view = outlineViews_[2];
    if (index.model() == &activeModel_) {
        conversion = activeModel_.conversion(index);
    } else {
        const bool show = index.model() == &showModel_;
        view = outlineViews_[show ? 1 : 0];
        if (const OutlineNode* node = treeModel_.node(show ? showModel_.mapToSource(index) : index))
            conversion = node->conversion;
    }
    if (!conversion) return;  // a group row
    // The anchor is the middle of the cell's right edge, not the top corner that cellAnchor gives.
    const QRect cell = view->visualRect(index);
    if (monitorPresenter_)
        monitorPresenter_(conversion->sharedMonitor(),
                          view->viewport()->mapToGlobal(QPoint(cell.right(), cell.center().y())));
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<Uuid> MainWindow::selectionForEdit(Outline outline, const OutlineNode& row) {
    // A press serves one edit and is used up even if it does not match. With rows A, B and C
    // selected as a cell of B was pressed, an edit of B gets all three. An edit of D instead finds
    // the press on another row and gets the selection as it is now.
    std::optional<Press> press = std::exchange(pressed_, std::nullopt);
    if (press && press->outline == outline && press->row == row.identifier()) return press->selection;
    return selectedRows(outline);
}

void MainWindow::reloadGroupCells(Outline outline, const ConversionGroupList& groups,
                                  const std::vector<std::string>& columns) {
    if (outline == Outline::active) return;
    // Unlike in reloadCells, an empty column list names no column here, and hidden columns are not
    // filtered out. Names that match no column are dropped, and so are groups that the tree does
    // not hold. Both trees share the model, so `outline` matters only for leaving out the Active
    // list.
    std::vector<OutlineColumn> named;
    for (const std::string& column : columns)
        if (const std::optional<OutlineColumn> found = columnFromIdentifier(column)) named.push_back(*found);
    std::vector<const OutlineNode*> nodes;
    for (const std::shared_ptr<ConversionGroup>& group : groups)
        if (const OutlineNode* node = treeModel_.tree().find(group->identifier)) nodes.push_back(node);
    treeModel_.cellsChanged(nodes, named);
}

void MainWindow::outlineDoubleClicked(Outline outline, const QModelIndex& index) {
    // Only a text cell goes into editing; other cells and empty space are left alone.
    if (!index.isValid() || static_cast<CellKind>(index.data(kCellKindRole).toInt()) != CellKind::text) return;
    if (index.flags() & Qt::ItemIsEditable) outlineView(outline)->edit(index);
}

void MainWindow::applyColumns() {
    // Until the outline services are set there are no column settings, and the views stay as they
    // are. Afterwards all three views are set in one pass, since one choice in the Show/Active
    // menu concerns two of them.
    if (!columns_) return;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t c = 0; c < kOutlineColumnCount; ++c)
            outlineViews_[i]->setColumnHidden(
                static_cast<int>(c), columns_->hidden(static_cast<Outline>(i), static_cast<OutlineColumn>(c)));
}

QMenu* MainWindow::makeColumnsMenu() {
    if (!outlineController_ || !columns_) return nullptr;
    const OutlineColumns::Family family = outlineController_->showColumnsMenu();
    // Show and Active share one set of columns, so the ticks for both can be read from Show.
    const Outline reference = family == OutlineColumns::Family::edit ? Outline::edit : Outline::show;
    auto* menu = new QMenu(this);
    menu->setObjectName(family == OutlineColumns::Family::edit ? "editColumnsMenu" : "showColumnsMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [this, menu](const QString& title, const char* identifier, std::optional<OutlineColumn> column) {
        QAction* action = menu->addAction(title);
        action->setObjectName(identifier);
        // The captured identifier is a pointer, which holds because the callers pass string
        // literals that live as long as the program. "none", "all" and "defaults" come without a
        // column; the others share the identifier "column" and are told apart by the column
        // itself. The views are set again only if toggle returns true.
        connect(action, &QAction::triggered, this, [this, identifier, column] {
            if (columns_ && columns_->toggle(identifier, column)) applyColumns();
        });
        return action;
    };
    // The title sits first, under the pointer, and cannot be chosen.
    menu->addAction(family == OutlineColumns::Family::edit ? "Edit Columns" : "Show/Active Columns")->setEnabled(false);
    menu->addSeparator();
    add("None", "none", std::nullopt);
    add("All", "all", std::nullopt);
    add("Default", "defaults", std::nullopt);
    menu->addSeparator();
    for (OutlineColumn column : columns_->menuColumns(family)) {
        // The title is taken from the model's header, so the menu and the outline use the same
        // word for a column.
        QAction* action =
            add(treeModel_.headerData(static_cast<int>(column), Qt::Horizontal).toString(), "column", column);
        action->setCheckable(true);
        action->setChecked(!columns_->hidden(reference, column));
    }
    return menu;
}

QTreeView* MainWindow::outlineView(Outline outline) const { return outlineViews_[static_cast<std::size_t>(outline)]; }

const OutlineTree& MainWindow::tree() { return treeModel_.tree(); }

std::optional<Uuid> MainWindow::clickedRow(Outline outline) { return clickedRows_[static_cast<std::size_t>(outline)]; }

void MainWindow::setClickedRow(Outline outline, std::optional<Uuid> row) {
    clickedRows_[static_cast<std::size_t>(outline)] = row;
}

// Leads from an identifier to an index of the outline's own model, the only kind its view accepts:
// from the flat model for Active, otherwise from the tree model, and mapped forward for Show. The
// result may be invalid for an identifier with no row; selectRows, scrollTo and setGroupExpanded
// test for that.
QModelIndex MainWindow::viewIndex(Outline outline, const Uuid& row) const {
    if (outline == Outline::active) return activeModel_.indexOf(row);
    const QModelIndex index = treeModel_.indexOf(row);
    return outline == Outline::show ? showModel_.mapFromSource(index) : index;
}

std::unordered_set<Uuid> MainWindow::expandedGroups(Outline outline) {
    std::unordered_set<Uuid> expanded;
    if (outline == Outline::active) return expanded;
    QTreeView* view = outlineView(outline);
    // Every group's first place; a group the tree leaves out has no row to expand.
    std::vector<const OutlineNode*> stack(treeModel_.tree().topLevel().begin(), treeModel_.tree().topLevel().end());
    while (!stack.empty()) {
        const OutlineNode* node = stack.back();
        stack.pop_back();
        // The walk goes down through open groups only. A group inside a closed one is left out,
        // even if the view would show it open once its parent is opened again.
        if (!node->group || !view->isExpanded(viewIndex(outline, node->identifier()))) continue;
        expanded.insert(node->group->identifier);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
    return expanded;
}

std::vector<Uuid> MainWindow::selectedRows(Outline outline) {
    QTreeView* view = outlineView(outline);
    // Read from the selection's ranges, and put in row order by the rows' places in the tree:
    // the cost follows the selection, not the show. (The selection model asked row by row
    // costs the square of its ranges.)
    const QItemSelection selection = view->selectionModel()->selection();
    if (outline == Outline::active) {
        std::vector<std::pair<int, Uuid>> rows;
        // Ranges may overlap: rows 2 to 4 and 4 to 5 must give row 4 once. The set keeps each row
        // number from being taken twice.
        std::unordered_set<int> seen;
        for (const QItemSelectionRange& range : selection)
            for (int row = range.top(); row <= range.bottom(); ++row)
                if (seen.insert(row).second)
                    if (auto conversion = activeModel_.conversion(activeModel_.index(row, 0)))
                        rows.emplace_back(row, conversion->identifier());
        // The ranges come in the order in which they were selected, not from top to bottom.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Uuid> identifiers;
        for (const auto& [row, identifier] : rows) identifiers.push_back(identifier);
        return identifiers;
    }
    const OutlineTree& tree = treeModel_.tree();
    // A row is named by its identifier's first place, and one inside a closed group is not a
    // shown row. The rows of a range share their parent: its place and whether it is open
    // are worked out once for the parent, not for every row.
    struct Parent {
        std::vector<std::size_t> place;  // of the parent itself, from the top
        bool shown = true;
    };
    std::unordered_map<const OutlineNode*, std::size_t> parentOf;  // parent -> index in `parents`
    std::vector<Parent> parents;
    // Rows of one range ask for the same parent one after another, so the last answer is kept and
    // the map is not searched. lastIndex tells whether there is a last answer; the pointer cannot,
    // because null is a real key here, the top level.
    const OutlineNode* lastParent = nullptr;
    std::optional<std::size_t> lastIndex;
    auto parentIndex = [&](const OutlineNode* parent) {
        if (lastIndex && parent == lastParent) return *lastIndex;
        auto [at, added] = parentOf.emplace(parent, parents.size());
        if (added) {
            Parent made;
            // Climbs to the top and notes each ancestor's index, innermost first, hence the
            // reverse below. A parent that is the third child of the second top row gets the place
            // {1, 2}. The climb ends at the first closed group. The place is then incomplete, but
            // rows under such a parent are never added and so never sorted by it.
            for (const OutlineNode* above = parent; above && made.shown; above = above->parent) {
                made.shown = view->isExpanded(viewIndex(outline, above->identifier()));
                made.place.push_back(above->indexInParent);
            }
            std::reverse(made.place.begin(), made.place.end());
            parents.push_back(std::move(made));
        }
        lastParent = parent;
        lastIndex = at->second;
        return at->second;
    };
    struct Row {
        std::size_t parent;  // in `parents`
        std::size_t index;   // in the parent
        const OutlineNode* node;
    };
    std::vector<Row> rows;
    // If no identifier occurs twice, each node is its own first place and the look-up for every
    // row is saved.
    const bool repeats = tree.repeatsIdentifiers();
    for (const QItemSelectionRange& range : selection) {
        QModelIndex parent = range.parent();
        // Only the parent is mapped back; the row numbers of the range are used as they are. This
        // holds as long as the Show model keeps the rows of the tree in the same order and leaves
        // none out.
        if (outline == Outline::show) parent = showModel_.mapToSource(parent);
        const std::vector<const OutlineNode*>& children = tree.childrenOf(treeModel_.node(parent));
        for (int row = std::max(range.top(), 0); row <= range.bottom(); ++row) {
            if (static_cast<std::size_t>(row) >= children.size()) break;
            const OutlineNode* node = children[static_cast<std::size_t>(row)];
            const OutlineNode* first = repeats ? tree.find(node->identifier()) : node;
            if (!first) continue;
            const std::size_t at = parentIndex(first->parent);
            if (parents[at].shown) rows.push_back({at, first->indexInParent, node});
        }
    }
    // In tree order: by the places from the top, the parent's then the row's own.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        if (a.parent == b.parent) return a.index < b.index;
        const std::vector<std::size_t>& above = parents[a.parent].place;
        const std::vector<std::size_t>& other = parents[b.parent].place;
        // Compares the parents' places level by level. Row 0 under {1, 2} against row 3 under {1}:
        // the first level is equal, then 2 is below 3, so the inner row comes first. Against row 2
        // under {1}, which is the inner parent itself, the numbers tie, and the <= above puts a
        // group before its own contents.
        const std::size_t common = std::min(above.size(), other.size());
        for (std::size_t level = 0; level < common; ++level)
            if (above[level] != other[level]) return above[level] < other[level];
        if (above.size() == other.size()) return a.index < b.index;
        // One parent holds the other: the row compares with the inner parent's place there.
        if (above.size() < other.size()) return a.index <= other[common];
        return above[common] < b.index;
    });
    std::vector<Uuid> identifiers;
    identifiers.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row in two ranges is one row; another place of its identifier is kept.
        bool seen = false;
        // The sort has put equal places side by side, so looking back can stop at the first row
        // with another place. The test j-- > 0 compares before it steps, so the first row looks at
        // nothing and the unsigned j is never used after passing zero.
        for (std::size_t j = i; j-- > 0 && rows[j].parent == rows[i].parent && rows[j].index == rows[i].index;)
            seen = seen || rows[j].node == rows[i].node;
        if (!seen) identifiers.push_back(rows[i].node->identifier());
    }
    return identifiers;
}

ConversionList MainWindow::activeRows() { return activeModel_.conversions(); }

void MainWindow::selectRows(Outline outline, const std::vector<Uuid>& rows) {
    // Neighbouring rows of one parent go into one range: every range costs the selection model
    // and the views on each later change, so a selection of thousands stays a few ranges.
    struct Row {
        const void* parent;
        int row;
        QModelIndex index;
    };
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    for (const Uuid& row : rows) {
        const QModelIndex index = viewIndex(outline, row);
        // Identifiers with no row in this outline are dropped. The parent's internal pointer
        // serves as a key only: the order among parents does not matter, as long as rows of one
        // parent end up together and different parents have different pointers.
        if (index.isValid()) sorted.push_back({index.parent().internalPointer(), index.row(), index});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
        return std::pair(a.parent, a.row) < std::pair(b.parent, b.row);
    });
    QItemSelection selection;
    for (auto it = sorted.begin(); it != sorted.end();) {
        // Extends the range while the next row is the same one or the one after. Rows 2, 3, 3, 4
        // and 7 give the ranges 2 to 4 and 7 to 7; the repeated 3 does no harm.
        auto last = it;
        for (auto next = std::next(it);
             next != sorted.end() && next->parent == it->parent && next->row <= last->row + 1; ++next)
            last = next;
        selection.select(it->index, last->index);
        it = std::next(last);
    }
    // All the ranges go in with one call that also clears the old selection, so listeners see one
    // change and not one for each range. An empty list clears the selection.
    outlineView(outline)->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MainWindow::scrollTo(Outline outline, const Uuid& row) {
    const QModelIndex index = viewIndex(outline, row);
    if (index.isValid()) outlineView(outline)->scrollTo(index);
}

void MainWindow::setGroupExpanded(Outline outline, const Uuid& group, bool expanded) {
    const QModelIndex index = viewIndex(outline, group);
    // When this changes the group's state the view sends its expanded or collapsed signal, and
    // wireOutline's handlers pass it to the outline controller just as they do for the operator's
    // click.
    if (index.isValid() && outline != Outline::active) outlineView(outline)->setExpanded(index, expanded);
}

void MainWindow::expandGroups(Outline outline, const std::vector<Uuid>& groups) {
    if (outline == Outline::active) return;
    // Each group opened opens in the other outline too: both lay out once, after all of them,
    // and a view not on screen when it is next shown.
    const std::array<OutlineView*, 2> views{static_cast<OutlineView*>(outlineView(Outline::edit)),
                                            static_cast<OutlineView*>(outlineView(Outline::show))};
    for (OutlineView* view : views) view->deferLayout();
    for (const Uuid& group : groups) setGroupExpanded(outline, group, true);
    for (OutlineView* view : views)
        if (view->isVisible()) view->layOutNow();
}

void MainWindow::showFindResults(const std::string& countText, bool buttonsEnabled) {
    findResultsCount_->setText(text(countText));
    for (QPushButton* button : findButtons_) button->setEnabled(buttonsEnabled);
    findVisible_->setEnabled(buttonsEnabled);
}

std::weak_ptr<LoadingSheetDelegate> MainWindow::presentLoadingSheet(SheetType type) {
    if (!sheetServices_) return {};
    auto* sheet =
        new LoadingSheetDialog(this, sheetServices_->sheets, sheetServices_->backup, sheetServices_->main, type);
    // open() returns at once, so the work can go on while the sheet blocks the window. The sheet
    // deletes itself when closed, which is why the caller gets a weak pointer to the controller
    // and nothing that would keep it alive.
    sheet->open();
    return sheet->controller();
}

QString MainWindow::statusText() const { return status_->text(); }
QString MainWindow::showFileName() const { return showFileName_->text(); }
QString MainWindow::showFileDate() const { return showFileDate_->text(); }
QString MainWindow::logText() const { return log_->toPlainText(); }

bool MainWindow::isLoadingSheetVisible() const {
    // Searched for among the children on each call, since a stored pointer would dangle after the
    // sheet deletes itself. A sheet that is closed but not yet deleted is not visible and does not
    // count.
    for (auto* sheet : findChildren<LoadingSheetDialog*>()) {
        if (sheet->isVisible()) return true;
    }
    return false;
}

void MainWindow::changeEvent(QEvent* event) {
    PelomarWindow::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // Colours set through palettes and style sheets do not change by themselves, so each one is
    // set again from the state kept for it, without asking the controllers. There may be no status
    // line yet. The indicator buttons handle the same event on their own.
    if (shownStatus_) showStatus(*shownStatus_);
    setOutputRunning(outputRunning_);
    setConsoleConnected(consoleConnected_);
    tintModeButtons();
    tintLogConsoleButton();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close handler can keep the window open by returning false; without a handler the window
    // closes.
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace pelomar
