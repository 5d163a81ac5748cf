#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/backup/BackupState.h"
#include "engine/backup/FileTransferStatus.h"
#include "engine/console/ConsoleLinkTypes.h"
#include "model/CompletionAction.h"
#include "model/RunningMode.h"

namespace pelomar {

class Channel;
class Conversion;
class Fixture;
class InputSystem;
class OutputSystem;
class Parameter;
class Settings;
enum class CaptureSetTarget : int;
enum class InputSystemType : int;
enum class OutputSystemType : std::int64_t;

using ConversionList = std::vector<std::shared_ptr<Conversion>>;
using ChannelList = std::vector<std::shared_ptr<Channel>>;
using ParameterList = std::vector<std::shared_ptr<Parameter>>;

// The console editor's and the console link's news about the patch, carried to the window
// through the engine's delegate. Same calling rules as NetworkDelegate.
class ConsolePatchDelegate {
public:
    virtual ~ConsolePatchDelegate() = default;
    virtual void requestConversionsFromChannels(ConversionList conversions, ConversionList shadows) = 0;
    virtual void removeConversionsForChannels(ConversionList conversions) = 0;
    virtual void fixturePhysicalDataChanged(std::shared_ptr<Fixture> fixture) = 0;
    virtual void channelAddressesChanged(ParameterList parameters, ChannelList channels) = 0;
    virtual void parameterBit16Changed(std::shared_ptr<Parameter> parameter) = 0;
    virtual void parameterOutputSystemTypeChanged(ParameterList parameters, std::optional<OutputSystemType> type) = 0;
    virtual void parametersChanged(std::shared_ptr<Parameter> parameter) = 0;
    virtual void channelOutputSystemTypeChanged(ChannelList channels, OutputSystemType type) = 0;
    virtual void channelsChanged(std::shared_ptr<Channel> channel) = 0;
    virtual void conversionOutputsChanged(ConversionList conversions) = 0;
    virtual void channelListChanged() = 0;
    virtual void channelFixtureChanged() = 0;
    virtual void parameterOutputChanged(std::shared_ptr<Parameter> parameter) = 0;
    virtual void channelNumberChanged() = 0;
    virtual void parameterLabelChanged() = 0;
};

// The engine's only way to the main window; the backup link, the show document and the
// editors use it too. Every operation may be called on any thread and returns at once: the
// window does the work later on the main queue, one task per call, in call order.
class NetworkDelegate : public ConsolePatchDelegate {
public:
    // After output starts or ends and when the primary/backup state changes.
    virtual void networkStatusChanged(RunningMode mode, BackupState state) = 0;
    // The show file's name, date or unsaved state may have changed.
    virtual void showFileInfoChanged() = 0;
    virtual void coordinatesChanged() = 0;
    virtual void logicActionsChanged() = 0;
    virtual void conversionStateChanged(std::shared_ptr<Conversion> conversion) = 0;
    virtual void inputSystemsChanged() = 0;
    // The input liveness loop: an input type began or stopped receiving.
    virtual void inputSystemReceivingChanged(InputSystemType type, bool receiving) = 0;
    virtual void outputSystemsChanged() = 0;
    virtual void outputSystemStartedChanged(OutputSystemType type, bool started) = 0;
    virtual void outputSystemStateChanged(OutputSystemType type, bool active) = 0;
    // Remote control "output start" and "output stop".
    virtual void startOutputIfStopped() = 0;
    virtual void stopOutputIfStarted() = 0;
    // A show is being opened, made new or received: the loading sheet in its opening form.
    virtual void presentOpeningSheet() = 0;
    // Networking has stopped and the current show was reset or replaced.
    virtual void settingsReloaded() = 0;
    // The backup link, on its own queue, for each step of a show transfer.
    virtual void updateTransferSheet(FileTransferStatus status) = 0;
    // The backup link, for a heartbeat of the configured partner acting as master.
    virtual void backupMasterDetected() = 0;
};

// What the shell and the main window ask of the network runtime: its flags, starting and
// ending networking and output, the completion that changes the current show once
// everything has stopped, the console link and the zone pass.
// The flag reads and writes are synchronous on the runtime's own queue, so they may be made
// from the main thread at any time; the runtime never waits on the main thread.
class NetworkControl {
public:
    virtual ~NetworkControl() = default;

    virtual bool networkStarted() = 0;
    // True while a loading sheet is on screen; the document commands wait meanwhile.
    virtual bool loadingVisible() = 0;
    virtual void setLoadingVisible(bool visible) = 0;
    virtual bool debugLogging() = 0;
    virtual void setDebugLogging(bool on) = 0;
    virtual bool converting() = 0;

    virtual void setDelegate(std::weak_ptr<NetworkDelegate> delegate) = 0;
    virtual std::shared_ptr<NetworkDelegate> delegate() = 0;

    virtual void startNetworking() = 0;
    // The same start without holding the main queue: `up` runs once inputs, outputs and links
    // run, `started` once the engine loops' first passes are done as well (neither when
    // networking stops first). Here both run before it returns.
    virtual void startNetworkingThen(std::function<void()> up, std::function<void()> started) {
        startNetworking();
        if (up) up();
        if (started) started();
    }
    // True from startNetworkingThen until its `started` runs.
    virtual bool networkStarting() { return false; }
    // Sets the converting flag before it returns and tells the delegate the status.
    virtual void startOutput() = 0;
    // Ends output and returns at once, the converting flag already clear; when the sACN
    // sources have terminated, networking is torn down and the completion runs.
    // `serviceFlag` only matters to the package-based sACN service.
    virtual void stopNetworking(CompletionAction completion, bool serviceFlag) = 0;
    // Output has been ended for the program's quit: the runtime starts nothing again and
    // every later stop ends in the quit.
    virtual bool terminating() { return false; }
    // The show the completion "open" applies; none clears it.
    virtual void setOpenSettings(std::shared_ptr<Settings> show) = 0;
    virtual void stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings> show) = 0;

    // Whether the engine runs this system now (its sockets are open); main thread.
    virtual bool inputSystemStarted(const InputSystem& system) = 0;
    virtual bool outputSystemStarted(const OutputSystem& system) = 0;
    // Whether the system picks an interface this machine does not have and runs on the
    // default route's instead; main thread.
    virtual bool interfaceMissing(const InputSystem& system) = 0;
    virtual bool interfaceMissing(const OutputSystem& system) = 0;
    // Runs the zone pass and sends the enter (or state) actions of the current zones, on the
    // coordinate cache's queue; nothing while networking is stopped. Returns at once.
    virtual void processZones(bool enter) = 0;

    // The console link. The status read is synchronous on the link's queue; the listeners
    // are held weakly and called on the main queue.
    virtual ConsoleConnectionStatus consoleConnectionStatus() = 0;
    virtual void addConsoleConnectionListener(std::weak_ptr<ConsoleConnectionModelDelegate> listener) = 0;
    // Connects (and acts on the reason once connected); returns at once.
    virtual void syncConsole(std::optional<ConnectOnDemand> reason) = 0;
    // Connects if needed and reads these channels' patch from the console; returns at once.
    virtual void syncConsoleChannels(ChannelList channels) = 0;
    // While the link is not disconnected and the show's console subscribes for changes, asks
    // the console for these channels' patch; otherwise nothing. Returns at once.
    virtual void requestChannelInfo(ChannelList channels) = 0;
    virtual void disconnectConsole() = 0;
    // While connected: asks for the patch and lists when the show's console subscribes, then
    // sends the subscription with the flag (1 or 0). Returns at once.
    virtual void subscribeConsole() = 0;
    // The console tab, held weakly by the engine; the tables redraw (on the main queue)
    // when the patch changed elsewhere, nothing without the tab.
    virtual void setConsoleDelegate(std::weak_ptr<NetworkConsoleDelegate> tab) = 0;
    virtual void refreshConsolePatch() = 0;

    // The capture sets and desk sync's use of the link. While the link is not disconnected
    // and the show's console subscribes for changes, asks the console for the channels of
    // these target numbers of one kind; otherwise nothing. Returns at once.
    virtual void requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers) = 0;
    // The link's listeners hear that the console's data changed, later on the main queue.
    virtual void notifyConsoleListeners() = 0;
    // Command lines to the console; any thread, in call order. A text of the show that would
    // change the command is refused by the link with an error line.
    virtual void sendLive(std::string user) = 0;
    virtual void sneakToPreset(std::vector<std::int64_t> channels, std::optional<CaptureSetTarget> kind,
                               std::string number, std::string time, std::string user) = 0;
    virtual void sneakRelease(std::set<std::int64_t> channels, std::string time, std::string user) = 0;
};

// The primary/backup link, as the shell and the windows use it.
class BackupLink {
public:
    virtual ~BackupLink() = default;
    // The link's own copy of the machine's running mode.
    virtual RunningMode runningMode() = 0;
    // Sends the show to the configured backup; the link reports its own failures.
    virtual void sendShow(Settings& show) = 0;
    // Asks a backup acting as master to track the primary again.
    virtual void sendResetRequest() = 0;
    // The link refuses some sender while its partner is not heard.
    virtual bool partnerNotHeard() = 0;
};

}  // namespace pelomar
