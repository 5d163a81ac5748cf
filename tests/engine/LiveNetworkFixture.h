/*
 * Builds a Network for tests with its surroundings replaced: the queues and clock move only when
 * the test moves them, and the sACN engine, the later steps and the window reports write down the
 * calls they get. A test acts on the network, drains the queues and reads the recorded vectors.
 * Starting networking through the fixture empties the records of the steps and the window
 * afterwards, while those of the engine stay, so a test that compares engine calls has to allow
 * for what the start caused.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ManualQueues.h"
#include "app/Display.h"
#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "engine/Network.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/SpatialShow.h"
#include "support/EngineServices.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {

using Universes = std::vector<std::uint16_t>;

// Writes down what the network asks of the sACN engine; answers with defaults.
class RecordingSACNEngine final : public SACNEngine {
public:
    // Compared member by member, so a test can hold a whole vector of slots against the expected
    // one, order included.
    struct Slot {
        std::int64_t universe;
        std::int64_t address;
        bool bit16;
        bool active;
        friend bool operator==(const Slot&, const Slot&) = default;
    };
    // One entry per call, not one flat list: how the network grouped the universes stays visible.
    std::vector<Universes> addedReceive;
    std::vector<Universes> removedReceive;
    std::vector<Slot> slots;
    std::vector<SACNOutputSettings> outputStarts;
    // Completions are kept and not run. Whatever waits for the end of output goes on waiting until
    // a test calls the stored one itself.
    std::vector<CompletionAction> outputEnds;

    void setDelegate(std::weak_ptr<SACNEngineDelegate>) override {}
    // The span only borrows its numbers from the caller, so they are copied before the call
    // returns.
    void addReceiveUniverses(std::span<const std::uint16_t> u) override { addedReceive.emplace_back(u.begin(), u.end()); }
    void removeReceiveUniverses(std::span<const std::uint16_t> u) override {
        removedReceive.emplace_back(u.begin(), u.end());
    }
    void addSourceUniverses(std::span<const std::uint16_t>) override {}
    void removeSourceUniverses(std::span<const std::uint16_t>) override {}
    void requestAllLevels(std::span<const std::uint16_t>) override {}
    bool startReceiving(const SACNInterfaces&) override { return true; }
    void stopReceiving() override {}
    bool isReceiving() override { return false; }
    bool startOutput(const SACNOutputSettings& settings) override {
        outputStarts.push_back(settings);
        return true;
    }
    void stopOutput() override {}
    void endOutput(CompletionAction completion, bool) override { outputEnds.push_back(completion); }
    void setActiveOutput(bool) override {}
    bool activeOutput() override { return false; }
    void writeOutputValue(std::int64_t, std::int64_t, double, bool) override {}
    void setOutputSlotsActive(std::int64_t universe, std::int64_t address, bool bit16, bool active) override {
        slots.push_back({universe, address, bit16, active});
    }
    void releaseOutputAddress(std::int64_t, std::int64_t, bool) override {}
    int receivedLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    int outputLevel(std::int64_t, std::int64_t, bool) override { return 0; }
    std::vector<std::uint16_t> outputUniverseNumbers() override { return {}; }
    std::optional<SACNSlots> outputSlots(std::uint16_t) override { return std::nullopt; }
    std::int64_t lastSlotUniverse() const override { return 63999; }
};

// The restarts the network hands to its later steps, each with the systems of
// the show it was given.
struct RestartSteps final : NetworkSteps {
    // Both overrides write to one list, so the order between configuring and starting can be
    // checked.
    std::vector<std::string> calls;

    void configureBackupLink() override { calls.push_back("configure backup link"); }
    void startBackupLink() override { calls.push_back("start backup link"); }
};

// The main window's reports that edits and remote control cause, in order.
struct WindowReports final : NetworkReports {
    std::vector<std::string> calls;
    // The empty overrides drop their reports on purpose of comparison: a test that matches the
    // whole call list does not see them.
    void networkStatusChanged(RunningMode, BackupState) override {}
    void outputSystemStateChanged(OutputSystemType, bool) override {}
    void settingsReloaded() override {}
    void inputSystemReceivingChanged(InputSystemType, bool) override {}
    void inputSystemsChanged() override { calls.push_back("input systems"); }
    void outputSystemsChanged() override { calls.push_back("output systems"); }
    void coordinatesChanged() override { calls.push_back("coordinates"); }
    void logicActionsChanged() override { calls.push_back("logic actions"); }
    void conversionStateChanged(std::shared_ptr<Conversion>) override { calls.push_back("conversion state"); }
    void parametersChanged(std::shared_ptr<Parameter>) override { calls.push_back("parameters"); }
    void startOutputIfStopped() override { calls.push_back("start output"); }
    void stopOutputIfStarted() override { calls.push_back("stop output"); }
};

// A network on hand-drained queues and virtual time over a recording engine.
class LiveNetworkFixture : public ::testing::Test, protected test::ManualQueues {
protected:
    LiveNetworkFixture() {
        addInputShowClasses();
        addSpatialShowClasses();
        auto recording = std::make_unique<RestartSteps>();
        // The plain pointer has to be taken before the unique_ptr moves away below; afterwards the
        // recorder can be reached only through it.
        steps = recording.get();
        auto services = test::engineServices(show, device, display, main, clock, engine,
                                             [this](const std::string& label) { return queue(label); });
        services.steps = std::move(recording);
        services.storage = &storage;
        network = std::make_unique<Network>(std::move(services));
        network->setDelegate(reports);
    }
    ~LiveNetworkFixture() override {
        // One virtual second after the stop lets queued work and timers due by then run while the
        // members they may use still exist. It costs no real waiting.
        network->stopHeartbeats();
        runFor(std::chrono::seconds(1));
    }

    // Networking runs; what its start asked of the steps and the window is forgotten.
    void startNetworking() {
        network->startNetworking();
        drain();
        steps->calls.clear();
        reports->calls.clear();
    }

    // Declared before the storage, whose callback asks it for the path, and so destroyed after it.
    TemporaryFolder storageFolder;
    SettingsStorage storage{[this] { return std::optional(storageFolder.path()); }};
    // Made directly and not through queue(), so drain() does not visit it; the same holds for the
    // delegate queue below.
    dispatch::ManualQueue displayQueue{"display", clock};
    dispatch::ManualQueue displayDelegate{"display delegate", clock};
    Display display{displayQueue, displayDelegate};
    Device device;
    Settings show;
    std::shared_ptr<RecordingSACNEngine> engine = std::make_shared<RecordingSACNEngine>();
    std::shared_ptr<WindowReports> reports = std::make_shared<WindowReports>();
    // Not owned: ownership went along with the services, so use it only while the network lives.
    RestartSteps* steps = nullptr;
    // Declared last and so destroyed first, while the storage whose address it was given, the show
    // and the queues are still there.
    std::unique_ptr<Network> network;
};

}  // namespace pelomar::test
