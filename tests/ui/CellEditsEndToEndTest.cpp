// The program offscreen with networking started: a conversion switched on in its Edit
// outline cell sends its level over sACN once its tracker moves, and switched off releases
// the slot; tshark reads the frames as E1.31.
#include <QCoreApplication>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "app/net/UdpSocket.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "protocols/sacn/MulticastAddress.h"
#include "shell/AppDelegate.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "support/NetworkNamespace.h"
#include "support/QtTestApplication.h"
// Qt's keyword macro would eat the wire helpers' field of that name; our code uses Q_SLOTS.
#undef slots
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"
#include "support/TrackedShow.h"
#include "ui/PelomarApplication.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// A universe no other test sends on: the tests share one namespace, and the program test
// sends level 200 on 42 too.
constexpr std::int64_t kUniverse = 4304;
constexpr const char* kPSNGroup = "236.10.10.10";

TEST(CellEditsEndToEnd, EnablingInTheCellSendsTheLevelAndDisablingReleasesTheSlot) {
    if (!test::hasLoopbackMulticastRoute()) GTEST_SKIP() << test::kNeedsLoopbackMulticast;
    if (!test::hasTshark()) GTEST_SKIP() << "tshark is not installed (Debian package tshark)";
    test::qtApplication();
    test::TemporaryFolder data;
    System::setUserDataFolder(data.path());
    const test::Bytes datagram = test::seed("psn2_packet_fuzz/encoder-data.bin");
    std::uint16_t port = 0;
    {
        net::UdpSocket probe;
        ASSERT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
        port = probe.localEndpoint().value().port;
    }
    const std::shared_ptr<Conversion> written =
        test::writeTrackedShow(data / "com.ostvale.Pelomar", datagram, port, kUniverse, false);
    net::UdpSocket tracker;
    ASSERT_TRUE(tracker.setMulticastInterface("lo").ok());
    // The tracker's datagram, while events run, until `done` or the time is up.
    auto sendUntil = [&](const std::function<bool()>& done) {
        return test::processEventsUntil([&] {
            EXPECT_TRUE(tracker.sendTo(datagram, kPSNGroup, port).ok());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return done();
        });
    };

    std::mutex mutex;
    std::vector<test::Captured> captured;
    dispatch::SerialQueue captureQueue("capture");
    test::GroupCapture capture(sacn::ipv4MulticastAddress(kUniverse), captureQueue, [&](test::Captured arrived) {
        std::lock_guard lock(mutex);
        captured.push_back(std::move(arrived));
    });
    auto levelSeenSince = [&](std::size_t from, int level) {
        std::lock_guard lock(mutex);
        for (std::size_t i = from; i < captured.size(); ++i)
            if (test::levelAt(captured[i].bytes, 1) == level) return true;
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
        ASSERT_TRUE(test::processEventsUntil([&] { return application.network().converting(); }));
        MainWindow& window = application.window();
        QAbstractItemModel* model = window.outlineView(Outline::edit)->model();
        const QModelIndexList found =
            model->match(model->index(0, 0), kIdentifierRole, QString::fromStdString(written->identifier().toString()));
        ASSERT_EQ(found.size(), 1);
        const QModelIndex cell = found.front().siblingAtColumn(static_cast<int>(OutlineColumn::enabled));
        ASSERT_EQ(cell.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
        // The tracker stays still until the conversion is on: the same datagram again is no move.
        EXPECT_FALSE(test::processEventsUntil([&] { return levelSeenSince(0, 200); }, std::chrono::seconds(1)));

        enabledFrom = capturedCount();
        ASSERT_TRUE(model->setData(cell, Qt::Checked, Qt::CheckStateRole));
        EXPECT_EQ(cell.data(Qt::CheckStateRole).toInt(), Qt::Checked);
        EXPECT_TRUE(sendUntil([&] { return levelSeenSince(enabledFrom, 200); }));

        disabledFrom = capturedCount();
        ASSERT_TRUE(model->setData(cell, Qt::Unchecked, Qt::CheckStateRole));
        EXPECT_TRUE(test::processEventsUntil([&] { return levelSeenSince(disabledFrom, 0); }));

        test::terminateAndRun(application);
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
