// The program offscreen with networking started: a conversion switched on in its Edit
// outline cell sends its level over sACN once its tracker moves, and switched off releases
// the slot; tshark reads the frames as E1.31.
// The wire helpers name a field `slots`, which Qt's keyword macros would swallow.
#define QT_NO_KEYWORDS
#include <QCoreApplication>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/FileIO.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "protocols/sacn/MulticastAddress.h"
#include "shell/AppDelegate.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"
#include "ui/PelomarApplication.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// A universe no other test sends on: the tests share one namespace, and the program test
// sends level 200 on 42 too.
constexpr std::int64_t kUniverse = 4304;
constexpr std::size_t kStartCode = 125;
constexpr const char* kPSNGroup = "236.10.10.10";

template <typename Done>
bool processEventsUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

test::Bytes seed(const std::string& name) {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Output starts by itself; a PosiStageNet input on `port`, one sACN output system, one
// coordinate on the datagram's tracker and one disabled conversion whose every corner is
// 200, so its level does not depend on where the tracker stands.
std::shared_ptr<Conversion> writeWorkingCopy(const fs::path& folder, const test::Bytes& datagram, std::uint16_t port) {
    addInputShowClasses();
    addSpatialShowClasses();
    Settings show;
    show.setAutoStart(true);
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn2);
    psn->setPorts({port});
    psn->setEnabled(true);
    setShowInputSystems(show, {psn});
    auto system = std::make_shared<OutputSystem_SACN>();
    system->setEnabled(true);
    show.setOutputSystems({system});
    const PacketConversionResult parsed = parsePSN2Packet(datagram);
    EXPECT_TRUE(parsed.hasInputs());
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::psn2));
    if (parsed.hasInputs()) coordinate->setXIdentifier(parsed.inputs.front().identifier);
    coordinate->setXVariableIdentifier("X");
    setShowCoordinates(show, {coordinate});
    auto conversion = std::make_shared<Conversion>(false);
    for (int k = 0; k < Conversion::kOutputCornerCount; ++k) conversion->setOutputCorner(k, 200);
    conversion->setBit16(false);
    conversion->setEnabled(false);
    conversion->setCoordinateIdentifier(1);
    conversion->setCoordinateIdentifierRunning(1);
    conversion->setOutputUniverse(kUniverse);
    conversion->setOutputAddress(1);
    show.setConversions({conversion});
    show.rootGroup()->setChildren({conversion->identifier()});
    fs::create_directories(folder);
    EXPECT_TRUE(replaceFile(folder / "Settings.pmf", archiveShow(show)));
    return conversion;
}

std::optional<int> firstSlot(const test::Bytes& packet) {
    if (packet.size() <= kStartCode + 1 || packet[kStartCode] != 0) return std::nullopt;
    return packet[kStartCode + 1];
}

TEST(CellEditsEndToEnd, EnablingInTheCellSendsTheLevelAndDisablingReleasesTheSlot) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    const test::Bytes datagram = seed("psn2_packet_fuzz/encoder-data.bin");
    std::uint16_t port = 0;
    {
        net::UdpSocket probe;
        ASSERT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
        port = probe.localEndpoint().value().port;
    }
    const std::shared_ptr<Conversion> written = writeWorkingCopy(data / "com.ostvale.Pelomar", datagram, port);
    net::UdpSocket tracker;
    ASSERT_TRUE(tracker.setMulticastInterface("lo").ok());
    // The tracker's datagram, while events run, until `done` or the time is up.
    auto sendUntil = [&](const std::function<bool()>& done) {
        return processEventsUntil([&] {
            EXPECT_TRUE(tracker.sendTo(datagram, kPSNGroup, port).ok());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return done();
        });
    };

    std::mutex mutex;
    std::vector<test::Captured> captured;
    dispatch::SerialQueue captureQueue("capture");
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kUniverse), captureQueue, [&](test::Captured datagram) {
        std::lock_guard lock(mutex);
        captured.push_back(std::move(datagram));
    });
    auto levelSeenSince = [&](std::size_t from, int level) {
        std::lock_guard lock(mutex);
        for (std::size_t i = from; i < captured.size(); ++i)
            if (firstSlot(captured[i].bytes) == level) return true;
        return false;
    };
    auto capturedCount = [&] {
        std::lock_guard lock(mutex);
        return captured.size();
    };

    std::size_t enabledFrom = 0, disabledFrom = 0;
    {
        PelomarApplication application;
        application.launch();
        ASSERT_TRUE(processEventsUntil([&] { return application.network().converting(); }));
        MainWindow& window = application.window();
        QAbstractItemModel* model = window.outlineView(Outline::edit)->model();
        const QModelIndexList found =
            model->match(model->index(0, 0), kIdentifierRole, QString::fromStdString(written->identifier().toString()));
        ASSERT_EQ(found.size(), 1);
        const QModelIndex cell = found.front().siblingAtColumn(static_cast<int>(OutlineColumn::enabled));
        ASSERT_EQ(cell.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
        // The tracker stays still until the conversion is on: the same datagram again is no move.
        EXPECT_FALSE(processEventsUntil([&] { return levelSeenSince(0, 200); }, std::chrono::seconds(1)));

        enabledFrom = capturedCount();
        ASSERT_TRUE(model->setData(cell, Qt::Checked, Qt::CheckStateRole));
        EXPECT_EQ(cell.data(Qt::CheckStateRole).toInt(), Qt::Checked);
        EXPECT_TRUE(sendUntil([&] { return levelSeenSince(enabledFrom, 200); }));

        disabledFrom = capturedCount();
        ASSERT_TRUE(model->setData(cell, Qt::Unchecked, Qt::CheckStateRole));
        EXPECT_TRUE(processEventsUntil([&] { return levelSeenSince(disabledFrom, 0); }));

        QTimer::singleShot(0, [&] { application.requestTerminate(); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
        guard.start(20000);
        QCoreApplication::exec();
    }
    System::setUserDataFolder(std::nullopt);

    std::vector<test::Captured> frames;
    {
        std::lock_guard lock(mutex);
        frames = captured;
    }
    const std::string pcap = (data / "cells.pcap").string();
    test::writePcap(pcap, frames);
    const std::vector<test::Decoded> decoded = test::decodeWithTshark(pcap);
    ASSERT_EQ(decoded.size(), frames.size()) << "tshark dissects every frame as E1.31";
    bool sent = false, released = false;
    for (std::size_t i = enabledFrom; i < decoded.size(); ++i) {
        const test::Decoded& d = decoded[i];
        EXPECT_FALSE(d.malformed);
        EXPECT_EQ(d.universe, kUniverse);
        if (d.startCode != 0 || d.slots.empty()) continue;
        if (i < disabledFrom && d.slots[0] == 200) sent = true;
        if (i >= disabledFrom && sent && d.slots[0] == 0) released = true;
    }
    EXPECT_TRUE(sent);
    EXPECT_TRUE(released);
}

}  // namespace
}  // namespace pelomar
