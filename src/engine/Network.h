#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatch/LoopWake.h"
#include "app/dispatch/Queue.h"
#include "engine/CallGate.h"
#include "engine/InputReception.h"
#include "engine/NetworkCaches.h"
#include "engine/NetworkReports.h"
#include "engine/NetworkSteps.h"
#include "engine/OutputLoop.h"
#include "engine/OutputSenders.h"
#include "engine/PacketReceivers.h"
#include "engine/backup/BackupState.h"
#include "engine/backup/FileTransferStatus.h"
#include "engine/console/ConsoleClient.h"
#include "engine/console/ConsoleLinkTypes.h"
#include "engine/outputs/OutputCaches.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/otp/OTPModel.h"
#include "model/CompletionAction.h"
#include "model/ConversionOutput.h"
#include "model/InputSystemType.h"
#include "model/OutputSystemType.h"
#include "model/RunningMode.h"
#include "model/ShowSaver.h"
#include "protocols/osc/OSCMessage.h"
#include "sacn_service/SACNEngine.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

class BackupSenderReceiver;
class BackupWiring;
class ConversionOutputEngine;
class Coordinate;
class DeskControl;
class Channel;
class ConsoleConnectionModel;
class ConsoleWiring;
enum class CaptureSetTarget : int;
class CoordinateCache;
class Device;
class Display;
class EngineConversionOutput;
class EngineDeskUniverseRegistry;
class FadeEngine;
class LogicAction;
class InputSystem;
class InputSystemVariable;
class OutputSending;
class OutputSystem;
class Parameter;
class RemoteControl;
class Settings;
class SettingsStorage;
class ShowInputSystem;
class ShutdownRunner;
class Zone;

// The engine hub: networking start and teardown, output on and off, the state flags and the
// input, logic and liveness loops. It wires the parts that do the rest (the inputs, the
// output loop, output sending, desk control, remote control, the console and backup links)
// and answers for them. The program has one (shared()); tests build their own from
// hand-made services.
//
// The state flags live on modifyQueue and are read and written there synchronously; no
// operation holds that queue while it calls out. Each loop runs on its own queue.
class Network final : public SpatialRuntime {
public:
    using QueueFactory = std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)>;

    static constexpr dispatch::Duration kInputInterval = std::chrono::milliseconds(5);
    static constexpr dispatch::Duration kLogicInterval = std::chrono::milliseconds(100);
    static constexpr dispatch::Duration kOutputInterval = OutputLoop::kInterval;
    static constexpr dispatch::Duration kLivenessInterval = std::chrono::seconds(4);
    static constexpr dispatch::Duration kReceivingWindow = std::chrono::milliseconds(2000);
    static constexpr dispatch::Duration kCompletionDelay = std::chrono::seconds(1);

    struct Services {
        std::function<Settings&()> show;
        Device& device;
        Display& display;
        dispatch::Queue& main;
        dispatch::Clock& clock;
        QueueFactory makeQueue;
        InputCaches::QueueFactory inputCacheQueues;
        std::shared_ptr<SACNEngine> engine;
        std::function<void()> quit;
        std::unique_ptr<NetworkSteps> steps;  // none: every later step is empty
        // Where the working copy is written; none: the program's own.
        SettingsStorage* storage = nullptr;
        // The primary/backup link; none: the later steps stand for it.
        std::shared_ptr<BackupSenderReceiver> backup = nullptr;
        // The console link's client; none: OSC over TCP on a queue of its own.
        std::unique_ptr<ConsoleClient> consoleClient = nullptr;
    };

    // The program's engine on real queues and sockets, with the sACN engine its feature flag
    // chooses and the primary/backup link on queues of its own. The program owns it and
    // shuts it down before the show and the other shared objects go.
    static std::unique_ptr<Network> makeForProgram();

    explicit Network(Services services);
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Flags, synchronously on modifyQueue.
    bool converting() const override;
    bool networkStarted() const override;
    bool loadingVisible() const;
    void setLoadingVisible(bool visible);
    bool debugLogging() const override;
    void setDebugLogging(bool on);
    void setOpenSettings(std::shared_ptr<Settings> show);

    // What the completion "shutdown" runs (the program's quit).
    void setQuit(std::function<void()> quit);
    void setDelegate(std::weak_ptr<NetworkReports> delegate);
    std::shared_ptr<NetworkReports> delegate() const;

    // The program's one saver of the working copy: remote commands, the console link and the
    // windows all ask it, so a burst from anywhere costs one save, never on the asker's thread.
    ShowSaver& showSaver() { return *showSaver_; }

    void startNetworking();
    // The same start in the same order, on the main queue, without holding it: the flag and
    // the caches now; the sACN universes, inputs, links and outputs in a task of their own,
    // then `up`;
    // then the loops' first passes one after another on their own queues, the caller waiting
    // for none; last, on the main queue, the display ticker and `started`. Networking stopped
    // before then ends the start where it is (the next start makes its own).
    void startNetworkingThen(std::function<void()> up, std::function<void()> started);
    // True from such a start until its `started` runs or networking stops.
    bool networkStarting() const;
    void startOutput();
    // Output off; the engine hands the completion back once its streams have terminated.
    void stopNetworking(CompletionAction completion, bool serviceFlag);
    // From the stop with the completion shutdown on, the program is quitting: networking and
    // output do not start again, the show held for an open is not applied, and every stop,
    // one already under way too, ends in the quit, which runs once.
    bool terminating() const;
    void stopForOpenShow(CompletionAction completion, const std::shared_ptr<Settings>& show);
    void refreshOutputs();

    // The primary/backup link: hands it the device's partner address, interface and running
    // mode; starts it and writes its start line; tells the window and the sACN engine what the
    // link's state means for this machine (on the queue where the state changed).
    bool backupLinkRunning();
    void configureBackupLink();
    void startBackupLink();
    void applyBackupState(RunningMode mode, BackupState state);
    BackupSenderReceiver* backupLink();

    // The first passes of the four engine loops, each waited for on its queue.
    void startHeartbeats();
    void stopHeartbeats();
    // Before the Network goes: every loop stops, the receivers and senders close, the console
    // link ends, the sACN engine stops receiving and sending, the backup link stops, the
    // display ticker stops, the caches are dropped and each queue of its own is run empty.
    // Once it returns nothing it started still runs, and its tasks still waiting on the main
    // queue do nothing. On the main queue's thread, or while no task of it runs there; never
    // from the engine's own work.
    // The destructor calls it; networking is not started again afterwards.
    void shutdown();
    // The input and output loops sleep while no cache has news and wake at once when some
    // arrives. How many passes each has made, and how many output passes evaluated the
    // conversions (the others handed the last results on).
    struct LoopPasses {
        std::uint64_t input = 0;
        std::uint64_t output = 0;
        std::uint64_t evaluations = 0;
    };
    LoopPasses loopPasses() const;
    // One pass each; on the loop's own queue (the chains call them).
    void inputCoordinateHeartbeat();
    void logicActionsHeartbeat();
    void inputMonitoringHeartbeat();

    // Hands values on: OSC and UDP to the caches, sACN conversions as levels. `force`
    // writes conversions whose changes are in progress too.
    void writeOutputs(const std::vector<ConversionValue>& values, bool force);
    void activateConversionOutput(const Conversion& conversion);
    void deactivateConversionOutput(const Conversion& conversion);

    // SpatialRuntime.
    bool isActiveMachine() const override;
    void sendOSCMessage(std::string_view address, std::optional<std::int64_t> integer, std::optional<double> number,
                        std::optional<std::string> text) override;
    double evaluateConversion(Conversion& conversion, const Pose& pose, RotationScheme scheme,
                              std::int64_t coordinateIdentifier, bool resetFilter,
                              std::optional<bool> intensityOverride) override;
    std::vector<Input> sACNInputs() override;
    std::shared_ptr<NetworkLogicActionDelegate> logicActionDelegate() const override;
    void outputNews() override;
    void setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate> delegate);
    void setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate> delegate);
    // Null once the editor is gone.
    std::shared_ptr<NetworkCoordinateDelegate> coordinateDelegate() const;
    // The console tab, held weakly; null once it is gone.
    void setConsoleDelegate(std::weak_ptr<NetworkConsoleDelegate> delegate);
    std::shared_ptr<NetworkConsoleDelegate> consoleDelegate() const;

    // The lighting-console link; main queue, but for its status.
    ConsoleConnectionModel& consoleConnectionModel();
    // Connects the console link if needed and syncs what the reason names, with the lists of
    // the show's console record.
    void syncConsole(std::optional<ConnectOnDemand> reason);
    // Asks the console for these channels' patch while the link is not disconnected and the
    // show's console subscribes for changes; otherwise nothing.
    void requestChannelInfo(std::vector<std::shared_ptr<Channel>> channels);
    // The channels of these targets of one kind, asked only while the link is up and the
    // show's console subscribes for changes.
    void requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers);

    // The seams that the show model and the spatial model reach the engine through.
    ConversionOutputEngine& conversionOutputEngine();
    DeskUniverseRegistry& deskUniverseRegistry();
    SACNEngine& sacnEngine() { return *engine_; }
    NetworkSteps& steps();

    // Present while networking runs (and during the teardown second).
    std::shared_ptr<InputCaches> inputCaches() const;
    std::shared_ptr<CoordinateCache> coordinateCache() const;
    std::shared_ptr<OutputCaches> outputCaches() const;
    FadeEngine& fadeEngine() { return *fades_; }

    // How long the OSC (UDP) loop waits after a pass: the first such output system's rate;
    // none when the show has no such system.
    static std::optional<dispatch::Duration> outputRate(const Settings& show, OutputSystemType type);

    // Output start and stop, the OSC and UDP output loops.
    using OutputSystemList = std::vector<std::shared_ptr<OutputSystem>>;
    // Makes the senders of OSC and UDP systems and the sACN engine's settings; always
    // followed by startOSCAndUDPOutputs with the same list.
    void startSACNOutputs(const OutputSystemList& systems);
    // Stops the listed systems' outputs, then binds the enabled ones' senders or starts the
    // sACN engine, with one log-console line each, and tells the main window.
    void startOSCAndUDPOutputs(const OutputSystemList& systems);
    void stopOutputs(const OutputSystemList& systems);
    std::vector<std::shared_ptr<OSCPacketSender>> oscSenders() const;
    std::vector<std::shared_ptr<UDPPacketSender>> udpSenders() const;
    // One pass each, then the next at the first such output system's rate; on the loop's
    // own queue (the chains call them).
    void oscOutputHeartbeat(std::uint64_t chain);
    void udpOutputHeartbeat(std::uint64_t chain);

    dispatch::Queue& modifyQueue() { return *modifyQueue_; }
    dispatch::Queue& coordinateOutputQueue();

    // Live reactions: an editor has changed the show (main thread); the derived state
    // follows. Coordinates and zones are passed before they leave the show.
    void applyInputOutputSettings(const std::string& deviceName);
    void applyInterfaceChange(std::int64_t deviceInterface);
    void applyZoneActionChange(const std::shared_ptr<Coordinate>& added);
    void applyCoordinateChange(const std::shared_ptr<Coordinate>& removed);
    void applyLogicActionChange(const std::shared_ptr<Zone>& removed);
    void applyLogicIntensityChange(const LogicAction& action, bool wasControl);
    // Before a logic action leaves the show: the conversions that use it let go of it and
    // are no longer inhibited by it. Nothing is stored or redrawn; the removal does that.
    void applyLogicActionRemoval(const LogicAction& removed);
    // The main window redraws its logic column.
    void reportLogicActionsChanged();
    void forwardConsoleChange(const std::shared_ptr<Parameter>& parameter);
    // Just this system again: inputs configured and started, outputs set up again.
    void restartInputSystem(const std::shared_ptr<ShowInputSystem>& system);
    void restartOutputSystem(const std::shared_ptr<OutputSystem>& system);
    // Before the conversion leaves the show.
    void releaseConversionOutputs(const std::shared_ptr<Conversion>& conversion);
    void refreshOutputCache(const std::shared_ptr<Conversion>& conversion);

    // OSC remote control: the OSC input's receiver hands in each message, a bundle's one by
    // one; its address is handled on oscInQueue, in arrival order, and the arguments never
    // change a command. Any thread; returns at once.
    void takeMessage(const osc::OSCMessage& message);
    void takeRemoteControlAddress(std::string address);
    // What the remote shutdown runs a second later on the main queue: the terminate
    // request is granted, then the shutdown script runs through `runner` (kept by the caller).
    void setShutdown(std::function<void()> readyToTerminate, ShutdownRunner* runner);

    // Desk control (on the sACN engine's delegate queue, or delayChangesQueue at the end of
    // a change). Both engines hand over one universe's levels in the same form.
    // Coordinate override, desk control of conversions and native-fade groups, monitor levels.
    void processReceivedLevels(std::uint16_t universe, const SACNLevels& levels);
    void processZoneActionLevels(std::uint16_t universe, const SACNLevels& levels);
    void enableDeskControl(const std::shared_ptr<Conversion>& conversion, bool suppressSneak, bool resyncPanTilt);
    void disableDeskControl(const std::shared_ptr<Conversion>& conversion, bool keepOutput);
    // fromDesk: from the desk's level on the output address to ours over exitTime; else a
    // 1 s cross-fade from the level sent now to `level`.
    void fadeToOutput(const std::shared_ptr<Conversion>& conversion, std::int64_t level, bool fromDesk);
    void fadeOutToDesk(const std::shared_ptr<Conversion>& conversion);
    void delayChange(std::shared_ptr<Conversion> conversion, double seconds);
    // Ends a sneak or fade and applies the last control level again.
    void finishConversionChange(const std::shared_ptr<Conversion>& conversion);
    // Inputs: the receivers, input start and stop, and what arrives into the input caches.
    // The three operations run on the caller's thread, one at a time, in list order.
    void configureInputs(const std::vector<std::shared_ptr<InputSystem>>& systems);
    void startInputs(const std::vector<std::shared_ptr<InputSystem>>& systems);
    void stopInputs(const std::vector<std::shared_ptr<InputSystem>>& systems);
    // On the receiver's queue: the datagram through the parser of its type into the caches.
    void receivedPacket(std::span<const std::uint8_t> data, InputSystemType type);
    // The OTP models' changed points, on their delegate queue.
    void runInputSystemTask(const std::vector<OTPPointPair>& points);
    // A new variable's minimum at once into the cache of the type.
    void injectVariableInput(const InputSystemVariable& variable, InputSystemType type);
    // Only grows; receivers are reused across starts.
    std::vector<std::shared_ptr<UDPPacketReceiver>> udpReceivers() const;
    OSCPacketReceiver& oscReceiver();
    // The OTP consumer models, one per chosen interface of the OTP input.
    static constexpr std::size_t kOTPModelCount = InputReception::kOTPModelCount;
    const std::vector<std::shared_ptr<OTPModel>>& otpModels() const;

private:
    class EngineDelegate;
    class FadeDelegate;

    // True when the chain that scheduled this pass is the running one.
    bool chainRuns(std::uint64_t chain) const;
    // Networking start up to its heartbeats: "Starting Networking", the flag and the caches;
    // then the sACN universes, the engine's delegate, inputs, backup link and outputs.
    void startFlagAndCaches();
    void startUniversesInputsAndOutputs();
    // "Starting Heartbeats", the fade engine, a new chain; the loops' first passes are the caller's.
    std::uint64_t beginHeartbeats();
    struct FirstPass {
        dispatch::Queue* queue;
        dispatch::Task run;
    };
    // The four engine loops' first passes for `chain`, in the order they run.
    std::vector<FirstPass> firstPasses(std::uint64_t chain);
    // Runs passes[next...] in turn, each on its queue once the one before has finished; then
    // queues the output loops and runs `done` on the main queue.
    void runFirstPassesInTurn(std::shared_ptr<const std::vector<FirstPass>> passes, std::size_t next,
                              std::uint64_t chain, dispatch::Task done);
    void armInput(std::uint64_t chain);
    void armLogic(std::uint64_t chain);
    void armLiveness(std::uint64_t chain);
    void inputPass();
    void livenessPass();

    void tearDownNetworking(CompletionAction completion);
    void runCompletionAction(CompletionAction completion);
    void terminationFinished(CompletionAction completion);
    // The quit, once however many stops end in it.
    void finishTermination();
    void receivedLevels(std::uint16_t universe, const SACNLevels& levels);
    void reportStatus();
    ConversionOutput conversionOutput();
    void saveWorkingCopy(Settings& show);

    // Live reactions.
    void releaseZoneActionUniverses(const std::vector<std::shared_ptr<Zone>>& zones);

    Services services_;
    std::shared_ptr<SACNEngine> engine_;
    // What reaches us from queues and components that are not ours passes it.
    std::shared_ptr<CallGate> gate_ = std::make_shared<CallGate>();
    GatedTasks main_{services_.main, gate_};
    bool shutDown_ = false;

    std::shared_ptr<dispatch::Queue> inputCoordinateQueue_;
    std::shared_ptr<dispatch::Queue> inputMonitoringQueue_;
    std::shared_ptr<dispatch::Queue> logicActionsQueue_;
    std::shared_ptr<dispatch::Queue> backupHeartbeatQueue_;
    std::shared_ptr<dispatch::Queue> modifyQueue_;
    std::shared_ptr<dispatch::Queue> coordinateCacheQueue_;
    std::shared_ptr<dispatch::Queue> fadeTickQueue_;
    std::shared_ptr<dispatch::Queue> fadeActionsQueue_;
    std::shared_ptr<dispatch::Queue> fadeDelegateQueue_;
    std::shared_ptr<dispatch::Queue> showSaveQueue_;
    std::unique_ptr<ShowSaver> showSaver_;

    // On modifyQueue.
    bool converting_ = false;
    bool networkStarted_ = false;
    bool loadingVisible_ = false;
    bool debugLogging_ = false;
    std::shared_ptr<Settings> openSettings_;
    std::uint64_t chain_ = 0;  // the networking start whose loops may re-arm
    // Written with the flags above, read by every loop pass without a round trip to the
    // queue: the running chain, 0 while networking is stopped.
    std::atomic<std::uint64_t> runningChain_{0};
    // The start of startNetworkingThen under way, 0 when none; cleared by a stop and by the
    // stop for the quit.
    std::atomic<std::uint64_t> starting_{0};
    std::uint64_t starts_ = 0;  // main thread
    // Set by the stop for the quit and never cleared; the second says the quit has run.
    std::atomic<bool> terminating_{false};
    std::atomic<bool> quitRun_{false};
    // converting_ and networkStarted_ as last written there, for readers that must not wait.
    std::atomic<bool> convertingMirror_{false};
    std::atomic<bool> networkStartedMirror_{false};

    mutable std::mutex mutex_;  // guards the pointers below; never held while calling out
    std::weak_ptr<NetworkReports> delegate_;
    std::weak_ptr<NetworkLogicActionDelegate> logicActionDelegate_;
    std::weak_ptr<NetworkCoordinateDelegate> coordinateDelegate_;
    std::weak_ptr<NetworkConsoleDelegate> consoleDelegate_;
    NetworkCaches caches_;

    std::unique_ptr<FadeEngine> fades_;
    std::unique_ptr<OutputLoop> outputLoop_;
    std::unique_ptr<DeskControl> desk_;
    std::shared_ptr<EngineDelegate> engineDelegate_;
    std::shared_ptr<FadeDelegate> fadeDelegate_;
    std::unique_ptr<BackupWiring> backup_;
    std::unique_ptr<EngineConversionOutput> conversionOutput_;
    std::unique_ptr<EngineDeskUniverseRegistry> deskUniverses_;
    std::unique_ptr<ConsoleWiring> console_;
    std::unique_ptr<RemoteControl> remote_;
    std::unique_ptr<OutputSending> outputs_;
    std::unique_ptr<InputReception> inputs_;

    // Rung by the input caches.
    std::shared_ptr<dispatch::LoopWake> inputWake_ = std::make_shared<dispatch::LoopWake>();
    std::atomic<std::uint64_t> inputPasses_{0};
};

}  // namespace pelomar
