#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/NetworkControl.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/FilePanels.h"

namespace pelomar::test {

// Answers alerts from a script, in order; when the script runs out it presses the last
// button (the cancelling one). Records every alert it was shown.
class ScriptedAlerts final : public AlertPanel {
public:
    // The text matters only to an alert with a text field; the plain overload of runModal drops
    // it.
    struct Answer {
        std::string button;  // the title to press
        std::string text;    // what the text field then holds
    };

    // Queue the answers before the code under test runs its alerts. Leaving out the text scripts
    // an empty field, not an untouched one.
    void answer(std::string button, std::string text = {}) { script.push_back({std::move(button), std::move(text)}); }

    // The result is an index into the alert's buttons, not a title.
    std::size_t runModal(const Alert& alert) override { return press(alert).button; }
    TextPromptAnswer runModal(const Alert& alert, const TextField& field) override {
        // Only prompts with a field are recorded here, so an index into `fields` need not match
        // the same index in `shown`.
        fields.push_back(field);
        TextPromptAnswer answer = press(alert);
        // With no scripted answer the field keeps the text it was shown with, as if nobody had
        // typed. A scripted text replaces it even when empty.
        if (!scriptedText_) answer.text = field.text;
        return answer;
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        for (const Alert& alert : shown) result.push_back(alert.title);
        return result;
    }

    std::deque<Answer> script;
    std::vector<Alert> shown;
    std::vector<TextField> fields;

private:
    // Shared by both overloads: records the alert, then uses up at most one answer. It leaves
    // scriptedText_ telling the caller whether the text it returns came from the script.
    TextPromptAnswer press(const Alert& alert) {
        shown.push_back(alert);
        scriptedText_ = false;
        // Three buttons give 2. An alert without buttons gives 0, because subtracting one from an
        // unsigned size of zero would wrap around.
        const std::size_t last = alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
        if (script.empty()) return {last, {}};
        Answer next = script.front();
        script.pop_front();
        scriptedText_ = true;
        // The first button with the scripted title wins. A title the alert does not have still
        // uses up its answer and presses the last button, so a misspelled title in a test looks
        // like a cancel; its text is returned all the same.
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons[i] == next.button) return {i, next.text};
        }
        return {last, next.text};
    }
    // Needed because an empty text alone cannot tell a script that typed nothing from a script
    // that had run out.
    bool scriptedText_ = false;
};

// Answers panels from a script of locations (none: cancelled); records every request.
class ScriptedPanels final : public FilePanels {
public:
    // An empty optional in the script cancels one panel and lets later ones succeed, whereas an
    // exhausted script cancels each panel that follows.
    std::optional<std::filesystem::path> run(const PanelRequest& request) override {
        requests.push_back(request);
        if (script.empty()) return std::nullopt;
        auto next = script.front();
        script.pop_front();
        return next;
    }
    std::deque<std::optional<std::filesystem::path>> script;
    std::vector<PanelRequest> requests;
};

// Files are recorded whether or not the open is reported as successful. With the flags as they
// start, the text editor fails and the default application succeeds, so code that tries them in
// that order leaves the file in both lists.
class RecordingDocumentOpener final : public DocumentOpener {
public:
    bool openInTextEditor(const std::filesystem::path& file) override {
        editorOpens.push_back(file);
        return hasTextEditor;
    }
    bool openWithDefaultApplication(const std::filesystem::path& file) override {
        defaultOpens.push_back(file);
        return hasDefaultApplication;
    }
    bool hasTextEditor = false;
    bool hasDefaultApplication = true;
    std::vector<std::filesystem::path> editorOpens;
    std::vector<std::filesystem::path> defaultOpens;
};

// A window that ignores every engine callback; tests override the few they watch.
struct SilentWindow : NetworkDelegate {
    void networkStatusChanged(RunningMode, BackupState) override {}
    void showFileInfoChanged() override {}
    void coordinatesChanged() override {}
    void logicActionsChanged() override {}
    void conversionStateChanged(std::shared_ptr<Conversion>) override {}
    void inputSystemsChanged() override {}
    void inputSystemReceivingChanged(InputSystemType, bool) override {}
    void outputSystemsChanged() override {}
    void outputSystemStartedChanged(OutputSystemType, bool) override {}
    void outputSystemStateChanged(OutputSystemType, bool) override {}
    void startOutputIfStopped() override {}
    void stopOutputIfStarted() override {}
    void presentOpeningSheet() override {}
    void settingsReloaded() override {}
    void updateTransferSheet(FileTransferStatus) override {}
    void backupMasterDetected() override {}
    void requestConversionsFromChannels(ConversionList, ConversionList) override {}
    void removeConversionsForChannels(ConversionList) override {}
    void fixturePhysicalDataChanged(std::shared_ptr<Fixture>) override {}
    void channelAddressesChanged(ParameterList, ChannelList) override {}
    void parameterBit16Changed(std::shared_ptr<Parameter>) override {}
    void parameterOutputSystemTypeChanged(ParameterList, std::optional<OutputSystemType>) override {}
    void parametersChanged(std::shared_ptr<Parameter>) override {}
    void channelOutputSystemTypeChanged(ChannelList, OutputSystemType) override {}
    void channelsChanged(std::shared_ptr<Channel>) override {}
    void conversionOutputsChanged(ConversionList) override {}
    void channelListChanged() override {}
    void channelFixtureChanged() override {}
    void parameterOutputChanged(std::shared_ptr<Parameter>) override {}
    void channelNumberChanged() override {}
    void parameterLabelChanged() override {}
};

// The network runtime as the shell sees it: flags a test sets, and a record of what it was
// asked to do. Nothing completes by itself.
class RecordingNetwork final : public NetworkControl, public BackupLink {
public:
    // Comparable as a whole, so a test can check a stop with one equality. forOpenShow tells which
    // of the two stop calls made the entry.
    struct Stop {
        CompletionAction completion;
        bool serviceFlag;
        bool forOpenShow;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    bool networkStarted() override { return started; }
    bool loadingVisible() override { return loading; }
    void setLoadingVisible(bool visible) override { loading = visible; }
    bool debugLogging() override { return debug; }
    void setDebugLogging(bool on) override { debug = on; }
    bool converting() override { return output; }
    // Held weakly, so the test has to keep its window alive; once it is gone, delegate() returns
    // null.
    void setDelegate(std::weak_ptr<NetworkDelegate> value) override { delegate_ = std::move(value); }
    std::shared_ptr<NetworkDelegate> delegate() override { return delegate_.lock(); }

    void startNetworking() override {
        started = true;
        ++networkStarts;
        record("startNetworking");
    }
    // With holdStart, `whenStarted` waits for finishStart(), as the engine's waits for the
    // first passes of its loops.
    void startNetworkingThen(std::function<void()> up, std::function<void()> whenStarted) override {
        // `up` runs with the network already marked started but before `starting` is set by this
        // call. The callback is stored before finishStart() because that is where it is taken
        // from; without holdStart it has run by the time this returns.
        startNetworking();
        if (up) up();
        heldStart = std::move(whenStarted);
        starting = true;
        if (!holdStart) finishStart();
    }
    // Ends a held start. Calling it with nothing held only clears `starting`.
    void finishStart() {
        starting = false;
        // The callback is moved out before it runs, so it can begin another held start without
        // having its new callback overwritten, and a second finishStart() does not run it again.
        if (auto done = std::exchange(heldStart, {})) done();
    }
    bool networkStarting() override { return starting; }
    void startOutput() override {
        output = true;
        record("startOutput");
    }
    // Only the output flag drops; `started` stays as it was, and a test that wants the network
    // down clears it itself. The stop is recorded before onStop runs, so the hook already sees it
    // in `stops`.
    void stopNetworking(CompletionAction completion, bool serviceFlag) override {
        output = false;
        stops.push_back({completion, serviceFlag, false});
        record("stopNetworking");
        if (onStop) onStop(completion);
    }
    bool terminating() override { return quitting; }
    // Shares ownership of the show. The counter also reveals a call that passes null or the same
    // show again, which heldShow alone would not.
    void setOpenSettings(std::shared_ptr<Settings> show) override {
        heldShow = std::move(show);
        ++openSettingsCalls;
    }
    // Its entry has serviceFlag set to true, and the show passed in is not kept. Unlike
    // stopNetworking, it adds no line to the transcript.
    void stopForOpenShow(CompletionAction completion, std::shared_ptr<Settings>) override {
        output = false;
        stops.push_back({completion, true, true});
        if (onStop) onStop(completion);
    }

    // One flag answers for input and output systems alike, whichever system is asked about;
    // interfacesMissing works the same way.
    bool inputSystemStarted(const InputSystem&) override { return systemsStarted; }
    bool outputSystemStarted(const OutputSystem&) override { return systemsStarted; }
    bool interfaceMissing(const InputSystem&) override { return interfacesMissing; }
    bool interfaceMissing(const OutputSystem&) override { return interfacesMissing; }
    void processZones(bool enter) override { zonePasses.push_back(enter); }

    ConsoleConnectionStatus consoleConnectionStatus() override { return consoleStatus; }
    // Listeners are kept weakly, in order and with duplicates. Nothing here calls them:
    // notifyConsoleListeners() only counts.
    void addConsoleConnectionListener(std::weak_ptr<ConsoleConnectionModelDelegate> listener) override {
        consoleListeners.push_back(std::move(listener));
    }
    void syncConsole(std::optional<ConnectOnDemand> reason) override { consoleSyncs.push_back(reason); }
    void syncConsoleChannels(ChannelList channels) override { consoleChannelSyncs.push_back(std::move(channels)); }
    void requestChannelInfo(ChannelList channels) override { channelInfoRequests.push_back(std::move(channels)); }
    void disconnectConsole() override { ++consoleDisconnects; }
    void subscribeConsole() override {
        ++consoleSubscribes;
        record("subscribeConsole");
    }
    void setConsoleDelegate(std::weak_ptr<NetworkConsoleDelegate> tab) override { consoleTab = std::move(tab); }
    // The count rises even without a tab; a living tab is told to refresh before this returns.
    void refreshConsolePatch() override {
        ++consolePatchRefreshes;
        if (auto tab = consoleTab.lock()) tab->refreshPatchTables();
    }

    void requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers) override {
        captureSetSyncs.push_back({kind, std::move(numbers)});
    }
    void notifyConsoleListeners() override { ++consoleNotifications; }
    void sendLive(std::string user) override { consoleCommands.push_back("Live " + user); }
    // Channels 1 and 2, no kind, number 5, time 3 and user 99 give "Sneak - 5 1 2 / 3 99". The
    // channels keep the caller's order, and a given kind appears as its enum number.
    void sneakToPreset(std::vector<std::int64_t> channels, std::optional<CaptureSetTarget> kind, std::string number,
                       std::string time, std::string user) override {
        std::string line = "Sneak " + (kind ? std::to_string(static_cast<int>(*kind)) : std::string("-")) + " " + number;
        for (std::int64_t channel : channels) line += " " + std::to_string(channel);
        consoleCommands.push_back(line + " / " + time + " " + user);
    }
    // The set puts the channels in ascending order: 7 and 3 give "Release 3 7 / ...", however they
    // were inserted.
    void sneakRelease(std::set<std::int64_t> channels, std::string time, std::string user) override {
        std::string line = "Release";
        for (std::int64_t channel : channels) line += " " + std::to_string(channel);
        consoleCommands.push_back(line + " / " + time + " " + user);
    }

    RunningMode runningMode() override { return mode; }
    // Keeps the address only, so a test can check which show was sent; the pointer is valid just
    // as long as the caller's object.
    void sendShow(Settings& show) override { sent.push_back(&show); }
    void sendResetRequest() override { ++resetRequests; }
    bool partnerNotHeard() override { return notHeard; }

    // The fake begins as a running network with its output off; a test of starting up sets this to
    // false first.
    bool started = true;
    bool starting = false;
    bool holdStart = false;
    // Filled while a start is held. A further held start replaces the callback, and the earlier
    // one is then never run.
    std::function<void()> heldStart;
    bool loading = false;
    bool debug = false;
    bool output = false;
    bool quitting = false;
    int networkStarts = 0;
    int openSettingsCalls = 0;
    std::shared_ptr<Settings> heldShow;
    std::vector<Stop> stops;
    RunningMode mode = RunningMode::single;
    std::vector<Settings*> sent;
    int resetRequests = 0;
    bool notHeard = false;
    bool systemsStarted = false;
    bool interfacesMissing = false;
    std::vector<bool> zonePasses;
    ConsoleConnectionStatus consoleStatus = ConsoleConnectionStatus::disconnected;
    std::vector<std::weak_ptr<ConsoleConnectionModelDelegate>> consoleListeners;
    std::vector<std::optional<ConnectOnDemand>> consoleSyncs;
    std::vector<ChannelList> consoleChannelSyncs;
    std::vector<ChannelList> channelInfoRequests;
    int consoleDisconnects = 0;
    int consoleSubscribes = 0;
    int consolePatchRefreshes = 0;
    std::weak_ptr<NetworkConsoleDelegate> consoleTab;
    struct CaptureSetSync {
        CaptureSetTarget kind;
        std::vector<std::string> numbers;
        friend bool operator==(const CaptureSetSync&, const CaptureSetSync&) = default;
    };
    std::vector<CaptureSetSync> captureSetSyncs;
    int consoleNotifications = 0;
    // "Live 99", "Sneak <kind> <number> <channels> / <time> <user>", "Release <channels> / <time> <user>".
    std::vector<std::string> consoleCommands;
    // Called by both stops once recorded: a test finishes the stop as the engine would.
    std::function<void(CompletionAction)> onStop;
    // When set, the engine calls are written here too, to read them in order with others.
    std::vector<std::string>* transcript = nullptr;

private:
    // The list belongs to the test, which may let other fakes append to it and so read calls of
    // several objects in one sequence. Without one the line is dropped, though the counters and
    // flags still change.
    void record(const char* call) {
        if (transcript) transcript->push_back(call);
    }

    std::weak_ptr<NetworkDelegate> delegate_;
};

}  // namespace pelomar::test
