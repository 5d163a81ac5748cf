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
#include <QStackedWidget>
#include <QTextCursor>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/NamedColors.h"
#include "ui/main_window/ColorAssets.h"
#include "ui/main_window/IndicatorButton.h"
#include "ui/main_window/LoadingSheetDialog.h"

namespace pelomar {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// No colour: the background is not drawn (clear).
void setFill(QWidget* widget, const std::optional<QColor>& color) {
    widget->setAutoFillBackground(color.has_value());
    if (!color) return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, *color);
    widget->setPalette(palette);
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
    column->addWidget(makeOutlines(), 1);
    column->addWidget(makeIndicatorRow());
    column->addWidget(makeLogConsole());
    column->addWidget(makeStatusRow());
    setCentralWidget(central);
    resize(1100, 700);
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::makeToolsPane() {
    toolsPane_ = new QFrame;
    toolsPane_->setObjectName("toolsPane");
    auto* layout = new QVBoxLayout(toolsPane_);
    auto* tools = new QStackedWidget;
    tools->setObjectName("toolsView");
    // Tabs 0 to 4: none, offset variables, addresses, input extents, output values; filled by
    // the tools themselves.
    for (int i = 0; i < 5; ++i) tools->addWidget(new QWidget);
    layout->addWidget(tools);
    toolsPane_->setMinimumHeight(120);
    return toolsPane_;
}

QWidget* MainWindow::makeTopRow() {
    auto* bar = new QWidget;
    auto* layout = row(bar);
    const char* modes[][2] = {{"editModeButton", "Edit"}, {"showModeButton", "Show"}, {"activeModeButton", "Active"}};
    // TODO(outline issue): the mode buttons change the display mode.
    for (const auto& mode : modes) {
        auto* button = new QPushButton(mode[1]);
        button->setObjectName(mode[0]);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        modeButtons_.push_back(button);
        layout->addWidget(button);
    }
    layout->addSpacing(16);

    addButtons_ = new QWidget;
    addButtons_->setObjectName("addButtonsStack");
    auto* adds = new QHBoxLayout(addButtons_);
    adds->setContentsMargins(0, 0, 0, 0);
    const char* kinds[][2] = {{"addConversionArrayButton", "+ Array"},
                              {"addConversionArrayIntensityButton", "+ Array Int"},
                              {"addConversionMapButton", "+ Map"},
                              {"addConversionMapIntensityButton", "+ Map Int"},
                              {"addConversionSourceTargetButton", "+ 3D"}};
    // TODO(outline issue): the add buttons create conversions.
    for (const auto& kind : kinds) {
        auto* button = new QPushButton(kind[1]);
        button->setObjectName(kind[0]);
        adds->addWidget(button);
    }
    layout->addWidget(addButtons_);
    layout->addStretch();

    searchField_ = new QLineEdit;
    searchField_->setObjectName("searchField");
    searchField_->setPlaceholderText("Search");
    searchField_->setClearButtonEnabled(true);
    searchField_->setMinimumWidth(200);
    layout->addWidget(searchField_);
    auto* visible = new QCheckBox("Visible");
    visible->setObjectName("findVisible");
    layout->addWidget(visible);
    const char* finds[][2] = {{"findLastButton", "<"}, {"findNextButton", ">"}, {"findAllButton", "All"}};
    for (const auto& find : finds) {
        auto* button = new QPushButton(find[1]);
        button->setObjectName(find[0]);
        button->setMaximumWidth(48);
        layout->addWidget(button);
    }
    findResultsCount_ = new QLabel;
    findResultsCount_->setObjectName("findResultsCount");
    layout->addWidget(findResultsCount_);
    return bar;
}

QWidget* MainWindow::makeOutlines() {
    outlines_ = new QStackedWidget;
    outlines_->setObjectName("outlineStackView");
    // TODO(outline issue): the conversion models behind the three outlines.
    for (const char* name : {"editOutlineView", "showOutlineView", "activeOutlineView"}) {
        auto* outline = new QTreeView;
        outline->setObjectName(name);
        outline->setAlternatingRowColors(true);
        outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
        outlines_->addWidget(outline);
    }
    return outlines_;
}

QWidget* MainWindow::makeIndicatorRow() {
    auto* bar = new QWidget;
    auto* layout = row(bar);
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
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_->setUndoRedoEnabled(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    log_->setFont(font);
    log_->setMinimumHeight(140);
    return log_;
}

QWidget* MainWindow::makeStatusRow() {
    auto* bar = new QWidget;
    auto* layout = row(bar);
    statusButton_ = new QPushButton("Start/Stop");
    statusButton_->setObjectName("statusButton");
    connect(statusButton_, &QPushButton::clicked, this,
            [this] { command([](MainWindowController& c) { c.toggleConversion(); }); });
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

    showFileName_ = new QLabel;
    showFileName_->setObjectName("showFileName");
    showFileDate_ = new QLabel;
    showFileDate_->setObjectName("showFileDate");
    layout->addWidget(showFileName_);
    layout->addWidget(showFileDate_);
    layout->addStretch();

    summaryInfo_ = new QLabel;
    summaryInfo_->setObjectName("summaryInfo");
    coordinateInfo_ = new QLabel;
    coordinateInfo_->setObjectName("coordinateInfo");
    layout->addWidget(summaryInfo_);
    layout->addSpacing(12);
    layout->addWidget(coordinateInfo_);
    layout->addSpacing(12);

    networkButton_ = new QToolButton;
    networkButton_->setObjectName("networkMenuButton");
    networkButton_->setText("Network");
    networkButton_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(networkButton_);
    menu->setObjectName("networkMenu");
    QAction* outputAtLaunch = menu->addAction("Start Output at Launch");
    outputAtLaunch->setObjectName("changeOutputAtLaunch");
    outputAtLaunch->setCheckable(true);
    QAction* console = menu->addAction("Connect Console");
    console->setObjectName("connectDisconnectConsole");
    menu->addSeparator();
    QAction* enter = menu->addAction("Send Zone Enter Actions");
    enter->setObjectName("transmitActiveEnterZoneActions");
    QAction* state = menu->addAction("Send Zone State Actions");
    state->setObjectName("transmitActiveStateZoneActions");
    connect(menu, &QMenu::aboutToShow, this, [this, outputAtLaunch, console] {
        auto controller = controller_.lock();
        if (!controller) return;
        outputAtLaunch->setChecked(controller->outputAtLaunch());
        console->setText(controller->consoleConnected() ? "Disconnect Console" : "Connect Console");
    });
    connect(outputAtLaunch, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.changeOutputAtLaunch(); }); });
    connect(console, &QAction::triggered, this,
            [this] { command([](MainWindowController& c) { c.connectDisconnectConsole(); }); });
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

void MainWindow::setSheetServices(SheetServices services) { sheetServices_.emplace(services); }

void MainWindow::setController(std::weak_ptr<MainWindowController> controller, Perform perform) {
    controller_ = std::move(controller);
    perform_ = std::move(perform);
}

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
    setTextColor(statusButton_, assetColor(running ? greenColor() : redColor()));
    statusButton_->setText(running ? "Stop Output" : "Start Output");
}

void MainWindow::setConsoleConnected(bool connected) {
    setTextColor(consoleStatus_, connected ? assetColor(greenColor()) : palette().color(QPalette::PlaceholderText));
}

void MainWindow::showIndicators(IndicatorStrip strip, const std::vector<Indicator>& indicators) {
    QHBoxLayout* layout = strip == IndicatorStrip::input ? inputStrip_ : outputStrip_;
    // Rebuilt whole, never edited in place.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        auto* button = new IndicatorButton;
        button->apply(indicators[i]);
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
    if (index < buttons.size()) buttons[index]->apply(indicator);
}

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

// TODO(outline issue): counted from the Edit outline's selection model.
std::int64_t MainWindow::selectedEditConversionCount() { return 0; }

void MainWindow::showDisplayMode(Device::DisplayMode mode) {
    const int index = static_cast<int>(mode);
    outlines_->setCurrentIndex(index);
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor idle = assetColor(secondaryBackgroundColor());
    for (int i = 0; i < static_cast<int>(modeButtons_.size()); ++i) {
        modeButtons_[static_cast<std::size_t>(i)]->setChecked(i == index);
        modeButtons_[static_cast<std::size_t>(i)]->setStyleSheet(
            QString("QPushButton { background-color: %1; border-radius: 4px; padding: 3px 10px; }")
                .arg((i == index ? accent : idle).name()));
    }
    addButtons_->setVisible(mode == Device::DisplayMode::edit);
}

void MainWindow::clearSearch() {
    searchField_->clear();
    findResultsCount_->clear();
}

void MainWindow::setToolsPaneVisible(bool visible) { toolsPane_->setVisible(visible); }

void MainWindow::setLogConsoleVisible(bool visible) {
    log_->setVisible(visible);
    const QColor fill = visible ? palette().color(QPalette::Highlight) : assetColor(secondaryBackgroundColor());
    const QColor tint = visible ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::ButtonText);
    logConsoleButton_->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; border-radius: 4px; "
                                             "padding: 3px 10px; }")
                                         .arg(fill.name(), tint.name()));
}

void MainWindow::appendLog(const std::string& value) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text(value));
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void MainWindow::removeLogPrefix(std::size_t characters) {
    QTextCursor cursor(log_->document());
    cursor.movePosition(QTextCursor::Start);
    const int count = static_cast<int>(std::min<std::size_t>(characters, static_cast<std::size_t>(INT32_MAX)));
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
}

// TODO(outline issue): the outline models redraw these cells.
void MainWindow::reloadCells(Outline, const ConversionList&, const std::vector<std::string>&) {}
void MainWindow::reloadOutline(Outline) {}

std::weak_ptr<LoadingSheetDelegate> MainWindow::presentLoadingSheet(SheetType type) {
    if (!sheetServices_) return {};
    auto* sheet =
        new LoadingSheetDialog(this, sheetServices_->sheets, sheetServices_->backup, sheetServices_->main, type);
    sheet->open();
    return sheet->controller();
}

QString MainWindow::statusText() const { return status_->text(); }
QString MainWindow::showFileName() const { return showFileName_->text(); }
QString MainWindow::showFileDate() const { return showFileDate_->text(); }
QString MainWindow::logText() const { return log_->toPlainText(); }

bool MainWindow::isLoadingSheetVisible() const {
    for (auto* sheet : findChildren<LoadingSheetDialog*>()) {
        if (sheet->isVisible()) return true;
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeHandler_ && !closeHandler_()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace pelomar
