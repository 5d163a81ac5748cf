/*
 * Ties the running program together: it builds the queues, caches, loops and helper objects,
 * starts and stops them in order, and passes calls and received data between them. Received
 * packets fill the input caches, the input pass carries changed inputs to the coordinate cache,
 * and the output loop evaluates conversions and writes the outputs. A start brings up caches,
 * inputs, outputs and loops; starting output is a separate step after that. A stop ends output
 * first, and the engine's report of it decides whether a teardown, another show or the quit
 * follows. Loops carry a chain number, by which a stale loop notices that it has been replaced.
 */
#include "engine/Network.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "app/Display.h"
#include "app/FeatureFlags.h"
#include "app/General/Log.h"
#include "app/General/NetworkLine.h"
#include "engine/BackupWiring.h"
#include "engine/ConsoleWiring.h"
#include "engine/DeskControl.h"
#include "engine/OutputLoop.h"
#include "engine/OutputSending.h"
#include "engine/RemoteControl.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/sacn/SACNUniverseRegistration.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "sacn_service/EngineRegistries.h"
#include "sacn_service/SACNEngineFactory.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

namespace {

constexpr std::string_view kPrefix = "com.brenholt.Pelomar.";

// Gives the first system of the type in list order, enabled or not, and null when the show has
// none, so callers test the pointer before they use it.
std::shared_ptr<OutputSystem> firstOutputSystem(const Settings& show, OutputSystemType type) {
    for (const auto& system : show.outputSystems())
        if (system->type() == type) return system;
    return nullptr;
}

}  // namespace

// The sACN engine's reports; held by the engine weakly, and passing the Network's gate, since
// the engine may report on its own queue while the Network shuts down or after it has gone.
class Network::EngineDelegate final : public SACNEngineDelegate {
public:
    EngineDelegate(Network& network, std::shared_ptr<CallGate> gate, std::shared_ptr<dispatch::Queue> levelsQueue)
        : network_(network), gate_(std::move(gate)), levelsQueue_(std::move(levelsQueue)) {}

    // Lets shutdown drain this queue along with the Network's own; the delegate keeps its share of
    // the ownership.
    dispatch::Queue& levelsQueue() { return *levelsQueue_; }

    // Runs where the engine received the levels, where nothing may wait, while desk control
    // reads the engine and writes outputs: the levels go on to the levels queue, each
    // universe's latest once however many arrived before that queue got to them.
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels) override {
        {
            // If universes 1, 2 and 1 again arrive before the task runs, the list holds two
            // entries: 1 with its latest levels, still in first place, and 2.
            std::lock_guard lock(pending_->mutex);
            auto& waiting = pending_->levels;
            auto it = std::find_if(waiting.begin(), waiting.end(), [&](const auto& p) { return p.first == universe; });
            if (it != waiting.end()) {
                it->second = levels;
            } else {
                waiting.emplace_back(universe, levels);
            }
            // The task already queued will find this update in the list, so a flood of levels
            // costs one task and not one for each arrival.
            if (pending_->scheduled) return;
            pending_->scheduled = true;
        }
        // The task does not capture the delegate, which may be gone by the time it runs. It shares
        // the list and the gate, and uses the bare network pointer inside the gate alone.
        levelsQueue_->async([network = &network_, gate = gate_, pending = pending_] {
            std::vector<std::pair<std::uint16_t, SACNLevels>> taken;
            {
                std::lock_guard lock(pending->mutex);
                // Taking the list and clearing the flag under one lock leaves no gap: an arrival
                // is either in the taken list or schedules a new task. With the flag cleared
                // later, levels could wait in the list with no task coming for them. The lock is
                // free again before the Network is called, so the engine's thread does not wait
                // for the processing.
                taken.swap(pending->levels);
                pending->scheduled = false;
            }
            // The gate is passed once for each universe, so closing it can end the batch between
            // two universes instead of waiting for the whole list.
            for (const auto& entry : taken) gate->pass([&] { network->receivedLevels(entry.first, entry.second); });
        });
    }
    // This may come on the engine's own queue; the Network moves to the main queue for a
    // completion that tears networking down.
    void terminationFinished(CompletionAction completion) override {
        gate_->pass([&] { network_.terminationFinished(completion); });
    }
    void logError(const std::string& message) override { networkError(message); }

private:
    // Shared by the delegate and its queued tasks, so it outlives whichever goes first. The mutex
    // guards both other fields.
    struct Pending {
        std::mutex mutex;
        std::vector<std::pair<std::uint16_t, SACNLevels>> levels;  // in order of arrival
        bool scheduled = false;                                    // a task will take them
    };

    Network& network_;
    std::shared_ptr<CallGate> gate_;
    std::shared_ptr<dispatch::Queue> levelsQueue_;
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

// Lets the fade engine act on the outputs: its values take the Network's ordinary write path with
// force set, and a finished fade goes to desk control through delayChange with zero seconds. It
// holds a plain reference, so the fade engine must let go of it before the Network is destroyed;
// shutdown clears the delegate for that reason.
class Network::FadeDelegate final : public FadeEngineDelegate {
public:
    explicit FadeDelegate(Network& network) : network_(network) {}
    void fadeValue(const std::shared_ptr<Conversion>& conversion, double value) override {
        network_.writeOutputs({{conversion, value}}, true);
    }
    void fadeActivated(const std::shared_ptr<Conversion>& conversion) override {
        network_.activateConversionOutput(*conversion);
    }
    void fadeDeactivated(const std::shared_ptr<Conversion>& conversion) override {
        network_.deactivateConversionOutput(*conversion);
    }
    void fadeCompleted(const std::shared_ptr<Conversion>& conversion) override { network_.delayChange(conversion, 0); }

private:
    Network& network_;
};

// Builds the Network on the shared device, display, main queue and system clock. The queues made
// here are serial, so two tasks on one queue never overlap, and a loop's passes need no lock
// against each other. The quit is left empty and has to be supplied through setQuit.
std::unique_ptr<Network> Network::makeForProgram() {
    const FeatureFlags& flags = FeatureFlags::shared();
    Device& device = Device::shared();
    auto serial = [](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
        return std::make_shared<dispatch::SerialQueue>(label, dispatch::SystemClock::shared());
    };
    std::shared_ptr<SACNEngine> engine = makeSACNEngine(flags, {device.name(), device.cid()});
    std::shared_ptr<BackupSenderReceiver> backup = BackupWiring::makeProgramLink(device);
    return std::make_unique<Network>(Services{
        .show = []() -> Settings& { return Settings::current(); },
        .device = device,
        .display = Display::shared(),
        .main = dispatch::mainQueue(),
        .clock = dispatch::SystemClock::shared(),
        .makeQueue = serial,
        .inputCacheQueues = InputCaches::serialQueues(),
        .engine = std::move(engine),
        .quit = {},
        .steps = nullptr,
        .backup = std::move(backup),
    });
}

// The order of construction matters. What is handed over by reference, such as a queue or the fade
// engine, must exist by then, while the callbacks look up their member only when they are called.
// That is why the fade engine follows its three queues and comes before the output loop and desk
// control, which both take it by reference.
Network::Network(Services services)
    : services_(std::move(services)),
      engine_(services_.engine) {
    // Adds the program's prefix to a short name. The coordinate cache's queue is made without this
    // helper, because its label constant is passed on whole.
    auto make = [this](std::string_view name) { return services_.makeQueue(std::string(kPrefix) + std::string(name)); };
    inputCoordinateQueue_ = make("inputCoordinateQueue");
    std::shared_ptr<dispatch::Queue> coordinateOutput = make("coordinateOutputQueue");
    inputMonitoringQueue_ = make("inputMonitoringQueue");
    logicActionsQueue_ = make("logicActionsQueue");
    std::shared_ptr<dispatch::Queue> oscOutput = make("oscOutputQueue");
    std::shared_ptr<dispatch::Queue> udpOutput = make("udpOutputQueue");
    // The isActiveMachine callback ends in backup_, which is built further down, so nothing may
    // call it while the constructor is still on its way there.
    outputs_ = std::make_unique<OutputSending>(
        OutputSending::Services{
            .show = services_.show,
            .device = services_.device,
            .main = main_,
            .engine = *engine_,
            .caches = caches_,
            .reports = [this] { return delegate(); },
            .converting = [this] { return converting(); },
            .isActiveMachine = [this] { return isActiveMachine(); },
            .chainRuns = [this](std::uint64_t chain) { return chainRuns(chain); },
        },
        std::move(oscOutput), std::move(udpOutput));
    backupHeartbeatQueue_ = make("backupHeartbeatQueue");
    // Its request to end output uses the completion none: output ends, but inputs, caches and
    // loops go on running, so remote commands can still arrive afterwards.
    remote_ = std::make_unique<RemoteControl>(
        RemoteControl::Services{
            .show = services_.show,
            .device = services_.device,
            .main = main_,
            .caches = caches_,
            .save = [this](Settings& show) { saveWorkingCopy(show); },
            .reports = [this] { return delegate(); },
            .converting = [this] { return converting(); },
            .endOutput = [this] { stopNetworking(CompletionAction::none, false); },
        },
        make("oscInQueue"), services_.quit);
    modifyQueue_ = make("modifyQueue");
    std::shared_ptr<dispatch::Queue> delayChanges = make("delayChangesQueue");
    coordinateCacheQueue_ = services_.makeQueue(std::string(CoordinateCache::kQueueLabel));
    fadeTickQueue_ = make("fadeEngineHeartbeatQueue");
    fadeActionsQueue_ = make("fadeEngineActionsQueue");
    fadeDelegateQueue_ = make("fadeEngineDelegateQueue");
    showSaveQueue_ = make("showSaveQueue");
    // Both the storage and the show are looked up at the moment of saving. A storage given in the
    // services takes the place of the shared one.
    showSaver_ = std::make_unique<ShowSaver>(*showSaveQueue_, [this](bool changed) {
        SettingsStorage& storage = services_.storage ? *services_.storage : SettingsStorage::shared();
        storage.save(services_.show(), changed);
    });

    fades_ = std::make_unique<FadeEngine>(*fadeTickQueue_, *fadeActionsQueue_, *fadeDelegateQueue_, *this);
    outputLoop_ = std::make_unique<OutputLoop>(
        OutputLoop::Services{
            .show = services_.show,
            .engine = *engine_,
            .fades = *fades_,
            .caches = caches_,
            .chainRuns = [this](std::uint64_t chain) { return chainRuns(chain); },
            .sACNInputs = [this] { return sACNInputs(); },
        },
        std::move(coordinateOutput));
    desk_ = std::make_unique<DeskControl>(
        DeskControl::Services{
            .show = services_.show,
            .main = services_.main,
            .engine = *engine_,
            .fades = *fades_,
            .runtime = *this,
            .caches = caches_,
            .conversionOutput = [this] { return conversionOutput(); },
            .reports = [this] { return delegate(); },
            .writeOutputs = [this](const std::vector<ConversionValue>& values, bool force) { writeOutputs(values, force); },
            .setOutputActive =
                [this](const Conversion& conversion, bool active) {
                    if (active) {
                        activateConversionOutput(conversion);
                    } else {
                        deactivateConversionOutput(conversion);
                    }
                },
        },
        std::move(delayChanges));
    engineDelegate_ = std::make_shared<EngineDelegate>(*this, gate_, make("receivedLevelsQueue"));
    fadeDelegate_ = std::make_shared<FadeDelegate>(*this);
    // The caches are asked for at each call, since every start of networking replaces them and a
    // teardown leaves none. A pointer kept from an earlier call would belong to the old set.
    conversionOutput_ = std::make_unique<EngineConversionOutput>(
        *engine_,
        [this]() -> ConversionOutputCaches* {
            // Dropped only a second after teardown, when no editor path still runs into it.
            return caches_.outputCaches().get();
        },
        [this](const Conversion& conversion) { return fades_->hasActiveFade(conversion); });
    deskUniverses_ = std::make_unique<EngineDeskUniverseRegistry>(*engine_);
    addEditWake(outputLoop_->wake());
    // The steps are moved out of services_ here, so from now on they are reached through steps()
    // and not through services_.
    backup_ = std::make_unique<BackupWiring>(
        BackupWiring::Services{
            .device = services_.device,
            .reports = [this] { return delegate(); },
            .stateChanged = [this](RunningMode mode, BackupState state) { applyBackupState(mode, state); },
            .gate = gate_,
        },
        services_.backup, std::move(services_.steps));
    // OSC messages come back through takeMessage into remote_, which has been built by now.
    inputs_ = std::make_unique<InputReception>(InputReception::Services{
        .show = services_.show,
        .device = services_.device,
        .clock = services_.clock,
        .makeQueue = services_.makeQueue,
        .engine = *engine_,
        .caches = caches_,
        .oscMessages = [this](const osc::OSCMessage& message) { takeMessage(message); },
    });
    // A request to refresh the patch tables is dropped when no console delegate is alive. The
    // console client is moved in, so services_ no longer holds it afterwards.
    console_ = std::make_unique<ConsoleWiring>(
        ConsoleWiring::Services{
            .show = services_.show,
            .main = services_.main,
            .makeQueue = services_.makeQueue,
            .save = [this](Settings& show) { saveWorkingCopy(show); },
            .reports = [this] { return delegate(); },
            .refreshPatchTables =
                [this] {
                    if (auto tab = consoleDelegate()) tab->refreshPatchTables();
                },
        },
        std::move(services_.consoleClient));
    // Set at every start too; set now so that a quit before the first start still hears
    // that output has ended.
    engine_->setDelegate(engineDelegate_);
}

Network::~Network() { shutdown(); }

// Takes effect once; the destructor calls it again and returns at once after an explicit shutdown.
// Sources are cut off before what they feed: first the gate, then the engine and the backup link,
// then the fades and loops, then inputs and outputs. The queues are drained last, while the
// members that their tasks use still exist.
void Network::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // From here the engine, the link and the main queue reach nothing of ours; what they
    // have under way finishes first.
    gate_->close();
    engine_->setDelegate({});
    engine_->stopReceiving();
    engine_->stopOutput();
    backup_->shutdown();
    fades_->setDelegate({});
    fades_->stop();
    setQuit({});
    setShutdown({}, nullptr);
    // Must come before the two wakes are closed, because it rings them so that sleeping loops make
    // a last pass and end.
    stopHeartbeats();
    services_.display.stop();
    inputWake_->close();
    outputLoop_->wake()->close();
    inputs_->shutdown();
    outputs_->shutdown();
    console_->model().disconnect();
    // A pass that finds no caches returns without work. One that fetched its shared pointers
    // earlier keeps that set alive until it is done.
    caches_.reset();
    // The loops end at their next pass; what they hand on goes to the coordinate cache, then
    // to the fade engine, so the queues are drained in that order, twice, for work that one
    // queue handed to another already drained.
    const std::vector<dispatch::Queue*> queues{
        inputCoordinateQueue_.get(), logicActionsQueue_.get(), &outputLoop_->queue(), inputMonitoringQueue_.get(),
        &remote_->queue(),           &desk_->delayChangesQueue(), coordinateCacheQueue_.get(), fadeTickQueue_.get(),
        fadeActionsQueue_.get(),     fadeDelegateQueue_.get(),    backupHeartbeatQueue_.get(), modifyQueue_.get(),
        showSaveQueue_.get(),        &engineDelegate_->levelsQueue()};
    // An empty task run with sync returns once the work queued before it on that queue has run, so
    // one round waits for each queue in turn.
    for (int round = 0; round < 2; ++round)
        for (dispatch::Queue* queue : queues) queue->sync([] {});
    // A save asked for and still waiting its turn is made, not dropped.
    showSaver_->finish();
}

// Flags.

// Read from the mirrors: the loops ask every pass, and a round trip to modifyQueue would
// wake its thread each time.
bool Network::converting() const { return convertingMirror_.load(std::memory_order_acquire); }
bool Network::networkStarted() const { return networkStartedMirror_.load(std::memory_order_acquire); }
bool Network::loadingVisible() const { return modifyQueue_->sync([this] { return loadingVisible_; }); }
void Network::setLoadingVisible(bool visible) { modifyQueue_->sync([&] { loadingVisible_ = visible; }); }
bool Network::debugLogging() const { return modifyQueue_->sync([this] { return debugLogging_; }); }
void Network::setDebugLogging(bool on) { modifyQueue_->sync([&] { debugLogging_ = on; }); }
// Holds the show that the completion open will apply. It has to be set before that completion
// runs; with null held, runCompletionAction applies nothing and reports no reload.
void Network::setOpenSettings(std::shared_ptr<Settings> show) {
    modifyQueue_->sync([&] { openSettings_ = std::move(show); });
}

// True for the chain begun last, as long as networking has not been stopped since. The loops ask
// this at the head of a pass, before they touch caches or re-arm.
bool Network::chainRuns(std::uint64_t chain) const {
    return runningChain_.load(std::memory_order_acquire) == chain;
}

void Network::setQuit(std::function<void()> quit) { remote_->setQuit(std::move(quit)); }

void Network::takeMessage(const osc::OSCMessage& message) { remote_->takeMessage(message); }

void Network::takeRemoteControlAddress(std::string address) { remote_->takeAddress(std::move(address)); }

void Network::setShutdown(std::function<void()> readyToTerminate, ShutdownRunner* runner) {
    remote_->setShutdown(std::move(readyToTerminate), runner);
}

// The delegates are held weakly, so setting one does not prolong its life. A getter returns a
// shared pointer, or null once the delegate has gone, and the caller keeps it alive through its
// call. The mutex is released before that call, so a delegate may call back into the Network.
void Network::setDelegate(std::weak_ptr<NetworkReports> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<NetworkReports> Network::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void Network::setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    logicActionDelegate_ = std::move(delegate);
}

std::shared_ptr<NetworkLogicActionDelegate> Network::logicActionDelegate() const {
    std::lock_guard lock(mutex_);
    return logicActionDelegate_.lock();
}

void Network::setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate> delegate) {
    std::lock_guard lock(mutex_);
    coordinateDelegate_ = std::move(delegate);
}

std::shared_ptr<NetworkCoordinateDelegate> Network::coordinateDelegate() const {
    std::lock_guard lock(mutex_);
    return coordinateDelegate_.lock();
}

void Network::setConsoleDelegate(std::weak_ptr<NetworkConsoleDelegate> delegate) {
    std::lock_guard lock(mutex_);
    consoleDelegate_ = std::move(delegate);
}

std::shared_ptr<NetworkConsoleDelegate> Network::consoleDelegate() const {
    std::lock_guard lock(mutex_);
    return consoleDelegate_.lock();
}

std::shared_ptr<InputCaches> Network::inputCaches() const { return caches_.inputCaches(); }
std::shared_ptr<CoordinateCache> Network::coordinateCache() const { return caches_.coordinateCache(); }
std::shared_ptr<OutputCaches> Network::outputCaches() const { return caches_.outputCaches(); }

// Coalesced, so a flood of remote commands or console syncs costs a handful of saves; the
// save writes the show of the moment it starts, which is always the one handed in here.
void Network::saveWorkingCopy(Settings&) { showSaver_->requestSave(true); }

ConsoleConnectionModel& Network::consoleConnectionModel() { return console_->model(); }

void Network::syncConsole(std::optional<ConnectOnDemand> reason) { console_->sync(reason); }
void Network::requestChannelInfo(std::vector<std::shared_ptr<Channel>> channels) {
    console_->requestChannelInfo(std::move(channels));
}

void Network::requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers) {
    console_->requestCaptureSetSync(kind, std::move(numbers));
}

ConversionOutputEngine& Network::conversionOutputEngine() { return *conversionOutput_; }
DeskUniverseRegistry& Network::deskUniverseRegistry() { return *deskUniverses_; }

// Made anew for each call around a pointer to an object the Network owns, so the result must not
// be used after the Network is gone.
ConversionOutput Network::conversionOutput() {
    return ConversionOutput(conversionOutput_.get());
}

bool Network::isActiveMachine() const { return backup_->isActiveMachine(); }

NetworkSteps& Network::steps() { return backup_->steps(); }
BackupSenderReceiver* Network::backupLink() { return backup_->link(); }
bool Network::backupLinkRunning() { return backup_->linkRunning(); }
void Network::configureBackupLink() { backup_->configureLink(); }
void Network::startBackupLink() { backup_->startLink(); }

// The delegate hears the new mode first; the output indicators are refreshed last, because they
// read the engine's active state. Without converting the engine is left alone, and startOutput
// asks isActiveMachine for itself later.
void Network::applyBackupState(RunningMode mode, BackupState state) {
    if (auto reports = delegate()) reports->networkStatusChanged(mode, state);
    // A failover does not start output: it makes a converting backup heard, or silent again.
    if (converting()) engine_->setActiveOutput(isActiveMachine());
    refreshOutputs();
}

// Networking start and stop.

void Network::startNetworking() {
    if (terminating()) return;
    // The caches come first, since the inputs write into them and the loops read them. This
    // variant blocks the caller until the first passes have run; startNetworkingThen does the same
    // work in turns.
    startFlagAndCaches();
    startUniversesInputsAndOutputs();
    startHeartbeats();
    services_.display.start();
}

void Network::startNetworkingThen(std::function<void()> up, std::function<void()> started) {
    if (terminating()) return;
    // Numbers the start, so that its queued half can tell whether it is still wanted. If start 4
    // is stopped and start 5 begun before that half runs, it reads 5 instead of 4 and returns. A
    // stop alone leaves 0, which stands for no start under way.
    const std::uint64_t start = ++starts_;
    starting_.store(start, std::memory_order_release);
    startFlagAndCaches();
    // The window gets a turn between the halves; a stop meanwhile ends the start here.
    main_.async([this, start, up = std::move(up), started = std::move(started)]() mutable {
        if (starting_.load(std::memory_order_acquire) != start) return;
        startUniversesInputsAndOutputs();
        const std::uint64_t chain = beginHeartbeats();
        // Called when inputs and outputs have been started and the chain exists, but before the
        // first passes are queued. The callback started, in contrast, waits for the last of them.
        if (up) up();
        // Shared, because the list has to outlive this task while one queue after another works
        // through it.
        auto passes = std::make_shared<const std::vector<FirstPass>>(firstPasses(chain));
        runFirstPassesInTurn(std::move(passes), 0, chain, [this, start, chain, started = std::move(started)] {
            // Asked again here, as a stop may have come after the last pass but before this task.
            // Without the test the display would start for networking that is already down, and
            // the window would be told of a start that no longer holds.
            if (starting_.load(std::memory_order_acquire) != start || !chainRuns(chain)) return;
            starting_.store(0, std::memory_order_release);
            services_.display.start();
            if (started) started();
        });
    });
}

bool Network::networkStarting() const { return starting_.load(std::memory_order_acquire) != 0; }

void Network::startFlagAndCaches() {
    networkInfo("Starting Networking");
    // The flag has to be set before the heartbeats begin, because beginHeartbeats makes its chain
    // the running one only while it is set. Writing the mirror in the same task keeps both
    // changing in the same order.
    modifyQueue_->sync([this] {
        networkStarted_ = true;
        networkStartedMirror_.store(true, std::memory_order_release);
    });
    // No process activity to begin here: a Linux process is not put to sleep as it idles.
    Settings& show = services_.show();

    // The sACN cache's inputs are read by the output loop too (desk-controlled offsets).
    auto news = [input = std::weak_ptr(inputWake_), output = std::weak_ptr(outputLoop_->wake())](InputSystemType type) {
        if (auto wake = input.lock()) wake->ring();
        if (type != InputSystemType::sAcn) return;
        if (auto wake = output.lock()) wake->ring();
    };
    auto inputs = std::make_shared<InputCaches>(showInputSystems(show), showUserInputSystems(show),
                                                services_.inputCacheQueues, news);
    auto coordinates = CoordinateCache::make({*coordinateCacheQueue_, services_.main, show, *this, *fades_},
                                             showCoordinates(show));
    auto outputs = std::make_shared<OutputCaches>(show.outputSystems(), show.conversions());
    // Handed over in one call after all three are built, so the inputs, coordinates and outputs
    // stored here come from the same show.
    caches_.set(std::move(inputs), std::move(coordinates), std::move(outputs));
}

void Network::startUniversesInputsAndOutputs() {
    Settings& show = services_.show();
    setUpSACNUniverses(show, *engine_, conversionOutput());
    engine_->setDelegate(engineDelegate_);
    const std::vector<std::shared_ptr<InputSystem>> inputSystems = showInputSystems(show);
    configureInputs(inputSystems);
    startInputs(inputSystems);
    // A teardown for another show leaves the backup link running, so a restart finds it up and
    // does not configure or start it a second time.
    if (!backupLinkRunning()) {
        configureBackupLink();
        startBackupLink();
    }
    startSACNOutputs(show.outputSystems());
    startOSCAndUDPOutputs(show.outputSystems());
}

void Network::startOutput() {
    // Output that started now would end with the process, its streams never terminated.
    if (terminating()) return;
    networkInfo("Start Output");
    // Set before the reports below, since refreshOutputs reads converting() to decide whether the
    // OSC and UDP systems count as active.
    modifyQueue_->sync([this] {
        converting_ = true;
        convertingMirror_.store(true, std::memory_order_release);
    });
    // A backup acting as master is heard.
    engine_->setActiveOutput(isActiveMachine());
    networkLine("Output Started");
    reportStatus();
    refreshOutputs();
}

// Ends output only, despite the name: the caches, inputs and loops stay up. The completion travels
// through the engine and comes back in terminationFinished, which goes on to the teardown for open
// and newShow. Once a quit has been asked for, a later call with open is turned into shutdown, so
// the show is not opened.
void Network::stopNetworking(CompletionAction completion, bool serviceFlag) {
    if (completion == CompletionAction::shutdown) {
        terminating_.store(true, std::memory_order_release);
        // A start under way goes no further.
        starting_.store(0, std::memory_order_release);
    } else if (terminating()) {
        // Nothing may end in an open, a new show or a restart once the quit has been asked for.
        completion = CompletionAction::shutdown;
    }
    networkInfo("End Output");
    modifyQueue_->sync([this] {
        converting_ = false;
        convertingMirror_.store(false, std::memory_order_release);
    });
    // The engine may report back on its own queue, so this method can return before the streams
    // have ended. What depends on their end belongs in terminationFinished, not after this call.
    engine_->endOutput(completion, serviceFlag);
    networkLine("Output Ended");
    reportStatus();
    refreshOutputs();
}

void Network::stopForOpenShow(CompletionAction completion, const std::shared_ptr<Settings>& show) {
    networkInfo("Stop Networking");
    if (!show) {
        stopNetworking(completion, true);
        return;
    }
    // The flag passed on is false only when the coming show has an enabled sACN output. With no
    // sACN system, or one that is disabled, it is true, as it is when no show is given.
    const std::shared_ptr<OutputSystem> system = firstOutputSystem(*show, OutputSystemType::sAcn);
    stopNetworking(completion, !(system && system->enabled()));
}

void Network::reportStatus() {
    auto reports = delegate();
    if (!reports) return;
    const auto [mode, state] = backup_->status();
    reports->networkStatusChanged(mode, state);
}

void Network::refreshOutputs() {
    auto reports = delegate();
    if (!reports) return;
    // For sACN the engine is asked, since it may still be active after converting has ended. The
    // other kinds have no such state, so theirs is worked out below.
    reports->outputSystemStateChanged(OutputSystemType::sAcn, engine_->activeOutput());
    const bool on = converting();
    for (const auto& system : services_.show().outputSystems()) {
        // Systems that are disabled or not started are passed over without a report. For the rest,
        // active means that converting is on and their sends are not being refused.
        if (system->type() == OutputSystemType::sAcn || !system->enabled() || !system->started()) continue;
        outputs_->reportOutputSystem(system->type(), on && !outputs_->sendsRefused(system->type()));
    }
}

// Nothing here clears this flag. From then on startNetworking, startNetworkingThen and startOutput
// return at once, and a further stop becomes part of the quit.
bool Network::terminating() const { return terminating_.load(std::memory_order_acquire); }

void Network::finishTermination() {
    // The quit can be reached from the engine's report and from a teardown already waiting. The
    // exchange lets the first caller through and turns later ones away, so the quit runs once even
    // if two threads arrive together.
    if (quitRun_.exchange(true, std::memory_order_acq_rel)) return;
    remote_->quit();
}

void Network::terminationFinished(CompletionAction completion) {
    // A stop that was under way when the quit was asked for carries the quit too: its own
    // completion would tear down, apply a show and start networking again.
    if (terminating()) {
        finishTermination();
        return;
    }
    switch (completion) {
        case CompletionAction::none:
            break;
        case CompletionAction::shutdown:
            finishTermination();
            break;
        case CompletionAction::open:
        case CompletionAction::newShow:
            // Moves to the main queue, as the report may have come on the engine's own queue and
            // the teardown calls the engine again to release its universes.
            main_.async([this, completion] { tearDownNetworking(completion); });
            break;
        case CompletionAction::indicator:
            // Used by a stop that changes nothing but the output: the indicators are read again
            // now that the engine has finished.
            refreshOutputs();
            break;
    }
}

void Network::tearDownNetworking(CompletionAction completion) {
    Settings& show = services_.show();
    // The loops are stopped first, so that no new pass begins on outputs and inputs that are about
    // to close. The universes are released after both, once the systems that use them have been
    // stopped.
    stopHeartbeats();
    services_.display.stop();
    stopOutputs(show.outputSystems());
    // A show follows: remote control goes on listening through the restart.
    inputs_->stopInputsForRestart(showInputSystems(show));
    console_->model().disconnect();
    releaseSACNUniverses(show, *engine_, conversionOutput());
    // The caches and the old show stay in place during this delay, which gives work already under
    // way time to finish before runCompletionAction drops the one and replaces the other.
    main_.asyncAfter(kCompletionDelay, [this, completion] { runCompletionAction(completion); });
}

void Network::runCompletionAction(CompletionAction completion) {
    caches_.reset();
    // The quit came during the teardown: the held show is not applied and the window is not
    // told to start networking again.
    if (terminating()) {
        finishTermination();
        return;
    }
    switch (completion) {
        case CompletionAction::open: {
            // Copied out as a shared pointer, so the held show lives until it has been applied,
            // even if another one is set meanwhile.
            const std::shared_ptr<Settings> held = modifyQueue_->sync([this] { return openSettings_; });
            if (!held) break;
            // The contents go into the current show, and only then does the delegate hear of the
            // reload, so what it reads is the new show. The held copy is let go last, and a second
            // completion would find nothing to apply.
            services_.show().applyOpenedShow(*held);
            if (auto reports = delegate()) reports->settingsReloaded();
            setOpenSettings(nullptr);
            break;
        }
        case CompletionAction::newShow:
            services_.show().resetToNewShow();
            if (auto reports = delegate()) reports->settingsReloaded();
            break;
        // The teardown is begun for open and newShow alone, so these values have nothing to do
        // here.
        case CompletionAction::none:
        case CompletionAction::shutdown:
        case CompletionAction::indicator:
            break;
    }
}

// The loops. Each pass re-arms itself for the networking start that began it, so a stop and
// a start between two passes (opening a show) never leaves a second chain beside the new one.

void Network::startHeartbeats() {
    // The first passes run one after another with sync, so on return each of the four loops has
    // either gone once or found its chain stopped. The OSC and UDP output loops are started after
    // them.
    const std::uint64_t chain = beginHeartbeats();
    for (const FirstPass& pass : firstPasses(chain)) pass.queue->sync(pass.run);
    outputs_->startLoops(chain);
}

std::uint64_t Network::beginHeartbeats() {
    networkInfo("Starting Heartbeats");
    // The delegate is set before the fades start, so that a value from the first tick already has
    // somewhere to go.
    fades_->setDelegate(fadeDelegate_);
    fades_->start();
    // The new number and the running chain change in one task on modifyQueue_, where a stop makes
    // its change too, so neither can fall into the middle of the other. If chain 4 is stopped and
    // chain 5 begun, a late pass of 4 compares itself with 5 and ends. If networking was stopped
    // just before this task, 0 is stored and the new chain's passes end at once.
    return modifyQueue_->sync([this] {
        ++chain_;
        runningChain_.store(networkStarted_ ? chain_ : 0, std::memory_order_release);
        return chain_;
    });
}

// Listed in the direction the data takes, from input through logic to output, with the monitoring
// last. The queue pointers are not owned; they are valid as long as the Network is.
std::vector<Network::FirstPass> Network::firstPasses(std::uint64_t chain) {
    return {{inputCoordinateQueue_.get(), [this, chain] { armInput(chain); }},
            {logicActionsQueue_.get(), [this, chain] { armLogic(chain); }},
            {&outputLoop_->queue(), [this, chain] { outputLoop_->arm(chain); }},
            {inputMonitoringQueue_.get(), [this, chain] { armLiveness(chain); }}};
}

// Does the work of the loop in startHeartbeats without blocking the caller: a pass runs on its own
// queue and then queues the next one. With the four passes of firstPasses, next goes from 0 to 3
// in the tasks, and at 4 the output loops are started and done is sent to the main queue.
void Network::runFirstPassesInTurn(std::shared_ptr<const std::vector<FirstPass>> passes, std::size_t next,
                                   std::uint64_t chain, dispatch::Task done) {
    // Stopped meanwhile: the passes left would end at once, and what waited is dropped.
    if (!chainRuns(chain)) return;
    if (next == passes->size()) {
        outputs_->startLoops(chain);
        main_.async(std::move(done));
        return;
    }
    // The reference has to be taken before the capture below moves passes away; after that the
    // list can no longer be reached from here.
    dispatch::Queue& queue = *(*passes)[next].queue;
    queue.async([this, passes = std::move(passes), next, chain, done = std::move(done)]() mutable {
        (*passes)[next].run();
        runFirstPassesInTurn(std::move(passes), next + 1, chain, std::move(done));
    });
}

// The running chain is set to 0 before the loops are woken. The other way round, a woken loop
// could still find its chain running, make an ordinary pass and go back to sleep, with no ring
// left to end it. Clearing starting_ also ends a start whose second half is still queued.
void Network::stopHeartbeats() {
    networkInfo("Stopping Heartbeats");
    starting_.store(0, std::memory_order_release);
    modifyQueue_->sync([this] {
        networkStarted_ = false;
        networkStartedMirror_.store(false, std::memory_order_release);
        runningChain_.store(0, std::memory_order_release);
    });
    // A sleeping loop makes its last pass now, finds itself stopped and ends.
    inputWake_->ring();
    outputLoop_->news();
}

void Network::outputNews() { outputLoop_->news(); }

dispatch::Queue& Network::coordinateOutputQueue() { return outputLoop_->queue(); }

Network::LoopPasses Network::loopPasses() const {
    return {inputPasses_.load(std::memory_order_acquire), outputLoop_->passes(), outputLoop_->evaluations()};
}

// The input and output loops sleep while they have no news. A ring that comes while a pass
// runs keeps the loop going at its interval; one that comes while it sleeps runs a pass at
// once. Either way the chain that parked is the one resumed, so the generation still ends
// an outdated chain at its next pass.
void Network::armInput(std::uint64_t chain) {
    if (!chainRuns(chain)) return;
    // News is taken before the pass, so a ring that comes while the pass reads the caches counts
    // as fresh. Taken afterwards, that ring would be lost, and the input behind it would lie
    // unread until the next one arrived.
    inputWake_->takeNews();
    inputPass();
    inputPasses_.fetch_add(1, std::memory_order_acq_rel);
    // True means that the loop sleeps and the stored task will resume it. False means that news
    // came during the pass, and the loop goes on after its interval.
    if (inputWake_->park(*inputCoordinateQueue_, [this, chain] { armInput(chain); })) return;
    inputCoordinateQueue_->asyncAfter(kInputInterval, [this, chain] { armInput(chain); });
}

// This loop has no wake: it runs at its interval for as long as its chain lasts, and goes on even
// when a pass finds no coordinate cache.
void Network::armLogic(std::uint64_t chain) {
    if (!chainRuns(chain)) return;
    if (auto cache = coordinateCache()) cache->process();
    logicActionsQueue_->asyncAfter(kLogicInterval, [this, chain] { armLogic(chain); });
}

// Runs by the clock and not by news, because an input that falls silent rings nothing. Only a
// regular look at the time of its last arrival can show that it has stopped.
void Network::armLiveness(std::uint64_t chain) {
    if (!chainRuns(chain)) return;
    livenessPass();
    inputMonitoringQueue_->asyncAfter(kLivenessInterval, [this, chain] { armLiveness(chain); });
}

// The rate is used as a pause in milliseconds, not as a frequency: a rate of 40 gives 40 ms
// between passes, about 25 a second. Without a system of this type there is no interval at all,
// which the caller has to handle.
std::optional<dispatch::Duration> Network::outputRate(const Settings& show, OutputSystemType type) {
    const std::shared_ptr<OutputSystem> system = firstOutputSystem(show, type);
    if (!system) return std::nullopt;
    // The system keeps its rate within the window's range, so no loop runs without a pause.
    return std::chrono::milliseconds(system->rate());
}

void Network::inputPass() {
    // The shared pointers keep this set of caches alive to the end of the pass, even if a teardown
    // drops it meanwhile. After a teardown both are null and the pass does nothing.
    const std::shared_ptr<InputCaches> caches = inputCaches();
    const std::shared_ptr<CoordinateCache> coordinates = coordinateCache();
    if (!caches || !coordinates) return;
    std::vector<InputSystemTypeInput> changed;
    for (const auto& cache : caches->caches()) {
        if (!cache->mayHaveNews()) continue;
        const InputSystemType type = cache->inputSystemType();
        // The dirty state is read before takeInputs takes the news out of the cache. The user type
        // is left out, so user inputs do not schedule themselves again.
        if (cache->dirty() && type != InputSystemType::user) caches->scheduleUserInputs(type);
        if (std::optional<std::vector<Input>> inputs = cache->takeInputs())
            changed.push_back({type, std::move(*inputs)});
    }
    // All changes of a pass go over in one update, in the order of the caches, and a pass without
    // changes does not call the coordinate cache.
    if (!changed.empty()) coordinates->update(std::move(changed));
}

// Gives the output loop the current sACN inputs. It reads them with inputs() and leaves
// takeInputs() to the input pass. With no caches the list is empty.
std::vector<Input> Network::sACNInputs() {
    std::vector<Input> inputs;
    const std::shared_ptr<InputCaches> caches = inputCaches();
    if (!caches) return inputs;
    for (const auto& cache : caches->caches()) {
        if (cache->inputSystemType() != InputSystemType::sAcn) continue;
        // The cache returns its own list here, so the elements can be moved on into the result
        // instead of being copied.
        std::vector<Input> some = cache->inputs();
        inputs.insert(inputs.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return inputs;
}

void Network::livenessPass() {
    const Settings& show = services_.show();
    const std::shared_ptr<InputCaches> caches = inputCaches();
    auto reports = delegate();
    for (const auto& system : showInputSystems(show)) {
        if (!system->enabled()) continue;
        const InputSystemType type = system->type();
        if (type == InputSystemType::otp) continue;  // the OTP models report themselves
        if (type == InputSystemType::sAcn) {
            // For sACN the engine itself knows whether it is receiving, so the arrival time in the
            // cache is not used.
            const bool receiving = engine_->isReceiving();
            if (reports) reports->inputSystemReceivingChanged(type, receiving);
            continue;
        }
        InputCache* cache = caches ? caches->cache(type) : nullptr;
        if (!cache) continue;
        const std::optional<dispatch::TimePoint> last = cache->lastIn();
        // An input without an arrival time is not reported at all, so its indicator is left as it
        // was and not set to silent.
        if (!last) continue;
        // The window's end is included: an arrival exactly kReceivingWindow old still counts as
        // receiving.
        const bool alive = services_.clock.now() - *last <= kReceivingWindow;
        if (reports) reports->inputSystemReceivingChanged(type, alive);
    }
}

// Inputs.

void Network::configureInputs(const std::vector<std::shared_ptr<InputSystem>>& systems) {
    inputs_->configureInputs(systems);
}

void Network::startInputs(const std::vector<std::shared_ptr<InputSystem>>& systems) { inputs_->startInputs(systems); }
void Network::stopInputs(const std::vector<std::shared_ptr<InputSystem>>& systems) { inputs_->stopInputs(systems); }

void Network::receivedPacket(std::span<const std::uint8_t> data, InputSystemType type) {
    inputs_->receivedPacket(data, type);
}

void Network::runInputSystemTask(const std::vector<OTPPointPair>& points) { inputs_->receivedOTPPoints(points); }

void Network::injectVariableInput(const InputSystemVariable& variable, InputSystemType type) {
    inputs_->injectVariableInput(variable, type);
}

std::vector<std::shared_ptr<UDPPacketReceiver>> Network::udpReceivers() const { return inputs_->udpReceivers(); }
OSCPacketReceiver& Network::oscReceiver() { return inputs_->oscReceiver(); }
const std::vector<std::shared_ptr<OTPModel>>& Network::otpModels() const { return inputs_->otpModels(); }

// Output start and stop, the OSC and UDP output loops.

void Network::startSACNOutputs(const OutputSystemList& systems) { outputs_->startSACNOutputs(systems); }
void Network::startOSCAndUDPOutputs(const OutputSystemList& systems) { outputs_->startOSCAndUDPOutputs(systems); }
void Network::stopOutputs(const OutputSystemList& systems) { outputs_->stopOutputs(systems); }
std::vector<std::shared_ptr<OSCPacketSender>> Network::oscSenders() const { return outputs_->oscSenders(); }
std::vector<std::shared_ptr<UDPPacketSender>> Network::udpSenders() const { return outputs_->udpSenders(); }
// The chain number travels with the heartbeat, and OutputSending was given chainRuns to compare it
// with, so these loops end after a stop in the same way as the ones here.
void Network::oscOutputHeartbeat(std::uint64_t chain) { outputs_->oscOutputHeartbeat(chain); }
void Network::udpOutputHeartbeat(std::uint64_t chain) { outputs_->udpOutputHeartbeat(chain); }

void Network::sendOSCMessage(std::string_view address, std::optional<std::int64_t> integer,
                             std::optional<double> number, std::optional<std::string> text) {
    outputs_->sendOSCMessage(address, integer, number, std::move(text));
}

// Evaluation and level writing.

double Network::evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme scheme,
                                   std::int64_t coordinateIdentifier, bool resetFilter,
                                   std::optional<bool> intensityOverride) {
    return outputLoop_->evaluateConversion(conversion, pose, scheme, coordinateIdentifier, resetFilter,
                                           intensityOverride);
}

// Fade values, desk control and outside callers meet here, so every write made through the Network
// ends in the output loop. Fades come with force set, while desk control passes its own choice.
void Network::writeOutputs(const std::vector<ConversionValue>& values, bool force) {
    outputLoop_->writeOutputs(values, force);
}

// Turning an output on and off is one operation of the output loop with a flag. The fade engine
// and desk control both come through this pair, so they act on the same state.
void Network::activateConversionOutput(const Conversion& conversion) { outputLoop_->setOutputActive(conversion, true); }

void Network::deactivateConversionOutput(const Conversion& conversion) {
    outputLoop_->setOutputActive(conversion, false);
}

// Called on the levels queue, one universe at a time, with the levels that were latest when the
// task took them. The four steps run one after another on that thread: the output loop learns the
// levels first, desk control and the input variables follow, and the zone actions come last. A
// slow step delays the universes behind it, whose waiting levels are meanwhile replaced by newer
// ones.
void Network::receivedLevels(std::uint16_t universe, const SACNLevels& levels) {
    outputLoop_->receivedLevels(universe, levels);
    desk_->processReceivedLevels(universe, levels);
    inputs_->receivedSACNLevels(universe, levels);
    desk_->processZoneActionLevels(universe, levels);
}

// Desk control.

void Network::processReceivedLevels(std::uint16_t universe, const SACNLevels& levels) {
    // Gives the levels to desk control alone; unlike receivedLevels, it tells neither the output
    // loop nor the sACN input variables, and runs no zone actions.
    desk_->processReceivedLevels(universe, levels);
}

void Network::processZoneActionLevels(std::uint16_t universe, const SACNLevels& levels) {
    // Likewise a single step of receivedLevels, the zone actions without the rest.
    desk_->processZoneActionLevels(universe, levels);
}

void Network::enableDeskControl(const std::shared_ptr<Conversion>& conversion, bool suppressSneak,
                                bool resyncPanTilt) {
    desk_->enableDeskControl(conversion, suppressSneak, resyncPanTilt);
}

void Network::disableDeskControl(const std::shared_ptr<Conversion>& conversion, bool keepOutput) {
    desk_->disableDeskControl(conversion, keepOutput);
}

void Network::fadeToOutput(const std::shared_ptr<Conversion>& conversion, std::int64_t level, bool fromDesk) {
    desk_->fadeToOutput(conversion, level, fromDesk);
}

void Network::fadeOutToDesk(const std::shared_ptr<Conversion>& conversion) { desk_->fadeOutToDesk(conversion); }

// A finished fade arrives here with zero seconds. The shared pointer is moved on to desk control,
// so the conversion can be kept alive while a delay runs.
void Network::delayChange(std::shared_ptr<Conversion> conversion, double seconds) {
    desk_->delayChange(std::move(conversion), seconds);
}

void Network::finishConversionChange(const std::shared_ptr<Conversion>& conversion) {
    desk_->finishConversionChange(conversion);
}

}  // namespace pelomar
