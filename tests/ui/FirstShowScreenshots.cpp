// The README's first show, made through the program's own windows on the offscreen platform,
// with a picture of each window as it is used: a fresh storage folder, device interface 1
// named and bound to the host's eth0, a PosiStageNet 2 input, a coordinate on tracker 1 with
// a zone, an array conversion and its editor, a logic action on the zone, the sACN output,
// Start Output, and the monitoring windows while the tracker stands on the stage.
// ./scripts/screenshots runs it in a private network namespace, where eth0 is one end of a
// veth pair. Each step finds its controls by the titles the README names, and stops, saying
// what it missed, when one is not there.
#define QT_NO_KEYWORDS
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/System.h"
#include "app/net/UdpSocket.h"
#include "inputs/parsers/golden/PSN2EncoderPackets.h"
#include "model/Conversion.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "shell/ports/OutlineCellRoles.h"
#include "shell/ports/TableCellRoles.h"
#include "ui/PelomarApplication.h"
#include "ui/conversion_editors/InputOutputPopover.h"
#include "ui/coordinate_editor/CoordinateEditorPage.h"
#include "ui/kit/ControlTableView.h"
#include "ui/logic_editor/LogicEditorPage.h"
#include "ui/main_window/MainWindow.h"
#include "ui/monitoring/CoordinateCacheWindow.h"
#include "ui/monitoring/InputCacheWindow.h"
#include "ui/monitoring/MonitorViewController.h"
#include "ui/monitoring/MonitoringTables.h"
#include "ui/monitoring/OutputCacheWindow.h"
#include "ui/settings/DeviceInterfacesWindow.h"
#include "ui/settings/InputSystemsPage.h"
#include "ui/settings/NetworkInterfaceChooserView.h"
#include "ui/settings/OutputSystemsPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// The simulated tracker sends out of this interface, and deviceInterfaces() picks the same name in
// the program's host list, so both ends use one network.
constexpr const char* kHostInterface = "eth0";
// No step enters a group or port in the program, so its PosiStageNet 2 input has to be listening
// on this pair already.
constexpr const char* kTrackerGroup = "236.10.10.10";
constexpr std::uint16_t kTrackerPort = 56565;
// Where tracker 1's position sits in the golden datagram: three little-endian floats.
constexpr std::size_t kTrackerPosition = 32;
// Where the tracker stands for the pictures of the running show: inside the zone.
constexpr float kOnStage = 1.2F;

// A step that cannot go on ends the run there: the program is left as it is.
[[noreturn]] void fail(const std::string& what) {
    // _Exit runs no destructors and flushes no stdio buffers. The message still gets out because
    // stderr is unbuffered, and save() flushes stdout itself for the same reason.
    std::fprintf(stderr, "first show: %s\n", what.c_str());
    std::_Exit(1);
}

// Many callers do the real work inside the first argument, such as a setData() call, so this must
// not become an assertion that a build can compile out. The message is built even when the check
// holds.
void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

// Runs events (and `step` on each turn) until `done`, 20 s at the most.
void waitFor(const std::string& what, const std::function<bool()>& done, const std::function<void()>& step = {}) {
    // The condition is tested before the clock, so one that already holds returns at once without
    // running any events. On a timeout the process ends, so callers may rely on the condition
    // after the call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) fail("timed out waiting for " + what);
        if (step) step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Runs events for a fixed time by waiting for a moment to pass. It goes through waitFor(), so a
// duration of 20 s or more would end the run as a timeout.
void settle(int milliseconds = 200, const std::function<void()>& step = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    waitFor(
        "time", [&] { return std::chrono::steady_clock::now() >= until; }, step);
}

// Hidden windows are skipped, because a closed window may still exist as an object. The result is
// null when no window of the type is visible, which is what waitForWindow() polls on.
template <typename W>
W* shownWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<W*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

// The widgets here declare no Qt meta-object, so findChild cannot tell them apart.
template <typename W>
W* child(QWidget& parent) {
    // The search covers the whole tree below the parent, hidden widgets included, and gives the
    // first match or null. Callers have to check for null or poll until it is gone.
    for (QWidget* widget : parent.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<W*>(widget)) return found;
    return nullptr;
}

// The result is not null: a timeout ends the process inside waitFor(), and no events run between
// the last test and the second lookup.
template <typename W>
W* waitForWindow(const std::string& what) {
    waitFor(what, [] { return shownWindow<W>() != nullptr; });
    return shownWindow<W>();
}

// The mnemonic ampersand is stripped from a copy of the menu's title only. The item's text is
// compared as it stands, so the three dots of "Settings..." are part of the match.
QAction* menuItem(QMainWindow& window, const QString& menu, const QString& item) {
    for (QAction* top : window.menuBar()->actions()) {
        if (!top->menu() || top->text().remove('&') != menu) continue;
        for (QAction* action : top->menu()->actions())
            if (action->text() == item) return action;
    }
    fail("no menu item " + menu.toStdString() + " > " + item.toStdString());
}

// The visibility test keeps out buttons on tab pages that are not current, so tab() has to bring
// up the page before a button on it is looked for.
QPushButton* button(QWidget& root, const QString& title) {
    for (QPushButton* found : root.findChildren<QPushButton*>())
        if (found->text() == title && found->isVisible()) return found;
    fail("no button " + title.toStdString());
}

QWidget* tab(SettingsWindow& settings, const QString& title) {
    QTabWidget* tabs = settings.tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) != title) continue;
        tabs->setCurrentIndex(i);
        // Lets the page change take effect before the caller searches the page for visible
        // controls.
        QCoreApplication::processEvents();
        return tabs->widget(i);
    }
    fail("no settings tab " + title.toStdString());
}

int column(const QAbstractItemModel& model, const QString& title) {
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title) return c;
    fail("no column " + title.toStdString());
}

// A cell without an item, such as one that holds only a widget, gives a null item and is passed
// over. The text has to match exactly.
int tableRow(QTableWidget& table, int at, const QString& text) {
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.item(r, at) && table.item(r, at)->text() == text) return r;
    fail("no row " + text.toStdString());
}

// A text cell or pop-up of an editor table, set as the operator sets it: a pop-up by the
// title of its item.
void setCell(QAbstractItemModel& model, const QModelIndex& row, const QString& title, const QString& value) {
    // Columns are found by header title, so the row index may point at any column and the columns
    // can be reordered without touching the callers.
    const QModelIndex cell = row.siblingAtColumn(column(model, title));
    // An invalid variant here marks a plain text cell, which takes the string itself. Otherwise
    // the cell is a pop-up, and what is written is the "value" stored beside the matching title,
    // not the title.
    const QVariant items = cell.data(kTableCellItemsRole);
    if (!items.isValid()) {
        require(model.setData(cell, value, Qt::EditRole), title.toStdString() + " takes " + value.toStdString());
        return;
    }
    // Collected only so that a failure can list what the pop-up did offer.
    QStringList titles;
    for (const QVariant& item : items.toList()) {
        const QVariantMap map = item.toMap();
        titles << map["title"].toString();
        if (map["title"].toString() != value) continue;
        require(model.setData(cell, map["value"], Qt::EditRole), title.toStdString() + " takes " + value.toStdString());
        return;
    }
    fail(title.toStdString() + " has no item " + value.toStdString() + " among " + titles.join(", ").toStdString());
}

// The same in the conversion outline, whose pop-ups may nest their items in submenus.
std::optional<QVariant> outlineItem(const QVariantList& items, const QString& title, QStringList& titles) {
    // Searches depth first, and an item's own title is compared before those in its submenu. An
    // item without a submenu yields an empty list, which ends the recursion. The optional tells an
    // item that was found with an invalid value from one that was not found.
    for (const QVariant& item : items) {
        const QVariantMap map = item.toMap();
        titles << map["title"].toString();
        if (map["title"].toString() == title) return map["value"];
        if (auto inner = outlineItem(map["submenu"].toList(), title, titles)) return inner;
    }
    return std::nullopt;
}

void setOutlineCell(QAbstractItemModel& model, const QModelIndex& row, const QString& title, const QString& value) {
    const QModelIndex cell = row.siblingAtColumn(column(model, title));
    const auto kind = static_cast<CellKind>(cell.data(kCellKindRole).toInt());
    // Only the word "on" checks the box. Any other value, such as the "off" given for "16 Bit",
    // unchecks it.
    if (kind == CellKind::check) {
        require(model.setData(cell, value == "on" ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole),
                title.toStdString());
        return;
    }
    if (kind == CellKind::popup) {
        QStringList titles;
        const auto item = outlineItem(cell.data(kPopupItemsRole).toList(), value, titles);
        // The optional is dereferenced only after this check, since a failed require() does not
        // return.
        require(item.has_value(), title.toStdString() + " has no item " + value.toStdString() + " among " +
                                      titles.join(", ").toStdString());
        require(model.setData(cell, *item, Qt::EditRole), title.toStdString() + " takes " + value.toStdString());
        return;
    }
    require(model.setData(cell, value, Qt::EditRole), title.toStdString() + " takes " + value.toStdString());
}

// A null cell is fine to pass: the cast gives null and the check ends the run. The click toggles
// the box, so it switches something on only if the box was off before.
void clickCheck(QWidget* cell) {
    auto* box = dynamic_cast<CheckTableCellView*>(cell);
    require(box && box->check(), "a check box");
    box->check()->click();
}

void clickButton(QWidget* cell) {
    auto* shown = dynamic_cast<ButtonTableCellView*>(cell);
    require(shown && shown->button(), "a button");
    shown->button()->click();
}

// The interface chooser of an input or output system: the row titled `title` is used alone.
void chooseInterface(QWidget& page, const QString& title) {
    NetworkInterfaceChooserView* chooser = nullptr;
    // The pointer is assigned inside the condition, so once the wait returns it holds the chooser
    // that was found.
    waitFor("the interface chooser", [&] { return (chooser = child<NetworkInterfaceChooserView>(page)) != nullptr; });
    // QTableWidget has a meta-object of its own, so plain findChild works here, unlike for the
    // program's own widgets.
    auto* table = chooser->findChild<QTableWidget*>();
    clickCheck(table->cellWidget(tableRow(*table, 1, title), 0));
    chooser->close();
}

// The row of an input or output system: enabled, on device interface 1, and selected.
void enableOnShowNetwork(QWidget& page, QTableWidget& systems, const QString& type) {
    // Each cell widget is fetched just before its click, so no pointer to one is kept across a
    // click that might rebuild the row.
    const int row = tableRow(systems, column(*systems.model(), "Type"), type);
    systems.selectRow(row);
    clickCheck(systems.cellWidget(row, column(*systems.model(), "Enabled")));
    clickButton(systems.cellWidget(row, column(*systems.model(), "Interface")));
    // This title holds the name typed in deviceInterfaces(), so that step has to come before any
    // input or output system is set up.
    chooseInterface(page, "1 - Show LAN");
    // Selected again so that the row is the current one whatever the clicks and the chooser did to
    // the selection.
    systems.selectRow(row);
}

void typeInto(QLineEdit* field, const QString& text) {
    require(field && field->isEnabled(), "an enabled field for " + text.toStdString());
    field->setFocus();
    field->setText(text);
    // setText() does not emit editingFinished, so the signal is sent by hand to make the editor
    // take the value. Q_EMIT is needed because QT_NO_KEYWORDS removes the short form.
    Q_EMIT field->editingFinished();
}

// A window with the pop-ups open above it, as the screen shows them.
QImage picture(QWidget& window, const std::vector<QWidget*>& above = {}) {
    QImage image = window.grab().toImage();
    if (above.empty()) return image;
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    // The area starts as the window at (0, 0) and grows to hold each pop-up, in window
    // coordinates. For a 400x300 window and a 200x300 pop-up at (350, 100) it becomes 550x400. A
    // pop-up at x = -20 moves the left edge to -20, and the window is then drawn at x = 20. Parts
    // that nothing covers stay transparent.
    QRect area(QPoint(0, 0), image.size());
    for (QWidget* widget : above) area |= QRect(widget->mapToGlobal(QPoint(0, 0)) - origin, widget->size());
    QImage whole(area.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    QPainter painter(&whole);
    painter.drawImage(-area.topLeft(), image);
    for (QWidget* widget : above)
        painter.drawImage(widget->mapToGlobal(QPoint(0, 0)) - origin - area.topLeft(), widget->grab().toImage());
    return whole;
}

// Tracker 1 of the golden datagram, moved to (x, y).
std::vector<std::uint8_t> trackerAt(float x, float y) {
    // Each call works on a fresh copy, so the golden packet stays as it is. x goes into bytes 32
    // to 35 and y into 36 to 39, while the third float keeps its golden value. The floats are
    // copied in the host's byte order, which has to be little-endian to match the datagram.
    std::vector<std::uint8_t> datagram(test::kPSN2DataPacket.begin(), test::kPSN2DataPacket.end());
    std::memcpy(datagram.data() + kTrackerPosition, &x, sizeof x);
    std::memcpy(datagram.data() + kTrackerPosition + 4, &y, sizeof y);
    return datagram;
}

// Holds the running program and the socket that plays the tracker, and drives the one through its
// widgets while feeding it from the other. Both run on the same thread, so datagrams go out only
// while a wait or settle is given tracking() as its step.
class FirstShow {
public:
    explicit FirstShow(fs::path pictures) : pictures_(std::move(pictures)) {
        // Checked before the program is launched, so a host without the interface stops the run
        // before any window is used.
        require(tracker_.setMulticastInterface(kHostInterface).ok(),
                "a multicast socket on " + std::string(kHostInterface));
    }

    void run() {
        application_.launch();
        waitFor("networking", [&] { return application_.network().networkStarted(); });
        MainWindow& window = application_.window();
        window.resize(1180, 560);
        waitFor("the status line", [&] { return window.statusText().endsWith("Stopped"); });

        menuItem(window, "Pelomar", "Settings...")->trigger();
        settings_ = waitForWindow<SettingsWindow>("the settings window");
        // Worked at the size it is pictured at, so each table keeps its selected row in view.
        settings_->resize(kSettingsPicture);
        // The order matters, because later steps choose things by names that earlier ones typed:
        // "Show LAN" is used by both systems, "Performer" by the conversion and the logic action,
        // and "Stage" by the logic action.
        deviceInterfaces();
        inputSystem();
        coordinate();
        // Hidden rather than closed, since settings_ is looked up once and used until the end of
        // monitoring().
        settings_->hide();
        conversion();
        settings_->show();
        logicAction();
        sACNOutput();
        settings_->hide();
        startOutput();
        monitoring();
    }

    void quit() {
        // The zero timer fires once exec() is running, so the request is handled inside the event
        // loop; a quit made before exec() would have no effect. If the loop is still running after
        // 20000 ms, the guard timer ends it.
        QTimer::singleShot(0, [this] { application_.requestTerminate(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
        guard.start(20000);
        QCoreApplication::exec();
    }

private:
    // The settings window is shown again at the frame it keeps: each picture of it has one size.
    static constexpr QSize kSettingsPicture{1060, 400};
    void saveSettings(const char* name) {
        settings_->resize(kSettingsPicture);
        // Gives the new size time to reach the layout before the window is grabbed.
        settle();
        save(picture(*settings_), name);
    }

    void save(const QImage& image, const char* name) {
        const fs::path file = pictures_ / name;
        // Qt picks the image format from the file's suffix, so each name has to end in one it can
        // write.
        require(image.save(QString::fromStdString(file.string())), "writing " + file.string());
        std::printf("%s\n", file.c_str());
        std::fflush(stdout);
    }

    // Sends tracker 1 at (x, 1) on each turn of the events: walking along x across the stage,
    // or held at `x` for a picture whose figures should not depend on its timing.
    std::function<void()> tracking(std::optional<float> held = std::nullopt) {
        // The step captures this, so it must not outlive the object. Unheld, x follows 3 sin(0.8
        // t): it starts at 0, is about 2.15 after 1 s, and repeats about every 7.9 s between -3
        // and 3. That passes the zone's edges at -2 and 2 on both sides. The held value 1.2 with y
        // at 1 lies inside the zone.
        return [this, held] {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
            const float x = held.value_or(static_cast<float>(3.0 * std::sin(t * 0.8)));
            const auto sent = tracker_.sendTo(trackerAt(x, 1.0F), kTrackerGroup, kTrackerPort);
            if (!sent.ok()) fail("the tracker sends: " + sent.error().errorDescription());
            // Keeps the rate below 200 datagrams a second; without it the loop would send as fast
            // as it can turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    }

    void deviceInterfaces() {
        tab(*settings_, "System");
        button(*settings_, "Device Interfaces...")->click();
        auto* list = waitForWindow<DeviceInterfacesWindow>("the device interfaces window");
        QTableWidget* table = list->table();
        table->selectRow(0);
        // Setting the item's text makes the table report a changed item, as an edit in the cell
        // would.
        table->item(0, 1)->setText("Show LAN");
        clickButton(table->cellWidget(0, 2));
        auto* hosts = child<NetworkInterfacesPopup>(*list);
        require(hosts, "the host interface list");
        // tableRow() ends the run if the name is missing, so the list is given time to fill before
        // it is searched.
        waitFor("the host interfaces", [&] { return hosts->table()->rowCount() >= 2; });
        const int host = tableRow(*hosts->table(), 0, kHostInterface);
        hosts->table()->selectRow(host);
        settle();
        // The picture is taken while the list is open with the row highlighted, before the
        // cellClicked signal below makes the choice.
        const QImage choosing = picture(*list, {hosts});
        Q_EMIT hosts->table()->cellClicked(host, 0);
        settle();
        save(choosing, "device-interfaces.png");
        list->close();
    }

    void inputSystem() {
        auto* page = dynamic_cast<InputSystemsPage*>(tab(*settings_, "Input Systems"));
        require(page, "the input systems page");
        enableOnShowNetwork(*page, *page->systemsTable(), "PosiStageNet 2");
        saveSettings("input-systems.png");
    }

    void coordinate() {
        auto* page = dynamic_cast<CoordinateEditorPage*>(tab(*settings_, "Coordinates"));
        require(page, "the coordinates page");
        button(*page, "Add Coordinate")->click();
        QAbstractItemModel& table = *page->table()->model();
        // The storage folder is new, so the coordinate just added must be the only one, and row 0
        // is known to be it.
        require(table.rowCount() == 1, "one coordinate");
        // A plain model index kept across the edits below. It stays valid only as long as none of
        // them inserts, removes or resets rows.
        const QModelIndex row = table.index(0, 0);
        setCell(table, row, "Label", "Performer");
        for (const char* axis : {"X", "Y"}) {
            // setCell() reads a pop-up's items at the moment of the call, so the type is set first
            // and the input and variable are looked up in what the row offers after that.
            setCell(table, row, QString("%1 Type").arg(axis), "PosiStageNet 2");
            setCell(table, row, QString("%1 Input").arg(axis), "1");
            setCell(table, row, QString("%1 Variable").arg(axis), axis);
        }
        // The coordinate is selected before the zone is added, so that the zone has a coordinate
        // to belong to.
        page->table()->selectRow(0);
        button(*page, "Add Zone")->click();
        QAbstractItemModel& zones = *page->zoneOutline()->model();
        require(zones.rowCount() == 1, "one zone");
        const QModelIndex zone = zones.index(0, 0);
        setCell(zones, zone, "Label", "Stage");
        setCell(zones, zone, "Min X", "-2");
        setCell(zones, zone, "Max X", "2");
        setCell(zones, zone, "Min Y", "0");
        setCell(zones, zone, "Max Y", "2");
        saveSettings("coordinates.png");
    }

    void conversion() {
        MainWindow& window = application_.window();
        window.raise();
        button(window, "+ Array")->click();
        QTreeView* outline = window.outlineView(Outline::edit);
        QAbstractItemModel& model = *outline->model();
        waitFor("the new conversion", [&] { return model.rowCount() == 1; });
        const QModelIndex row = model.index(0, 0);
        setOutlineCell(model, row, "Label", "Follow X");
        setOutlineCell(model, row, "Coordinate", "Performer");
        setOutlineCell(model, row, "Dimensions", "1D X");
        setOutlineCell(model, row, "Output", "sACN");
        setOutlineCell(model, row, "Address", "1/1");
        setOutlineCell(model, row, "16 Bit", "off");
        // This column is addressed by its enum value instead of a header title, so
        // setOutlineCell() is not used for it.
        require(model.setData(row.siblingAtColumn(static_cast<int>(OutlineColumn::enabled)), Qt::Checked,
                              Qt::CheckStateRole),
                "the conversion switched on");
        settle();

        const QModelIndex grid = row.siblingAtColumn(column(model, "Grid"));
        // visualRect() is in viewport coordinates, and the click goes to the viewport at that
        // point. A cell scrolled out of view would be missed, so it is brought into view first.
        outline->scrollTo(grid);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(grid).center());
        auto* editor = waitForWindow<InputOutputPopover>("the array editor");
        // The input range is the full reach of the walk in tracking(). The held position 1.2 lies
        // at (1.2 + 3) / 6 = 0.7 of it.
        typeInto(editor->field(ArrayField::inputMinX), "-3");
        typeInto(editor->field(ArrayField::inputMaxX), "3");
        typeInto(editor->field(outputField(Conversion::cornerIndex(0, 0, 0))), "0");
        // 255 is the top of an 8-bit level, in keeping with "16 Bit" being set to off above.
        typeInto(editor->field(outputField(Conversion::cornerIndex(2, 0, 0))), "255");
        QCheckBox* linear = editor->check(ArrayCheck::linear);
        // A click toggles, so the state is read first and a box that is already checked is left
        // alone.
        if (!linear->isChecked()) linear->click();
        settle();
        save(picture(*editor), "array-editor.png");
        editor->close();
        settle();
    }

    // No picture is taken here. monitoring() returns to this page for it once the tracker is
    // sending from inside the zone.
    void logicAction() {
        auto* page = dynamic_cast<LogicEditorPage*>(tab(*settings_, "Logic"));
        require(page, "the logic page");
        button(*page, "Add Logic Action")->click();
        QAbstractItemModel& table = *page->table()->model();
        require(table.rowCount() == 1, "one logic action");
        const QModelIndex row = table.index(0, 0);
        setCell(table, row, "Label", "On stage");
        setCell(table, row, "Coordinate", "Performer");
        setCell(table, row, "Comparison", "Is Inside");
        setCell(table, row, "Zone", "Stage");
    }

    void sACNOutput() {
        auto* page = dynamic_cast<OutputSystemsPage*>(tab(*settings_, "Output Systems"));
        require(page, "the output systems page");
        enableOnShowNetwork(*page, *page->systemsTable(), "sACN");
        saveSettings("output-systems.png");
    }

    void startOutput() {
        MainWindow& window = application_.window();
        // Restarts the clock of the walk, so the tracker sets out from x = 0 when output is
        // started.
        started_ = std::chrono::steady_clock::now();
        button(window, "Start Output")->click();
        waitFor(
            "output", [&] { return window.statusText().endsWith("Started"); }, tracking());
        // The input indicator turns green at the next liveness pass, every 4 s.
        settle(4500, tracking(kOnStage));
        // The 4500 ms of settling just before outlast a 4 s gap between passes by 500 ms, so a
        // pass falls within it wherever in the cycle it began.
        save(picture(window), "main-window.png");

        QTreeView* outline = window.outlineView(Outline::edit);
        const QModelIndex monitor = outline->model()->index(0, column(*outline->model(), "Monitor"));
        outline->scrollTo(monitor);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(monitor).center());
        auto* live = waitForWindow<MonitorViewController>("the live monitor");
        settle(1000, tracking(kOnStage));
        save(picture(*live), "live-monitor.png");
        live->close();
    }

    void monitoring() {
        MainWindow& window = application_.window();
        menuItem(window, "Window", "Input Monitoring")->trigger();
        auto* inputs = waitForWindow<InputCacheWindow>("input monitoring");
        inputs->resize(760, 360);
        MonitoringTable& caches = inputs->cachesTable();
        // match() searches column 0 and stops at the first hit by default, so the check below
        // fails only when there is no such row.
        const QModelIndexList psn = caches.model().match(caches.model().index(0, 0), Qt::DisplayRole, "PosiStageNet 2");
        require(psn.size() == 1, "the PosiStageNet 2 cache");
        caches.selectRow(static_cast<std::size_t>(psn.front().row()));
        // Datagrams stop between steps, so each monitoring window gets its own second of them, at
        // the held position, before its picture.
        settle(1000, tracking(kOnStage));
        save(picture(*inputs), "input-monitoring.png");
        inputs->close();

        menuItem(window, "Window", "Coordinate Monitoring")->trigger();
        auto* coordinates = waitForWindow<CoordinateCacheWindow>("coordinate monitoring");
        coordinates->resize(760, 360);
        settle(1000, tracking(kOnStage));
        save(picture(*coordinates), "coordinate-monitoring.png");
        coordinates->close();

        menuItem(window, "Window", "Output Monitoring")->trigger();
        auto* outputs = waitForWindow<OutputCacheWindow>("output monitoring");
        outputs->resize(760, 360);
        outputs->universesTable().selectRow(0);
        settle(1000, tracking(kOnStage));
        save(picture(*outputs), "output-monitoring.png");
        outputs->close();

        settings_->show();
        tab(*settings_, "Logic");
        settle(1000, tracking(kOnStage));
        saveSettings("logic.png");
        settings_->hide();
    }

    fs::path pictures_;
    PelomarApplication application_;
    // Borrowed from the application and null until run() has found the window. The steps that use
    // it run only after that.
    SettingsWindow* settings_ = nullptr;
    net::UdpSocket tracker_;
    // Time zero for the walk in tracking(); startOutput() sets it again.
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace
}  // namespace pelomar

int main(int argc, char** argv) {
    // A wrong call returns 2, while a step that fails during the run exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER (run by ./scripts/screenshots)\n", argv[0]);
        return 2;
    }
    const std::filesystem::path pictures = std::filesystem::absolute(argv[1]);
    QApplication application(argc, argv);
    QApplication::setStyle("Fusion");
    // Declared before the show, so it is destroyed after it: the folder is removed only once the
    // program that stores into it is gone.
    QTemporaryDir home;
    // Has to come before FirstShow is constructed, because the program is a member of it and is
    // built along with it.
    pelomar::System::setUserDataFolder(std::filesystem::path(home.path().toStdString()));
    std::filesystem::create_directories(pictures);
    pelomar::FirstShow show(pictures);
    show.run();
    show.quit();
    return 0;
}
