#include "engine/Network.h"

#include <algorithm>

#include "app/Display.h"
#include "app/FeatureFlags.h"
#include "app/General/Log.h"
#include "engine/ReceivedLevels.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/sacn/SACNUniverseRegistration.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionMonitor.h"
#include "model/ConversionOutput.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "sacn_service/EngineRegistries.h"
#include "sacn_service/SACNEngineFactory.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/FadeEngine.h"
#include "spatial/SpatialShow.h"

namespace pelomar {

namespace {

constexpr std::string_view kPrefix = "com.brenholt.Pelomar.";

bool isIntensity(ConversionType type) {
    return type == ConversionType::arrayIntensity || type == ConversionType::mapIntensity ||
           type == ConversionType::sourceTargetDistanceIntensity;
}

std::shared_ptr<OutputSystem> firstOutputSystem(const Settings& show, OutputSystemType type) {
    for (const auto& system : show.outputSystems())
        if (system->type() == type) return system;
    return nullptr;
}

}  // namespace

// The sACN engine's reports; held by the engine weakly, so they stop with the Network.
class Network::EngineDelegate final : public SACNEngineDelegate {
public:
    explicit EngineDelegate(Network& network) : network_(network) {}
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels) override {
        network_.receivedLevels(universe, levels);
    }
    void terminationFinished(CompletionAction completion) override { network_.terminationFinished(completion); }
    void logError(const std::string& message) override { networkError(message); }

private:
    Network& network_;
};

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

Network& Network::shared() {
    static Network* network = [] {
        const FeatureFlags& flags = FeatureFlags::shared();
        Device& device = Device::shared();
        auto serial = [](const std::string& label) -> std::shared_ptr<dispatch::Queue> {
            return std::make_shared<dispatch::SerialQueue>(label, dispatch::SystemClock::shared());
        };
        std::shared_ptr<SACNEngine> engine = makeSACNEngine(flags, {device.name(), device.cid()});
        std::shared_ptr<BackupSenderReceiver> backup = makeProgramBackupLink(device);
        // Never freed: the loops and the engines' queued work may outlive any owner.
        return new Network(Services{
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
    }();
    return *network;
}

Network::Network(Services services)
    : services_(std::move(services)),
      engine_(services_.engine),
      steps_(services_.steps ? std::move(services_.steps) : std::make_unique<NetworkSteps>()),
      quit_(services_.quit),
      levels_(std::make_shared<const ReceivedLevels>()) {
    auto make = [this](std::string_view name) { return services_.makeQueue(std::string(kPrefix) + std::string(name)); };
    inputCoordinateQueue_ = make("inputCoordinateQueue");
    coordinateOutputQueue_ = make("coordinateOutputQueue");
    inputMonitoringQueue_ = make("inputMonitoringQueue");
    logicActionsQueue_ = make("logicActionsQueue");
    oscOutputQueue_ = make("oscOutputQueue");
    udpOutputQueue_ = make("udpOutputQueue");
    backupHeartbeatQueue_ = make("backupHeartbeatQueue");
    oscInQueue_ = make("oscInQueue");
    modifyQueue_ = make("modifyQueue");
    delayChangesQueue_ = make("delayChangesQueue");
    coordinateCacheQueue_ = services_.makeQueue(std::string(CoordinateCache::kQueueLabel));
    fadeTickQueue_ = make("fadeEngineHeartbeatQueue");
    fadeActionsQueue_ = make("fadeEngineActionsQueue");
    fadeDelegateQueue_ = make("fadeEngineDelegateQueue");

    fades_ = std::make_unique<FadeEngine>(*fadeTickQueue_, *fadeActionsQueue_, *fadeDelegateQueue_, *this);
    engineDelegate_ = std::make_shared<EngineDelegate>(*this);
    fadeDelegate_ = std::make_shared<FadeDelegate>(*this);
    conversionOutput_ = std::make_unique<EngineConversionOutput>(
        *engine_,
        [this]() -> ConversionOutputCaches* {
            // Dropped only a second after teardown, when no editor path still runs into it.
            std::lock_guard lock(mutex_);
            return outputCaches_.get();
        },
        [this](const Conversion& conversion) { return fades_->hasActiveFade(conversion); });
    deskUniverses_ = std::make_unique<EngineDeskUniverseRegistry>(*engine_);
    addEditWake(outputWake_);
    setUpBackupLink();
    setUpInputs();
    setUpConsoleLink();
    // Set at every start too; set now so that a quit before the first start still hears
    // that output has ended.
    engine_->setDelegate(engineDelegate_);
}

Network::~Network() {
    inputWake_->close();
    outputWake_->close();
    // A pass that a last ring queued runs now, while the members it reads are still here.
    for (dispatch::Queue* queue : {inputCoordinateQueue_.get(), coordinateOutputQueue_.get(), fadeTickQueue_.get()})
        queue->sync([] {});
    engine_->setDelegate({});
    fades_->setDelegate({});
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
void Network::setOpenSettings(std::shared_ptr<Settings> show) {
    modifyQueue_->sync([&] { openSettings_ = std::move(show); });
}

bool Network::chainRuns(std::uint64_t chain) const {
    return runningChain_.load(std::memory_order_acquire) == chain;
}

void Network::setQuit(std::function<void()> quit) {
    std::lock_guard lock(mutex_);
    quit_ = std::move(quit);
}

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

std::shared_ptr<InputCaches> Network::inputCaches() const {
    std::lock_guard lock(mutex_);
    return inputCaches_;
}

std::shared_ptr<CoordinateCache> Network::coordinateCache() const {
    std::lock_guard lock(mutex_);
    return coordinateCache_;
}

std::shared_ptr<OutputCaches> Network::outputCaches() const {
    std::lock_guard lock(mutex_);
    return outputCaches_;
}

std::shared_ptr<const ReceivedLevels> Network::levels() const {
    std::lock_guard lock(mutex_);
    return levels_;
}

ConversionOutputEngine& Network::conversionOutputEngine() { return *conversionOutput_; }
DeskUniverseRegistry& Network::deskUniverseRegistry() { return *deskUniverses_; }

ConversionOutput Network::conversionOutput() {
    return ConversionOutput(conversionOutput_.get(), [this] { return services_.show().conversions(); });
}

RunningMode Network::runningMode() const { return services_.device.runningMode(); }

bool Network::isActiveMachine() const {
    if (const std::optional<bool> active = steps_->isActive()) return *active;
    if (backup_) return backupLinkActive();
    return runningMode() != RunningMode::backup;
}

// Networking start and stop.

void Network::startNetworking() {
    networkInfo("Starting Networking");
    modifyQueue_->sync([this] {
        networkStarted_ = true;
        networkStartedMirror_.store(true, std::memory_order_release);
    });
    // No process activity to begin here: a Linux process is not put to sleep as it idles.
    Settings& show = services_.show();

    // The sACN cache's inputs are read by the output loop too (desk-controlled offsets).
    auto news = [input = std::weak_ptr(inputWake_), output = std::weak_ptr(outputWake_)](InputSystemType type) {
        if (auto wake = input.lock()) wake->ring();
        if (type != InputSystemType::sAcn) return;
        if (auto wake = output.lock()) wake->ring();
    };
    auto inputs = std::make_shared<InputCaches>(showInputSystems(show), showUserInputSystems(show),
                                                services_.inputCacheQueues, news);
    auto coordinates = CoordinateCache::make({*coordinateCacheQueue_, services_.main, show, *this, *fades_},
                                             showCoordinates(show));
    auto outputs = std::make_shared<OutputCaches>(show.outputSystems(), show.conversions());
    {
        std::lock_guard lock(mutex_);
        inputCaches_ = std::move(inputs);
        coordinateCache_ = std::move(coordinates);
        outputCaches_ = std::move(outputs);
    }
    setUpSACNUniverses(show, *engine_, conversionOutput());
    engine_->setDelegate(engineDelegate_);
    const std::vector<std::shared_ptr<InputSystem>> inputSystems = showInputSystems(show);
    configureInputs(inputSystems);
    startInputs(inputSystems);
    if (!backupLinkRunning()) {
        configureBackupLink();
        startBackupLink();
    }
    startSACNOutputs(show.outputSystems());
    startOSCAndUDPOutputs(show.outputSystems());
    startHeartbeats();
    services_.display.start();
}

void Network::startOutput() {
    networkInfo("Start Output");
    modifyQueue_->sync([this] {
        converting_ = true;
        convertingMirror_.store(true, std::memory_order_release);
    });
    // A backup acting as master is heard.
    engine_->setActiveOutput(isActiveMachine());
    Log::shared().add("Output Started");
    reportStatus();
    refreshOutputs();
}

void Network::stopNetworking(CompletionAction completion, bool serviceFlag) {
    networkInfo("End Output");
    modifyQueue_->sync([this] {
        converting_ = false;
        convertingMirror_.store(false, std::memory_order_release);
    });
    engine_->endOutput(completion, serviceFlag);
    Log::shared().add("Output Ended");
    reportStatus();
    refreshOutputs();
}

void Network::stopForOpenShow(CompletionAction completion, const std::shared_ptr<Settings>& show) {
    networkInfo("Stop Networking");
    if (!show) {
        stopNetworking(completion, true);
        return;
    }
    const std::shared_ptr<OutputSystem> system = firstOutputSystem(*show, OutputSystemType::sAcn);
    stopNetworking(completion, !(system && system->enabled()));
}

void Network::reportStatus() {
    auto reports = delegate();
    if (!reports) return;
    const auto [mode, state] = backupStatus();
    reports->networkStatusChanged(mode, state);
}

void Network::refreshOutputs() {
    auto reports = delegate();
    if (!reports) return;
    reports->outputSystemStateChanged(OutputSystemType::sAcn, engine_->activeOutput());
    const bool on = converting();
    for (const auto& system : services_.show().outputSystems()) {
        if (system->type() == OutputSystemType::sAcn || !system->enabled() || !system->started()) continue;
        reportOutputSystem(system->type(), on);
    }
}

void Network::terminationFinished(CompletionAction completion) {
    switch (completion) {
        case CompletionAction::none:
            break;
        case CompletionAction::shutdown: {
            std::function<void()> quit;
            {
                std::lock_guard lock(mutex_);
                quit = quit_;
            }
            if (quit) quit();
            break;
        }
        case CompletionAction::open:
        case CompletionAction::newShow:
            services_.main.async([this, completion] { tearDownNetworking(completion); });
            break;
        case CompletionAction::indicator:
            refreshOutputs();
            break;
    }
}

void Network::tearDownNetworking(CompletionAction completion) {
    Settings& show = services_.show();
    stopHeartbeats();
    services_.display.stop();
    stopOutputs(show.outputSystems());
    stopInputs(showInputSystems(show));
    consoleConnectionModel_->disconnect();
    releaseSACNUniverses(show, *engine_, conversionOutput());
    services_.main.asyncAfter(kCompletionDelay, [this, completion] { runCompletionAction(completion); });
}

void Network::runCompletionAction(CompletionAction completion) {
    {
        std::lock_guard lock(mutex_);
        outputCaches_.reset();
        coordinateCache_.reset();
        inputCaches_.reset();
    }
    switch (completion) {
        case CompletionAction::open: {
            const std::shared_ptr<Settings> held = modifyQueue_->sync([this] { return openSettings_; });
            if (!held) break;
            services_.show().applyOpenedShow(*held);
            if (auto reports = delegate()) reports->settingsReloaded();
            setOpenSettings(nullptr);
            break;
        }
        case CompletionAction::newShow:
            services_.show().resetToNewShow();
            if (auto reports = delegate()) reports->settingsReloaded();
            break;
        case CompletionAction::none:
        case CompletionAction::shutdown:
        case CompletionAction::indicator:
            break;
    }
}

// The loops. Each pass re-arms itself for the networking start that began it, so a stop and
// a start between two passes (opening a show) never leaves a second chain beside the new one.

void Network::startHeartbeats() {
    networkInfo("Starting Heartbeats");
    fades_->setDelegate(fadeDelegate_);
    fades_->start();
    const std::uint64_t chain = modifyQueue_->sync([this] {
        ++chain_;
        runningChain_.store(networkStarted_ ? chain_ : 0, std::memory_order_release);
        return chain_;
    });
    inputCoordinateQueue_->sync([&] { armInput(chain); });
    logicActionsQueue_->sync([&] { armLogic(chain); });
    coordinateOutputQueue_->sync([&] { armOutput(chain); });
    inputMonitoringQueue_->sync([&] { armLiveness(chain); });
    oscOutputQueue_->async([this, chain] { oscOutputHeartbeat(chain); });
    udpOutputQueue_->async([this, chain] { udpOutputHeartbeat(chain); });
}

void Network::stopHeartbeats() {
    networkInfo("Stopping Heartbeats");
    modifyQueue_->sync([this] {
        networkStarted_ = false;
        networkStartedMirror_.store(false, std::memory_order_release);
        runningChain_.store(0, std::memory_order_release);
    });
    // A sleeping loop makes its last pass now, finds itself stopped and ends.
    inputWake_->ring();
    outputWake_->ring();
}

void Network::outputNews() { outputWake_->ring(); }

Network::LoopPasses Network::loopPasses() const {
    return {inputPasses_.load(std::memory_order_acquire), outputPasses_.load(std::memory_order_acquire),
            outputEvaluations_.load(std::memory_order_acquire)};
}

void Network::stopLoopsForExit() {
    stopHeartbeats();
    setQuit({});
    setShutdown({}, nullptr);
    for (dispatch::Queue* queue : {inputCoordinateQueue_.get(), logicActionsQueue_.get(), coordinateOutputQueue_.get(),
                                   inputMonitoringQueue_.get(), oscOutputQueue_.get(), udpOutputQueue_.get(),
                                   oscInQueue_.get()})
        queue->sync([] {});
}

// The input and output loops sleep while they have no news. A ring that comes while a pass
// runs keeps the loop going at its interval; one that comes while it sleeps runs a pass at
// once. Either way the chain that parked is the one resumed, so the generation still ends
// an outdated chain at its next pass.
void Network::armInput(std::uint64_t chain) {
    if (!chainRuns(chain)) return;
    inputWake_->takeNews();
    inputPass();
    inputPasses_.fetch_add(1, std::memory_order_acq_rel);
    if (inputWake_->park(*inputCoordinateQueue_, [this, chain] { armInput(chain); })) return;
    inputCoordinateQueue_->asyncAfter(kInputInterval, [this, chain] { armInput(chain); });
}

void Network::armLogic(std::uint64_t chain) {
    if (!chainRuns(chain)) return;
    if (auto cache = coordinateCache()) cache->process();
    logicActionsQueue_->asyncAfter(kLogicInterval, [this, chain] { armLogic(chain); });
}

void Network::armOutput(std::uint64_t chain) {
    if (!chainRuns(chain)) {
        // The smoothing state outlives the loop: a restart goes on from where it was.
        pass_.storeFilters();
        passRecords_.clear();
        passCache_.reset();
        passEvaluated_ = false;
        passInput_.coordinates.clear();
        passLevels_.reset();
        passOutputs_.reset();
        passResult_.clear();
        return;
    }
    outputWake_->takeNews();
    const bool busy = outputPass();
    outputPasses_.fetch_add(1, std::memory_order_acq_rel);
    if (!busy && outputWake_->park(*coordinateOutputQueue_, [this, chain] { armOutput(chain); })) return;
    coordinateOutputQueue_->asyncAfter(kOutputInterval, [this, chain] { armOutput(chain); });
}

void Network::armLiveness(std::uint64_t chain) {
    if (!chainRuns(chain)) return;
    livenessPass();
    inputMonitoringQueue_->asyncAfter(kLivenessInterval, [this, chain] { armLiveness(chain); });
}

std::optional<dispatch::Duration> Network::outputRate(const Settings& show, OutputSystemType type) {
    const std::shared_ptr<OutputSystem> system = firstOutputSystem(show, type);
    if (!system) return std::nullopt;
    // The system keeps its rate within the window's range, so no loop runs without a pause.
    return std::chrono::milliseconds(system->rate());
}

void Network::inputPass() {
    const std::shared_ptr<InputCaches> caches = inputCaches();
    const std::shared_ptr<CoordinateCache> coordinates = coordinateCache();
    if (!caches || !coordinates) return;
    std::vector<InputSystemTypeInput> changed;
    for (const auto& cache : caches->caches()) {
        if (!cache->mayHaveNews()) continue;
        const InputSystemType type = cache->inputSystemType();
        if (cache->dirty() && type != InputSystemType::user) caches->scheduleUserInputs(type);
        if (std::optional<std::vector<Input>> inputs = cache->takeInputs())
            changed.push_back({type, std::move(*inputs)});
    }
    if (!changed.empty()) coordinates->update(std::move(changed));
}

std::vector<Input> Network::sACNInputs() {
    std::vector<Input> inputs;
    const std::shared_ptr<InputCaches> caches = inputCaches();
    if (!caches) return inputs;
    for (const auto& cache : caches->caches()) {
        if (cache->inputSystemType() != InputSystemType::sAcn) continue;
        std::vector<Input> some = cache->inputs();
        inputs.insert(inputs.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return inputs;
}

bool Network::outputPass() {
    const std::shared_ptr<CoordinateCache> coordinates = coordinateCache();
    if (!coordinates) return false;
    Settings& show = services_.show();
    std::shared_ptr<const ReceivedLevels> levels = this->levels();
    std::shared_ptr<OutputCaches> caches = outputCaches();

    OutputPassInput& in = passInput_;
    in.conversions = show.conversionsSnapshot();
    // The records are taken again only when the cache has changed since the last pass, or
    // poses are being built (taking them waits for some of that): an idle pass does not wait
    // on the cache's queue.
    const std::uint64_t generation = coordinates->generation();
    const bool sameCache = !passCache_.owner_before(coordinates) && !coordinates.owner_before(passCache_);
    if (!sameCache || generation != passCacheGeneration_ || coordinates->updatesPending()) {
        passRecords_ = coordinates->takeCoordinateInputs();
        passCache_ = coordinates;
        passCacheGeneration_ = generation;
    }
    // The identifiers and schemes are the coordinates' own, which an editor may change.
    passCoordinates_.clear();
    for (const CoordinateInput& entry : passRecords_) {
        if (!entry.coordinate) continue;
        passCoordinates_.push_back({entry.coordinate->identifier(), entry.coordinate->rotationScheme(), entry.pose});
    }
    const bool posesChanged = passCoordinates_ != in.coordinates;
    if (posesChanged) std::swap(in.coordinates, passCoordinates_);
    const bool refreshed = pass_.prepare(in);
    const bool observed = ConversionMonitor::anyObserved();
    // Read from the sACN caches only when a conversion or an open monitor needs them.
    std::vector<Input> sACN;
    if (pass_.usesSACNInputs() || observed) sACN = sACNInputs();
    const bool sACNChanged = sACN != passSACNInputs_;
    if (sACNChanged) passSACNInputs_ = std::move(sACN);
    in.sACNInputs = passSACNInputs_;
    in.fades = fades_->fadeCompletions();
    in.writeSACN = firstOutputSystem(show, OutputSystemType::sAcn) != nullptr;
    in.feedCaches = caches != nullptr;

    // Nothing the last evaluation read has changed (poses, conversions, received levels, sACN
    // variables, where values go) and no fade, monitor or smoothing needs a new one: the
    // values would come out the same.
    const bool evaluate = !passEvaluated_ || posesChanged || refreshed || sACNChanged || levels != passLevels_ ||
                          caches != passOutputs_ || in.writeSACN != passWriteSACN_ || !in.fades.empty() ||
                          observed || pass_.settling();
    if (evaluate) {
        in.levels = levels.get();
        passResult_.clear();
        pass_.run(in, passResult_);
        in.levels = nullptr;
        passEvaluated_ = true;
        passLevels_ = std::move(levels);
        passOutputs_ = caches;
        passWriteSACN_ = in.writeSACN;
        outputEvaluations_.fetch_add(1, std::memory_order_acq_rel);
        for (const auto& [conversion, end] : passResult_.fadeEnds) fades_->add(conversion, std::nullopt, end);
    }
    // The caches and the engine get this pass's values, evaluated or not.
    if (!passResult_.cacheValues.empty()) caches->feed(passResult_.cacheValues);
    if (!passResult_.levels.empty()) engine_->writeOutputValues(passResult_.levels);
    return !in.fades.empty() || fades_->busy() || observed || pass_.settling();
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
            const bool receiving = engine_->isReceiving();
            if (reports) reports->inputSystemReceivingChanged(type, receiving);
            continue;
        }
        InputCache* cache = caches ? caches->cache(type) : nullptr;
        if (!cache) continue;
        const std::optional<dispatch::TimePoint> last = cache->lastIn();
        if (!last) continue;
        const bool alive = services_.clock.now() - *last <= kReceivingWindow;
        if (reports) reports->inputSystemReceivingChanged(type, alive);
    }
}

// Evaluation and level writing.

double Network::evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme scheme,
                                   std::int64_t coordinateIdentifier, bool resetFilter,
                                   std::optional<bool> intensityOverride) {
    const Pose offsets = [&] {
        if (!conversion.deskControl()) return conversion.currentOffsets(std::vector<Input>{});
        return conversion.currentOffsets(sACNInputs());
    }();
    std::optional<EvaluationTarget> target;
    if (conversion.coordinateIdentifierRunning() == coordinateIdentifier)
        target = EvaluationTarget{pose.x, pose.y, pose.z, offsets.x, offsets.y, offsets.z};
    std::optional<Pose> source;
    if (const auto aiming = conversion.conversion3D(); aiming && aiming->sourceCoordinateIdentifier() == coordinateIdentifier)
        source = pose;

    double v = 0;
    if (isIntensity(conversion.conversionType())) {
        const int level = levels()->level(conversion.outputUniverse(), conversion.outputAddress(), conversion.bit16());
        const bool scale = intensityOverride.value_or(conversion.logicIntensityEnabled());
        if (scale) {
            v = conversion.evaluate(target, source, scheme).value_or(0.0) / 100 * level;
        } else {
            v = level * conversion.inhibitLevel() / 100;
        }
    } else {
        // No finite value: nothing new, the filter keeps what it had.
        const std::optional<double> own = conversion.evaluate(target, source, scheme);
        if (!own) return conversion.lowPassFilter().value;
        v = *own;
    }
    LowPassFilter filter = conversion.lowPassFilter();
    filter.value = resetFilter ? v : filter.value * filter.filterFactor + v * (1 - filter.filterFactor);
    conversion.setLowPassFilter(filter);
    return conversion.lowPassFilter().value;
}

void Network::writeOutputs(const std::vector<ConversionValue>& values, bool force) {
    if (values.empty()) return;
    if (auto caches = outputCaches()) caches->feed(values);
    if (!firstOutputSystem(services_.show(), OutputSystemType::sAcn)) return;
    std::vector<SACNOutputWrite> writes;
    for (const ConversionValue& entry : values) {
        const Conversion& c = *entry.conversion;
        if (c.outputSystemType() != OutputSystemType::sAcn) continue;
        if (!force && c.changesInProgress()) continue;
        writes.push_back({c.outputUniverse(), c.outputAddress(), entry.value, c.bit16()});
    }
    if (!writes.empty()) engine_->writeOutputValues(writes);
}

void Network::activateConversionOutput(const Conversion& conversion) {
    if (conversion.outputSystemType() != OutputSystemType::sAcn) return;
    engine_->setOutputSlotsActive(conversion.outputUniverse(), conversion.outputAddress(), conversion.bit16(), true);
}

void Network::deactivateConversionOutput(const Conversion& conversion) {
    if (conversion.outputSystemType() != OutputSystemType::sAcn) return;
    engine_->setOutputSlotsActive(conversion.outputUniverse(), conversion.outputAddress(), conversion.bit16(), false);
}

void Network::receivedLevels(std::uint16_t universe, const SACNLevels& levels) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A desk repeats unchanged levels many times a second: those are no news.
        if (!levels_->holds(universe, levels)) {
            levels_ = std::make_shared<const ReceivedLevels>(*levels_, universe, levels);
            changed = true;
        }
    }
    if (changed) outputWake_->ring();
    processReceivedLevels(universe, levels);
    inputVariables_.cacheInputs(InputSystemType::sAcn, universe, levels, services_.show(), inputCaches().get());
    processZoneActionLevels(universe, levels);
}

}  // namespace pelomar
