// The coordinate editor on the program's own engine, sockets and loops, on loopback: a
// PosiStageNet 1 tracker replayed by Python from a golden datagram, zone bounds typed around
// it, the zone's "/z/in" read back by liblo's oscdump; a removed zone's sACN group left, as
// `ip maddr` shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "CoordinateEditorFakes.h"
#include "Oscdump.h"
#include "app/Display.h"
#include "app/net/UdpSocket.h"
#include "engine/Network.h"
#include "inputs/parsers/PacketConversion.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "sacn_service/hub/SACNHub.h"
#include "spatial/CoordinateCache.h"
#include "spatial/LogicAction.h"
#include "spatial/SpatialShow.h"
#include "spatial/ZoneAction.h"
#include "support/EngineServices.h"
#include "support/LogFolderFixture.h"
#include "support/InteropSource.h"
#include "support/NetworkNamespace.h"
#include "support/SACNWire.h"
#include "support/TemporaryFolder.h"
#include "shell/coordinate_editor/ZoneActionController.h"
#include "shell/ports/Pasteboard.h"

namespace pelomar::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const std::string kDatagram = std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/psn1_packet_fuzz/positions.bin";

Bytes golden() {
    std::ifstream in(kDatagram, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Five copies of the datagram to the PosiStageNet group, out of loopback, as a tracker sends.
bool replayTracker(std::uint16_t port) {
    const std::string command =
        "python3 -c \"import socket,sys; data=open(sys.argv[1],'rb').read(); "
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); "
        "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('127.0.0.1')); "
        "[s.sendto(data,('236.10.10.10',int(sys.argv[2]))) for _ in range(5)]\" " +
        kDatagram + " " + std::to_string(port);
    return std::system(command.c_str()) == 0;
}

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The show's PosiStageNet 1 input on `port` and its sACN input, both enabled.
std::shared_ptr<InputSystem_PSN> addTrackerInputs(Settings& show, std::uint16_t port) {
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setType(InputSystemType::psn1);
    psn->setPorts({port});
    psn->setEnabled(true);
    auto sacn = std::make_shared<InputSystem_SACN>();
    sacn->setEnabled(true);
    setShowInputSystems(show, {psn, sacn});
    return psn;
}

// Coordinate 1 on the tracker's x and y.
std::shared_ptr<Coordinate> coordinateOn(const InputSystemInput& tracker) {
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    for (CoordinateAxis axis : {CoordinateAxis::x, CoordinateAxis::y}) {
        coordinate->setAxisSystem(axis, static_cast<std::int64_t>(InputSystemType::psn1));
        coordinate->setAxisIdentifier(axis, tracker.identifier);
        coordinate->setAxisWorld(axis, tracker.world.value_or("0"));
        coordinate->setAxisVariableIdentifier(axis, axis == CoordinateAxis::x ? "X" : "Y");
    }
    coordinate->updateDimensions(false);
    return coordinate;
}

TEST(CoordinateEditorEndToEnd, BoundsTypedAroundATrackerSendItsZoneActionAndARemovedZoneLeavesItsGroup) {
    if (!hasLoopbackMulticastRoute()) GTEST_SKIP() << kNeedsLoopbackMulticast;
    if (!hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    addInputShowClasses();
    addSpatialShowClasses();
    LogFolderFixture log;
    const PacketConversionResult parsed = parsePSN1Packet(golden());
    ASSERT_TRUE(parsed.hasInputs());
    const InputSystemInput tracker = parsed.inputs.front();
    ASSERT_GE(tracker.values.size(), 2u);
    const double x = tracker.values[0];
    const double y = tracker.values[1];

    // The show: a PosiStageNet 1 input on a free port, the sACN input, the OSC output to
    // oscdump, and coordinate 1 on the tracker's x and y with two zones: "In" with the
    // action "/z/in", and "Desk" far off with an action under desk control on universe 7.
    const std::uint16_t psnPort = freePort();
    const std::uint16_t oscPort = freePort();
    Oscdump peer(oscPort);
    Settings show;
    const auto psn = addTrackerInputs(show, psnPort);
    show.setOutputSystems(OutputSystem::addMissingSystems({}));
    for (const auto& system : show.outputSystems()) {
        if (system->type() != OutputSystemType::osc) continue;
        system->setEnabled(true);
        ASSERT_TRUE(system->applyDestinationsText("127.0.0.1:" + std::to_string(oscPort)));
    }
    const auto coordinate = coordinateOn(tracker);
    const auto root = coordinate->rootZone();
    auto in = Zone::make(root, 0, true, Dimensions::twoXY);
    in->setLabel("In");
    auto enter = std::make_shared<ZoneAction>();
    enter->setCommand("/z/in");
    in->setActions({enter});
    auto desk = Zone::make(root, 1, true, Dimensions::twoXY);
    desk->setLabel("Desk");
    (void)desk->setMinX(1000, *root, Dimensions::twoXY);
    (void)desk->setMaxX(1001, *root, Dimensions::twoXY);
    auto held = std::make_shared<ZoneAction>();
    held->setControlUniverse(7);
    held->setDeskControl(true);
    desk->setActions({held});
    setShowCoordinates(show, {coordinate});

    RunningEngine engine(show);
    Network* network = engine.network.get();
    ASSERT_TRUE(psn->started());
    EXPECT_TRUE(within(5s, [] { return loopbackJoined("239.255.0.7"); })) << "the desk universe is received";

    // oscdump listens a moment after it starts: a probe says when.
    std::optional<std::string> probe;
    for (int tries = 0; tries < 100 && !probe; ++tries) {
        network->sendOSCMessage("/probe", std::nullopt, std::nullopt, std::nullopt);
        probe = peer.line(100);
    }
    ASSERT_TRUE(probe) << "oscdump never answered";
    while (peer.line(200)) {}

    ASSERT_TRUE(replayTracker(psnPort));
    ASSERT_TRUE(within(5s, [&] {
        const auto records = network->coordinateCache()->coordinateInputs();
        return !records.empty() && records[0].pose.x == x && records[0].pose.y == y;
    })) << "the tracker never reached the coordinate";
    EXPECT_EQ(peer.line(300), std::nullopt) << "nothing sends before the zone holds the tracker";

    // The editor, as the settings window makes it, with the zone "In" selected.
    NetworkCoordinateEngine port(*network, engine.display);
    test::CountingShowStore store;
    ActingAlerts alerts;
    dispatch::ManualQueue main{"main"};
    auto editor = CoordinateEditorController::make({.show = [&show]() -> Settings& { return show; },
                                                    .store = store,
                                                    .engine = port,
                                                    .alerts = alerts,
                                                    .main = main});
    editor->reload();
    editor->selectRows({0});
    ZoneTreeController& zones = editor->zones();
    zones.selectRows({0});
    ASSERT_EQ(zones.actionItems().front(), in);
    const auto type = [&](ZoneColumn column, double value) {
        zones.model().setData(zones.model().indexOf(*in, static_cast<int>(column)), QString::number(value, 'g', 17));
    };
    type(ZoneColumn::maxX, x + 1);
    type(ZoneColumn::minX, x - 1);
    type(ZoneColumn::maxY, y + 1);
    type(ZoneColumn::minY, y - 1);
    ASSERT_TRUE(in->valid());

    EXPECT_EQ(peer.line(), std::optional<std::string>("/z/in "));
    EXPECT_EQ(peer.line(), std::optional<std::string>("/z/in "));
    EXPECT_EQ(peer.line(1000), std::nullopt) << "sent as many times as its send count, no more";

    // "Desk" alone uses universe 7: once it has gone, loopback leaves the group.
    zones.selectRows({1});
    zones.removeZones();
    EXPECT_EQ(root->zones(), std::vector<std::shared_ptr<Zone>>{in});
    EXPECT_TRUE(within(5s, [] { return !loopbackJoined("239.255.0.7"); })) << "239.255.0.7 is still joined";

    editor.reset();
    engine.stop();
}

// The zone-action editor on the running engine: its test button reaches both OSC
// destinations; a desk-controlled action fires on entry only while our own sACN source in
// another process holds the desk channel in its band; its universe's group is left with the
// last action that uses it.
TEST(CoordinateEditorEndToEnd, ZoneActionsAreTestedGatedByTheDeskAndReleaseTheirUniverseWithTheLast) {
    if (!hasLoopbackMulticastRoute()) GTEST_SKIP() << kNeedsLoopbackMulticast;
    if (!hasOscdump()) GTEST_SKIP() << "oscdump is not installed (Debian package liblo-tools)";
    if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    test::InteropSource source{PELOMAR_SACN_INTEROP_SOURCE, "5a1d3c0e-7b2f-4e6a-9c8d-1f2e3a4b5c6d"};
    ASSERT_TRUE(source.started());
    ASSERT_EQ(source.command("level 0 5"), "ok");
    ASSERT_EQ(source.command("tick"), "ok");
    addInputShowClasses();
    addSpatialShowClasses();
    LogFolderFixture log;
    const PacketConversionResult parsed = parsePSN1Packet(golden());
    ASSERT_TRUE(parsed.hasInputs());
    const InputSystemInput tracker = parsed.inputs.front();
    const double x = tracker.values[0];
    const double y = tracker.values[1];

    // PosiStageNet 1 and sACN in, OSC out to two oscdumps; coordinate 1 on the tracker with
    // the zone "In" holding two actions gated by the desk on universe 7, slot 1, 240-255.
    const std::uint16_t psnPort = freePort();
    const std::uint16_t firstPort = freePort();
    const std::uint16_t secondPort = freePort();
    Oscdump first(firstPort);
    Oscdump second(secondPort);
    Settings show;
    const auto psn = addTrackerInputs(show, psnPort);
    show.setOutputSystems(OutputSystem::addMissingSystems({}));
    for (const auto& system : show.outputSystems()) {
        if (system->type() != OutputSystemType::osc) continue;
        system->setEnabled(true);
        ASSERT_TRUE(system->applyDestinationsText("127.0.0.1:" + std::to_string(firstPort) + ", 127.0.0.1:" +
                                                  std::to_string(secondPort)));
    }
    const auto coordinate = coordinateOn(tracker);
    const auto root = coordinate->rootZone();
    auto in = Zone::make(root, 0, true, Dimensions::twoXY);
    in->setLabel("In");
    std::vector<std::shared_ptr<ZoneAction>> actions;
    for (int i = 0; i < 2; ++i) {
        auto action = std::make_shared<ZoneAction>();
        action->setCommand("/z/in=50");
        action->setSendCount(1);
        action->setControlUniverse(7);
        action->setDeskControl(true);
        actions.push_back(action);
    }
    in->setActions(actions);
    setShowCoordinates(show, {coordinate});

    RunningEngine engine(show);
    Network* network = engine.network.get();
    ASSERT_TRUE(psn->started());
    // Networking's start made the show's two actions two observers of universe 7.
    NetworkCoordinateEngine port(*network, engine.display);
    ASSERT_TRUE(within(5s, [] { return loopbackJoined("239.255.0.7"); }));

    for (Oscdump* peer : {&first, &second}) {
        std::optional<std::string> probe;
        for (int tries = 0; tries < 100 && !probe; ++tries) {
            network->sendOSCMessage("/probe", std::nullopt, std::nullopt, std::nullopt);
            probe = peer->line(100);
        }
        ASSERT_TRUE(probe) << "oscdump never answered";
    }
    for (Oscdump* peer : {&first, &second})
        while (peer->line(200)) {}

    test::CountingShowStore store;
    ActingAlerts alerts;
    Pasteboard pasteboard{"test"};
    ZoneActionController editor({.show = [&show]() -> Settings& { return show; },
                                 .store = store,
                                 .engine = port,
                                 .alerts = alerts,
                                 .pasteboard = pasteboard},
                                in);

    // The test button: once to each destination, whatever the desk says.
    editor.testCommand(0);
    for (Oscdump* peer : {&first, &second}) {
        const std::optional<std::string> line = peer->line(2000);
        ASSERT_TRUE(line);
        EXPECT_THAT(*line, ::testing::StartsWith("/z/in f 50"));
        EXPECT_EQ(peer->line(300), std::nullopt);
    }

    ASSERT_TRUE(replayTracker(psnPort));
    ASSERT_TRUE(within(5s, [&] {
        const auto records = network->coordinateCache()->coordinateInputs();
        return !records.empty() && records[0].pose.x == x && records[0].pose.y == y;
    }));
    // Bounds typed around the tracker while the desk holds 5: no band, nothing fires.
    const auto type = [&](double minX, double maxX) {
        (void)in->setMaxX(maxX, *root, Dimensions::twoXY);
        (void)in->setMinX(minX, *root, Dimensions::twoXY);
        (void)in->setMaxY(y + 1, *root, Dimensions::twoXY);
        (void)in->setMinY(y - 1, *root, Dimensions::twoXY);
        port.refreshZones(coordinate);
    };
    type(x - 1, x + 1);
    EXPECT_EQ(first.line(800), std::nullopt) << "the desk at 5 holds the action back";
    // Out again, the desk to 250, and in: the entry fires each action once, to both.
    type(x + 10, x + 11);
    ASSERT_EQ(source.command("level 0 250"), "ok");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(source.command("tick"), "ok");
    ASSERT_TRUE(within(5s, [&] { return actions[0]->deskEnabled() && actions[1]->deskEnabled(); }));
    type(x - 1, x + 1);
    for (Oscdump* peer : {&first, &second}) {
        for (int i = 0; i < 2; ++i) {
            const std::optional<std::string> line = peer->line(3000);
            ASSERT_TRUE(line) << "entry " << i;
            EXPECT_THAT(*line, ::testing::StartsWith("/z/in f 50"));
        }
    }

    // The group stays while one action still uses universe 7, and goes with the last.
    editor.selectRows({1});
    editor.removeZoneActions();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(loopbackJoined("239.255.0.7"));
    editor.selectRows({0});
    editor.removeZoneActions();
    EXPECT_TRUE(in->actions().empty());
    EXPECT_TRUE(within(5s, [] { return !loopbackJoined("239.255.0.7"); })) << "239.255.0.7 is still joined";

    engine.stop();
}

// An "Is Inside" logic action on the running engine: an intensity conversion on universe 7,
// slot 1, passes on the level our sACN source in another process sends there only once the
// bounds typed around the tracker put it inside the rule's zone; tshark reads our packets.
TEST(CoordinateEditorEndToEnd, AnIsInsideRuleLetsTheLevelThroughOnceTheTrackerIsInsideItsZone) {
    if (!hasLoopbackMulticastRoute()) GTEST_SKIP() << kNeedsLoopbackMulticast;
    if (!hasTshark()) GTEST_SKIP() << "tshark is not installed";
    if (std::system("command -v python3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::string sourceCid = "5a1d3c0e-7b2f-4e6a-9c8d-1f2e3a4b5c6d";
    test::InteropSource source{PELOMAR_SACN_INTEROP_SOURCE, sourceCid};
    ASSERT_TRUE(source.started());
    ASSERT_EQ(source.command("level 0 200"), "ok");
    ASSERT_EQ(source.command("tick"), "ok");
    addInputShowClasses();
    addSpatialShowClasses();
    LogFolderFixture log;
    const PacketConversionResult parsed = parsePSN1Packet(golden());
    ASSERT_TRUE(parsed.hasInputs());
    const InputSystemInput tracker = parsed.inputs.front();
    const double x = tracker.values[0];
    const double y = tracker.values[1];

    const std::uint16_t psnPort = freePort();
    Settings show;
    const auto psn = addTrackerInputs(show, psnPort);
    show.setOutputSystems(OutputSystem::addMissingSystems({}));
    for (const auto& system : show.outputSystems())
        if (system->type() == OutputSystemType::sAcn) system->setEnabled(true);
    const auto coordinate = coordinateOn(tracker);
    const auto root = coordinate->rootZone();
    auto stage = Zone::make(root, 0, true, Dimensions::twoXY);
    stage->setLabel("Stage");
    setShowCoordinates(show, {coordinate});
    auto rule = std::make_shared<LogicAction>();
    rule->setLabel("On Stage");
    rule->setLeftCoordinate(coordinate);
    rule->setEquality(LogicAction::Equality::isIn);
    rule->setRightZone(stage);
    setShowLogicActions(show, {rule});
    // The whole of the received level wherever the tracker stands, while the rule allows it.
    auto dimmer = std::make_shared<Conversion>(false);
    dimmer->setLabel("Dimmer");
    dimmer->setConversionType(ConversionType::arrayIntensity);
    dimmer->setEnabled(true);
    dimmer->setLinear(true);
    dimmer->setInputMinX(-100000);
    dimmer->setInputMaxX(100000);
    dimmer->setOutputCorner(Conversion::cornerIndex(0, 0, 0), 100);
    dimmer->setOutputCorner(Conversion::cornerIndex(2, 0, 0), 100);
    dimmer->setCoordinateIdentifierRunning(1);
    dimmer->setOutputSystemType(OutputSystemType::sAcn);
    dimmer->setOutputUniverse(7);
    dimmer->setOutputAddress(1);
    dimmer->setBit16(false);
    dimmer->setExitTime(0);
    dimmer->setLogicAction(rule);
    show.setConversions({dimmer});

    // Our own packets on universe 7, the source's left aside.
    dispatch::Clock& clock = dispatch::SystemClock::shared();
    dispatch::SerialQueue captureQueue{"capture", clock};
    std::mutex mutex;
    std::vector<Captured> ours;
    const auto plainCid = [](std::string text) {
        std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string theirs = plainCid(sourceCid);
    GroupCapture capture("239.255.0.7", captureQueue, [&](Captured datagram) {
        if (datagram.bytes.size() < 126 + 1 || datagram.bytes[125] != 0) return;
        std::string cid;
        for (std::size_t i = 22; i < 38; ++i) cid += fmt::format("{:02x}", datagram.bytes[i]);
        if (cid == theirs) return;
        std::lock_guard lock(mutex);
        ours.push_back(std::move(datagram));
    });
    const auto lastSlot1 = [&]() -> std::optional<int> {
        std::lock_guard lock(mutex);
        if (ours.empty()) return std::nullopt;
        return ours.back().bytes[126];
    };

    RunningEngine engine(show);
    Network* network = engine.network.get();
    ASSERT_TRUE(psn->started());
    NetworkCoordinateEngine port(*network, engine.display);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(source.command("tick"), "ok");

    ASSERT_TRUE(replayTracker(psnPort));
    ASSERT_TRUE(within(5s, [&] {
        const auto records = network->coordinateCache()->coordinateInputs();
        return !records.empty() && records[0].pose.x == x && records[0].pose.y == y;
    }));
    // The zone has no bounds yet: the tracker is outside, the level held at the inhibit level.
    ASSERT_TRUE(within(5s, [&] { return rule->lastResult() == false && lastSlot1().has_value(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(lastSlot1(), 0);

    // Bounds typed around the tracker: it is inside, and the source's 200 goes out.
    (void)stage->setMaxX(x + 1, *root, Dimensions::twoXY);
    (void)stage->setMinX(x - 1, *root, Dimensions::twoXY);
    (void)stage->setMaxY(y + 1, *root, Dimensions::twoXY);
    (void)stage->setMinY(y - 1, *root, Dimensions::twoXY);
    port.refreshZones(coordinate);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(source.command("tick"), "ok");
    EXPECT_TRUE(within(5s, [&] { return lastSlot1() == 200; }))
        << "slot 1 reads " << lastSlot1().value_or(-1) << ", the rule " << rule->lastResult().value_or(false);

    engine.stop();

    // The wire as tshark reads it: our frames on universe 7 hold slot 1 at 0, then at 200.
    std::vector<Captured> frames;
    {
        std::lock_guard lock(mutex);
        frames = ours;
    }
    TemporaryFolder folder;
    const auto path = folder.path() / "levels.pcap";
    writePcap(path.string(), frames);
    const std::vector<Decoded> decoded = decodeWithTshark(path.string());
    ASSERT_EQ(decoded.size(), frames.size());
    ASSERT_FALSE(decoded.empty());
    std::vector<int> slot1;
    for (const Decoded& frame : decoded) {
        EXPECT_EQ(frame.universe, 7);
        slot1.push_back(frame.slots.empty() ? -1 : frame.slots[0]);
    }
    // Held at 0 while outside, then 200 to the end.
    const auto entered = std::find(slot1.rbegin(), slot1.rend(), 0);
    ASSERT_NE(entered, slot1.rend()) << "no frame held the level back";
    EXPECT_TRUE(std::all_of(slot1.rbegin(), entered, [](int level) { return level == 200; }));
    EXPECT_NE(entered, slot1.rbegin()) << "no frame let the level through";
}

}  // namespace
}  // namespace pelomar::test
