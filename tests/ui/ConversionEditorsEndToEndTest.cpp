// The program offscreen with the real engine on loopback and our sACN package's source in a
// process of its own: two array conversions and a map follow a coordinate driven by the
// source's level on universe 7; edits made in the array, map and 3D editors, the smoothing
// popover and the address tool reach their levels on the wire, which tshark reads as E1.31.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/FileIO.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "protocols/sacn/MulticastAddress.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/ports/OutlineCellRoles.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/InteropSource.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
// Qt's keyword macro would eat the wire helpers' field of that name; our code uses Q_SLOTS.
#undef slots
#include "support/SACNWire.h"
#include "support/SourceTrackedShow.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedShow.h"
#include "ui/PelomarApplication.h"
#include "ui/console/OpenedConsoleTab.h"
#include "ui/conversion_editors/CreateOffsetVariablePage.h"
#include "ui/conversion_editors/InputOutputMapPopover.h"
#include "ui/conversion_editors/InputOutputPopover.h"
#include "ui/conversion_editors/ModifyAddressPage.h"
#include "ui/conversion_editors/SmoothingPopover.h"
#include "ui/conversion_editors/SourceTargetPopover.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The source sends universe 7 (its own choice); the plain array sends on a universe no other
// test uses, the intensity array on 7, where it takes the source's level as its full.
constexpr std::uint16_t kSourceUniverse = 7;
constexpr std::uint16_t kArrayUniverse = 4306;
constexpr std::int64_t kIntensityAddress = 20;
// The map sends on a universe of its own until the address tool moves it, with the plain
// array, to universe 2.
constexpr std::uint16_t kMapUniverse = 4307;
constexpr std::uint16_t kRenumberedUniverse = 2;
// No one sends here: a coordinate read from it stands at its variable's minimum.
constexpr std::uint16_t kIdleUniverse = 4308;
constexpr const char* kSourceCID = "2A0F5C61-7B3E-4D9A-9C14-55E0B7D3A812";
constexpr std::size_t kFirstSlot = 126;
constexpr std::size_t kCIDOffset = 22;
constexpr std::size_t kUniverseOffset = 113;

struct Show {
    std::shared_ptr<Conversion> array;
    std::shared_ptr<Conversion> intensity;
    std::shared_ptr<Conversion> map;  // no points yet
};

// The source's first slot drives variable 1 (0...1000), which is coordinate 1's X; both
// conversions follow it along X from 0 to 1000. The plain array goes from 10 to 250, the
// intensity array stands at 50 % everywhere. Both may be put on another universe than the
// source's.
Show writeWorkingCopy(const fs::path& folder, std::uint16_t sourceUniverse = kSourceUniverse) {
    Settings show;
    show.setAutoStart(true);
    test::addSourceTrack(show, sourceUniverse);

    auto follow = [](ConversionType type, std::uint16_t universe, std::int64_t address) {
        auto c = std::make_shared<Conversion>(false);
        c->setConversionType(type);
        c->setDimensions(Dimensions::oneX);
        c->setLinear(true);
        c->setBit16(false);
        c->setEnabled(true);
        c->setCoordinateIdentifier(1);
        c->setCoordinateIdentifierRunning(1);
        c->setOutputUniverse(universe);
        c->setOutputAddress(address);
        return c;
    };
    Show made{follow(ConversionType::array, kArrayUniverse, 1),
              follow(ConversionType::arrayIntensity, sourceUniverse, kIntensityAddress),
              follow(ConversionType::map, kMapUniverse, 1)};
    made.map->setLabel("Map");
    made.map->setIntegerOutput(true);
    made.array->setLabel("Plain");
    made.array->setOutputCorner(Conversion::cornerIndex(0, 0, 0), 10);
    made.array->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 250);
    made.intensity->setLabel("Intensity");
    for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner) made.intensity->setOutputCorner(corner, 50);
    show.setConversions({made.array, made.intensity, made.map});
    show.rootGroup()->setChildren({made.array->identifier(), made.intensity->identifier(), made.map->identifier()});
    fs::create_directories(folder);
    EXPECT_TRUE(replaceFile(folder / "Settings.pmf", archiveShow(show)));
    return made;
}

// The same input and coordinate with a 16-bit pan/tilt pair aimed at it from a fixed pose on
// the plain array's universe: pan on slots 1 and 2, tilt on 3 and 4.
std::shared_ptr<Conversion> writePanTiltCopy(const fs::path& folder) {
    Settings show;
    show.setAutoStart(true);
    test::addSourceTrack(show, kSourceUniverse);
    const std::shared_ptr<Conversion> pan = test::addAimedPair(show, kArrayUniverse);
    fs::create_directories(folder);
    EXPECT_TRUE(replaceFile(folder / "Settings.pmf", archiveShow(show)));
    return pan;
}

// What the program sent: its own frames of the universes captured, in arrival order.
class Wire {
public:
    explicit Wire(const std::vector<std::uint16_t>& universes) {
        for (std::uint16_t universe : universes)
            captures_.push_back(std::make_unique<test::GroupCapture>(sacn::ipv4MulticastAddress(universe), queue_,
                                                                     [this](test::Captured c) { keep(std::move(c)); }));
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    std::vector<test::Captured> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The level of a slot in the frames of one universe from `from` on, in order. A socket
    // bound to the port hears every group joined on the host, so the universe is read from
    // the frame itself.
    std::vector<int> levels(std::size_t from, std::uint16_t universe, std::int64_t slot) {
        std::lock_guard lock(mutex_);
        std::vector<int> found;
        for (std::size_t i = from; i < frames_.size(); ++i) {
            const test::Bytes& bytes = frames_[i].bytes;
            const std::size_t at = kFirstSlot + static_cast<std::size_t>(slot) - 1;
            if (bytes.size() <= at || bytes[kFirstSlot - 1] != 0) continue;
            if ((bytes[kUniverseOffset] << 8 | bytes[kUniverseOffset + 1]) != universe) continue;
            found.push_back(bytes[at]);
        }
        return found;
    }

private:
    void keep(test::Captured c) {
        // The source's own frames of universe 7 are not the program's.
        const Uuid source = *Uuid::fromString(kSourceCID);
        if (c.bytes.size() >= kCIDOffset + 16 &&
            std::equal(source.bytes().begin(), source.bytes().end(), c.bytes.begin() + kCIDOffset))
            return;
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(c));
    }

    dispatch::SerialQueue queue_{"capture"};
    std::mutex mutex_;
    std::vector<test::Captured> frames_;
    std::vector<std::unique_ptr<test::GroupCapture>> captures_;
};

class ConversionEditorsEndToEnd : public ::testing::Test {
protected:
    // What the frames are captured of; the test's own sockets join these groups.
    explicit ConversionEditorsEndToEnd(
        const std::vector<std::uint16_t>& captured = {kArrayUniverse, kSourceUniverse, kMapUniverse, kRenumberedUniverse})
        : wire(captured) {}

    // The source ticks and Qt's events run until `done` or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            EXPECT_EQ(source.command("tick"), "ok");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    void runFor(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        runUntil([&] { return std::chrono::steady_clock::now() > until; });
    }
    bool levelSeen(std::size_t from, std::uint16_t universe, std::int64_t slot, int level) {
        const std::vector<int> seen = wire.levels(from, universe, slot);
        return std::find(seen.begin(), seen.end(), level) != seen.end();
    }
    // A press and release on the button in the conversion's cell of the Edit outline.
    void clickCell(MainWindow& window, const Conversion& conversion, OutlineColumn column) {
        QTreeView* edit = window.outlineView(Outline::edit);
        edit->setColumnHidden(static_cast<int>(column), false);
        QAbstractItemModel* model = edit->model();
        const QModelIndexList found = model->match(model->index(0, 0), kIdentifierRole,
                                                   QString::fromStdString(conversion.identifier().toString()));
        ASSERT_EQ(found.size(), 1);
        const QModelIndex cell = found.front().siblingAtColumn(static_cast<int>(column));
        edit->scrollTo(cell);
        const QPointF at = QRectF(edit->visualRect(cell)).center();
        for (QEvent::Type kind : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(kind, at, edit->viewport()->mapToGlobal(at), Qt::LeftButton,
                              kind == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(edit->viewport(), &event);
        }
        QCoreApplication::processEvents();
    }
    // The array editor opened from the conversion's row, its maximum-X corner focused.
    QLineEdit* openCorner(MainWindow& window, const Conversion& conversion) {
        for (auto* old : window.findChildren<InputOutputPopover*>()) old->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clickCell(window, conversion, OutlineColumn::dimensionGrid);
        auto* popover = window.findChild<InputOutputPopover*>();
        if (!popover) return nullptr;
        QLineEdit* corner = popover->field(outputField(Conversion::cornerIndex(2, 0, 0)));
        corner->setFocus();
        return corner;
    }
    // The program's own way out, with a guard should it hang.
    static void quit(PelomarApplication& application) {
        test::terminateAndRun(application);
    }
    void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    test::InteropSource source{PELOMAR_SACN_INTEROP_SOURCE, kSourceCID};
    Wire wire;
};

TEST_F(ConversionEditorsEndToEnd, EditorEditsReachTheLevelsOnTheWire) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ASSERT_TRUE(source.started());
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    const Show show = writeWorkingCopy(data / "com.ostvale.Pelomar");
    // The tracker at X 0; the console's level under the intensity array at full.
    ASSERT_EQ(source.command("level 0 0"), "ok");
    ASSERT_EQ(source.command("level 19 255"), "ok");

    std::size_t typedFrom = 0;
    std::size_t smoothedFrom = 0;
    std::size_t jumpFrom = 0;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(runUntil([&] { return application.network().converting(); }));
        MainWindow& window = application.window();
        const std::shared_ptr<Conversion> plain = Settings::current().conversions().at(0);
        const std::shared_ptr<Conversion> intensity = Settings::current().conversions().at(1);

        // The coordinate follows the source: the plain array from its minimum to its maximum.
        ASSERT_TRUE(runUntil([&] { return levelSeen(0, kArrayUniverse, 1, 10); }));
        ASSERT_TRUE(runUntil([&] { return levelSeen(0, kSourceUniverse, kIntensityAddress, 128); }));
        std::size_t from = wire.size();
        ASSERT_EQ(source.command("level 0 255"), "ok");
        ASSERT_TRUE(runUntil([&] { return levelSeen(from, kArrayUniverse, 1, 250); }));

        // A corner typed in the editor.
        QLineEdit* corner = openCorner(window, *plain);
        ASSERT_TRUE(corner);
        typedFrom = wire.size();
        type(corner, "120");
        EXPECT_EQ(plain->outputCorner(Conversion::cornerIndex(2, 0, 0)), 120);
        EXPECT_TRUE(runUntil([&] { return levelSeen(typedFrom, kArrayUniverse, 1, 120); }));

        // An intensity corner typed to 100 is the source's full level; Up stores 101, which the
        // engine holds at full instead of wrapping.
        corner = openCorner(window, *intensity);
        ASSERT_TRUE(corner);
        type(corner, "100");
        EXPECT_TRUE(runUntil([&] { return levelSeen(typedFrom, kSourceUniverse, kIntensityAddress, 255); }));
        QTest::keyClick(corner, Qt::Key_Up);
        EXPECT_EQ(intensity->outputCorner(Conversion::cornerIndex(2, 0, 0)), 101);
        from = wire.size();
        runFor(500ms);
        const std::vector<int> full = wire.levels(from, kSourceUniverse, kIntensityAddress);
        EXPECT_FALSE(full.empty());
        EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](int level) { return level == 255; }));

        // Smoothing 14 from the popover: the level holds where it stands, then a jump of the
        // corner spreads over several frames.
        for (auto* old : window.findChildren<InputOutputPopover*>()) old->close();
        clickCell(window, *plain, OutlineColumn::smoothing);
        auto* smoothing = window.findChild<SmoothingPopover*>();
        ASSERT_TRUE(smoothing);
        smoothing->slider()->setValue(14);
        EXPECT_EQ(plain->lowPassFilter().filterFactor, 0.8);
        smoothing->close();
        smoothedFrom = wire.size();
        runFor(500ms);
        const std::vector<int> held = wire.levels(smoothedFrom, kArrayUniverse, 1);
        EXPECT_FALSE(held.empty());
        EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](int level) { return level == 120; }));

        corner = openCorner(window, *plain);
        ASSERT_TRUE(corner);
        jumpFrom = wire.size();
        type(corner, "250");
        EXPECT_TRUE(runUntil([&] { return levelSeen(jumpFrom, kArrayUniverse, 1, 250); }));
        const std::vector<int> rise = wire.levels(jumpFrom, kArrayUniverse, 1);
        const std::set<int> between(std::find_if(rise.begin(), rise.end(), [](int l) { return l > 120; }),
                                    std::find(rise.begin(), rise.end(), 250));
        EXPECT_GE(between.size(), 3u) << "the jump should take several frames";
        EXPECT_TRUE(std::is_sorted(rise.begin(), rise.end()));

        quit(application);
    }
    System::setUserDataFolder(std::nullopt);

    // tshark reads the same levels from the program's frames.
    const std::vector<test::Captured> frames = wire.frames();
    const std::string pcap = (data / "editors.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark dissects every frame as E1.31";
    bool typed = false, full = false, rose = false;
    for (std::size_t i = typedFrom; i < decoded.size(); ++i) {
        const test::Decoded& d = decoded[i];
        EXPECT_FALSE(d.malformed);
        if (d.startCode != 0 || d.slots.size() < static_cast<std::size_t>(kIntensityAddress)) continue;
        if (d.universe == kArrayUniverse && d.slots[0] == 120) typed = true;
        if (d.universe == kArrayUniverse && i >= jumpFrom && d.slots[0] > 120 && d.slots[0] < 250) rose = true;
        if (d.universe == kSourceUniverse && d.slots[kIntensityAddress - 1] == 255) full = true;
    }
    EXPECT_TRUE(typed);
    EXPECT_TRUE(full);
    EXPECT_TRUE(rose);
}

// Points typed into the map editor of an sACN map reach its level; the address tool moves the
// map and the plain array to universe 2, where their levels go on, and the old slots go dark.
TEST_F(ConversionEditorsEndToEnd, MapPointsAndRenumberedAddressesReachTheWire) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ASSERT_TRUE(source.started());
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    writeWorkingCopy(data / "com.ostvale.Pelomar");
    ASSERT_EQ(source.command("level 0 0"), "ok");

    std::size_t renumberedFrom = 0;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(runUntil([&] { return application.network().converting(); }));
        MainWindow& window = application.window();
        const std::shared_ptr<Conversion> plain = Settings::current().conversions().at(0);
        const std::shared_ptr<Conversion> map = Settings::current().conversions().at(2);
        ASSERT_TRUE(runUntil([&] { return levelSeen(0, kArrayUniverse, 1, 10); }));

        // A point added and its output typed in the editor's table.
        clickCell(window, *map, OutlineColumn::dimensionGrid);
        // By name: neither class declares its own meta-object for findChild to tell apart.
        auto* popover = dynamic_cast<InputOutputMapPopover*>(window.findChild<QWidget*>("InputOutputMapViewController"));
        ASSERT_TRUE(popover);
        popover->points()->addButton()->click();
        QTableView* table = popover->points()->table();
        ASSERT_EQ(table->model()->rowCount(), 1);
        const QModelIndex output = table->model()->index(0, 3);
        table->setCurrentIndex(output);
        table->edit(output);
        QWidget* editor = table->indexWidget(output);
        ASSERT_TRUE(editor);
        QTest::keyClicks(editor, "77");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_EQ(map->mapPoints()->at(0)->output(), 77);
        EXPECT_TRUE(runUntil([&] { return levelSeen(0, kMapUniverse, 1, 77); }));
        popover->close();

        // Both renumbered from 2/1: the old universes' slots are released, the new ones carry
        // the same levels.
        auto* page = dynamic_cast<ModifyAddressPage*>(window.findChild<QWidget*>("ModifyAddressViewController"));
        ASSERT_TRUE(page);
        page->controller().setAddressType(AddressType::output);
        page->controller().conversionSelectionChanged({plain, map});
        ASSERT_TRUE(runUntil([&] { return page->controller().modifyConversions().size() == 2; }));
        page->controller().textChanged(AddressField::startAddress, "2/1");
        renumberedFrom = wire.size();
        page->findChild<QPushButton*>("modifyAddresses")->click();
        EXPECT_EQ(plain->outputUniverse(), kRenumberedUniverse);
        EXPECT_EQ(map->outputAddress(), 2);
        EXPECT_TRUE(runUntil([&] { return levelSeen(renumberedFrom, kRenumberedUniverse, 1, 10); }));
        EXPECT_TRUE(runUntil([&] { return levelSeen(renumberedFrom, kRenumberedUniverse, 2, 77); }));
        runFor(500ms);
        const std::size_t settled = wire.size();
        runFor(500ms);
        for (const auto& [universe, slot] : {std::pair{kArrayUniverse, 1}, std::pair{kMapUniverse, 1}}) {
            const std::vector<int> after = wire.levels(settled, universe, slot);
            EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int level) { return level == 0; }))
                << "universe " << universe << " still carries the old level";
        }

        quit(application);
    }
    System::setUserDataFolder(std::nullopt);

    const std::vector<test::Captured> frames = wire.frames();
    const std::string pcap = (data / "map_and_addresses.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark dissects every frame as E1.31";
    bool mapped = false, moved = false;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const test::Decoded& d = decoded[i];
        EXPECT_FALSE(d.malformed);
        if (d.startCode != 0 || d.slots.size() < 2) continue;
        if (d.universe == kMapUniverse && d.slots[0] == 77) mapped = true;
        if (i >= renumberedFrom && d.universe == kRenumberedUniverse && d.slots[0] == 10 && d.slots[1] == 77)
            moved = true;
    }
    EXPECT_TRUE(mapped);
    EXPECT_TRUE(moved);
}

// A pan offset typed into the 3D editor of an sACN pan/tilt pair turns its pan on the wire.
TEST_F(ConversionEditorsEndToEnd, APanOffsetTypedIntoThe3DEditorTurnsThePanOnTheWire) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    ASSERT_TRUE(source.started());
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    writePanTiltCopy(data / "com.ostvale.Pelomar");
    ASSERT_EQ(source.command("level 0 128"), "ok");

    std::size_t typedFrom = 0;
    int before = -1;
    int after = -1;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(runUntil([&] { return application.network().converting(); }));
        MainWindow& window = application.window();
        const std::shared_ptr<Conversion> pan = Settings::current().conversions().at(0);
        ASSERT_EQ(pan->conversionType(), ConversionType::sourceTargetPanTilt);
        // The pan's coarse level once the target has settled.
        ASSERT_TRUE(runUntil([&] { return !wire.levels(0, kArrayUniverse, 1).empty(); }));
        runFor(300ms);
        std::size_t from = wire.size();
        runFor(300ms);
        const std::vector<int> settled = wire.levels(from, kArrayUniverse, 1);
        ASSERT_FALSE(settled.empty());
        before = settled.back();

        clickCell(window, *pan, OutlineColumn::dimensionGrid);
        auto* popover =
            dynamic_cast<SourceTargetPopover*>(window.findChild<QWidget*>("InputOutputSourceTargetViewController"));
        ASSERT_TRUE(popover);
        QLineEdit* offset = popover->field(SourceTargetField::panOffset);
        ASSERT_TRUE(offset->isEnabled());
        offset->setFocus();
        typedFrom = wire.size();
        type(offset, "90");
        EXPECT_EQ(pan->conversion3D()->panOffset(), 90.0f);
        EXPECT_EQ(Settings::current().conversion(*pan)->conversion3D()->panOffset(), 90.0f);
        EXPECT_TRUE(runUntil([&] {
            const std::vector<int> seen = wire.levels(typedFrom, kArrayUniverse, 1);
            return !seen.empty() && std::abs(seen.back() - before) > 20;
        })) << "the pan level stays at "
            << before;
        after = wire.levels(typedFrom, kArrayUniverse, 1).back();
        popover->close();
        quit(application);
    }
    System::setUserDataFolder(std::nullopt);

    const std::vector<test::Captured> frames = wire.frames();
    const std::string pcap = (data / "pan_offset.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark dissects every frame as E1.31";
    bool turned = false;
    for (std::size_t i = typedFrom; i < decoded.size(); ++i) {
        const test::Decoded& d = decoded[i];
        // Which frame, so that a sender other than the program shows.
        EXPECT_FALSE(d.malformed) << "frame " << i << " of " << frames[i].bytes.size() << " bytes from "
                                  << frames[i].from.address << ":" << frames[i].from.port;
        if (d.startCode == 0 && d.universe == kArrayUniverse && !d.slots.empty() && d.slots[0] == after) turned = true;
    }
    EXPECT_TRUE(turned) << "tshark never read the turned pan level " << after;
}

// Only the plain array's frames are captured: the test's own sockets join no other group.
class OffsetVariablesEndToEnd : public ConversionEditorsEndToEnd {
protected:
    OffsetVariablesEndToEnd() : ConversionEditorsEndToEnd({kArrayUniverse}) {}
};

// The coordinate stands still at X 0; Create and Assign gives the plain array an X offset
// variable on the source's universe, which the program joins, and the source's level then
// moves the array's output from its minimum to its maximum.
TEST_F(OffsetVariablesEndToEnd, CreateAndAssignReceivesTheVariablesUniverseAndItsLevelsShiftTheOutput) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    ASSERT_TRUE(source.started());
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    writeWorkingCopy(data / "com.ostvale.Pelomar", kIdleUniverse);
    ASSERT_EQ(source.command("level 0 255"), "ok");
    const std::string group = sacn::ipv4MulticastAddress(kSourceUniverse);
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(runUntil([&] { return application.network().converting(); }));
        const std::shared_ptr<Conversion> plain = Settings::current().conversions().at(0);
        // Offset controllers move a desk-controlled conversion; no console channel reaches
        // this one, so it stays on.
        plain->setDeskControl(true);
        plain->setDeskEnabled(true);
        ASSERT_TRUE(runUntil([&] { return levelSeen(0, kArrayUniverse, 1, 10); }));
        EXPECT_FALSE(test::loopbackJoined(group)) << "nothing receives the source's universe yet";

        auto* page = dynamic_cast<CreateOffsetVariablePage*>(
            application.window().findChild<QWidget*>("CreateOffsetVariableViewController"));
        ASSERT_TRUE(page);
        page->controller().conversionSelectionChanged({plain});
        ASSERT_TRUE(runUntil([&] { return page->controller().selectedConversions().size() == 1; }));
        page->field(OffsetVariableField::startAddress)->setText("7/1");
        page->controller().textChanged(OffsetVariableField::startAddress, "7/1");
        test::pressInNextAlert("Continue");
        const std::size_t from = wire.size();
        page->findChild<QPushButton*>("createAndAssignButton")->click();
        EXPECT_EQ(plain->inputXOffsetController(), 2);
        EXPECT_TRUE(runUntil([&] { return test::loopbackJoined(group); })) << group << " is not joined";
        EXPECT_TRUE(runUntil([&] { return levelSeen(from, kArrayUniverse, 1, 250); }))
            << "the source's full level moves X by 1000";
        const std::size_t lowered = wire.size();
        ASSERT_EQ(source.command("level 0 0"), "ok");
        EXPECT_TRUE(runUntil([&] { return levelSeen(lowered, kArrayUniverse, 1, 10); }));

        quit(application);
    }
    System::setUserDataFolder(std::nullopt);
}

}  // namespace
}  // namespace pelomar
