// The input-system tab on the program's engine: a port edit restarts the one system in the
// order configure, start, tell the window, and the new port is the one that receives.

#include "shell/settings/SettingsEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "app/net/UdpSocket.h"
#include "engine/LiveNetworkFixture.h"
#include "inputs/types/InputSystem.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/InputSystemsPane.h"
#include "support/CountingShowStore.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {
namespace {

using namespace std::chrono_literals;

// When the window hears of the change, what the engine has done by then.
class ObservingReports final : public NetworkReports {
public:
    // Must be set before the engine reports an input change: calling an empty std::function
    // throws.
    std::function<void()> onInputSystemsChanged;
    void networkStatusChanged(RunningMode, BackupState) override {}
    void outputSystemStateChanged(OutputSystemType, bool) override {}
    void settingsReloaded() override {}
    void inputSystemReceivingChanged(InputSystemType, bool) override {}
    void inputSystemsChanged() override { onInputSystemsChanged(); }
};

// Binding to port 0 lets the system pick an unused port. The probe socket goes away on return,
// which leaves the port for the engine to bind.
std::uint16_t freePort() {
    net::UdpSocket probe;
    EXPECT_TRUE(probe.bindToPortOnAllInterfaces(0).ok());
    return probe.localEndpoint().value().port;
}

// Reads the file byte for byte, white space included. A file that cannot be opened gives an empty
// vector, which the caller has to check.
std::vector<std::uint8_t> stsRecords() {
    std::ifstream in(std::string(PELOMAR_SOURCE_DIR) + "/fuzz/corpus/sts_packet_fuzz/records.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed ASSERT in a helper leaves only the helper, so the test is marked as failed but runs on.
void sendTo(std::span<const std::uint8_t> bytes, std::uint16_t port) {
    net::UdpSocket sender;
    ASSERT_TRUE(sender.sendTo(bytes, "127.0.0.1", port).ok());
}

// The restart's steps as an engine sees them.
class RecordingSteps final : public SettingsEngine {
public:
    // Only the single steps are overridden. restartInputSystem stays the base class's own, so the
    // recorded order is the one it really takes.
    void configureInputs(const std::shared_ptr<InputSystem>& system) override { record("configure", system); }
    void startInputs(const std::shared_ptr<InputSystem>& system) override { record("start", system); }
    void inputSystemsChanged() override { calls.push_back("notify"); }
    void record(const char* step, const std::shared_ptr<InputSystem>& system) {
        calls.push_back(std::string(step) + " " + std::string(displayName(system->type())));
    }
    std::vector<std::string> calls;
};

TEST(SettingsEngineSteps, AnInputRestartConfiguresThenStartsItsSystemThenTellsTheWindow) {
    RecordingSteps steps;
    auto system = std::make_shared<InputSystem>();
    system->setType(InputSystemType::sts);
    steps.restartInputSystem(system);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"configure STS", "start STS", "notify"}));
}

// Puts one enabled STS system on a free port into the live engine's show and connects the pane to
// that engine, so an edit in the pane reaches real sockets.
class SettingsEngineTest : public LiveNetworkFixture {
protected:
    SettingsEngineTest() {
        network->setDelegate(observing);
        sts = std::make_shared<InputSystem>();
        sts->setType(InputSystemType::sts);
        sts->setPorts({oldPort});
        sts->setEnabled(true);
        // The show holds this same sts object among the added systems, which lets the tests find
        // its row by comparing pointers.
        setShowInputSystems(show, InputSystem::addMissingSystems({sts}));
    }
    // Stops the inputs while this class's members, the observer among them, still exist; they are
    // gone by the time the base class is torn down.
    ~SettingsEngineTest() override { network->stopInputs(showInputSystems(show)); }

    // One entry for each STS receiver, empty where the receiver has no bound port.
    std::vector<std::optional<std::uint16_t>> boundSTSPorts() const {
        std::vector<std::optional<std::uint16_t>> ports;
        for (const auto& receiver : network->udpReceivers())
            if (receiver->inputSystemType == InputSystemType::sts) ports.push_back(receiver->boundPort());
        return ports;
    }
    bool stsCached() { return !network->inputCaches()->cache(InputSystemType::sts)->inputs().empty(); }

    LogFolderFixture log;
    std::uint16_t oldPort = freePort();
    std::uint16_t newPort = freePort();
    std::shared_ptr<ObservingReports> observing = std::make_shared<ObservingReports>();
    std::shared_ptr<InputSystem> sts;
    NetworkSettingsEngine restarts{*network};
    test::CountingShowStore store;
    InputSystemsPane pane{{.show = [this]() -> Settings& { return show; }, .device = device, .store = store, .engine = &restarts}};
};

TEST_F(SettingsEngineTest, APortEditConfiguresAndStartsTheSystemBeforeTheWindowHears) {
    std::vector<std::vector<std::optional<std::uint16_t>>> seenByWindow;
    // Takes the ports at the moment of the call, so the list shows what the engine had finished by
    // then and not just the final state.
    observing->onInputSystemsChanged = [&] { seenByWindow.push_back(boundSTSPorts()); };
    startNetworking();
    EXPECT_EQ(boundSTSPorts(), (std::vector<std::optional<std::uint16_t>>{oldPort}));

    pane.reload();
    for (std::size_t row = 0; row < pane.rowCount(); ++row)
        if (pane.systemAt(row) == sts) pane.setSelectedRow(row);
    ASSERT_TRUE(pane.commitText("port", std::to_string(newPort), InputPaneTable::systems));
    // Told once, after the receiver was given the new port and bound to it.
    EXPECT_EQ(seenByWindow, (std::vector<std::vector<std::optional<std::uint16_t>>>{{newPort}}));
    EXPECT_EQ(store.saves.size(), 1u);

    // A disabled system is configured again but stays closed.
    pane.changeEnabled(*pane.selectedRow(), false);
    // The receiver is still listed, but without a port. back() is used because the port edit's
    // report is already in the list.
    EXPECT_EQ(seenByWindow.back(), (std::vector<std::optional<std::uint16_t>>{std::nullopt}));
}

TEST_F(SettingsEngineTest, OnLoopbackTheNewPortReceivesAndTheOldOneNoLonger) {
    // This test ignores the reports, but the function must still be callable.
    observing->onInputSystemsChanged = [] {};
    startNetworking();
    pane.reload();
    for (std::size_t row = 0; row < pane.rowCount(); ++row)
        if (pane.systemAt(row) == sts) pane.setSelectedRow(row);
    ASSERT_TRUE(pane.commitText("port", std::to_string(newPort), InputPaneTable::systems));
    // The new port replaces the old one and is not added beside it.
    EXPECT_EQ(sts->ports(), (std::vector<std::int64_t>{newPort}));

    const std::vector<std::uint8_t> records = stsRecords();
    ASSERT_FALSE(records.empty());
    sendTo(records, oldPort);
    // Waits at least 200 ms (40 times 5) and drains each time, so that a datagram wrongly received
    // would have time to reach the cache.
    for (int i = 0; i < 40; ++i) {
        drain();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(stsCached()) << "nothing listens on the old port";
    net::UdpSocket old;
    // The bind would fail if the engine still held the port.
    EXPECT_TRUE(old.bindToPortOnAllInterfaces(oldPort).ok()) << "the old port is free again";

    sendTo(records, newPort);
    bool arrived = false;
    // Stops as soon as the input is cached; otherwise it gives up after 2000 waits of 5 ms, about
    // ten seconds.
    for (int i = 0; i < 2000 && !arrived; ++i) {
        drain();
        arrived = stsCached();
        if (!arrived) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(arrived) << "the datagram on the new port reaches the input cache";
}

}  // namespace
}  // namespace pelomar::test
