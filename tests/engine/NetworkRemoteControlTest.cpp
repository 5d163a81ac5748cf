/*
 * Hands OSC messages straight to the network's takeMessage and checks what follows: output started
 * or stopped, quit and shutdown callbacks, revolve offsets set to zero, saved settings, zone
 * actions sent by UDP and refusals in the log. The fixture installs the main queue, a log delegate
 * and the two callbacks, and the tests read the results from its recorders. Effects and log lines
 * pass through queues, so a test has to drain, or let time pass with runFor, before it looks. The
 * recorders accumulate, so tests that run through a table of cases clear them or read them per
 * case.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "LiveNetworkFixture.h"
#include "LoopbackReceiver.h"
#include "app/General/Log.h"
#include "app/ShutdownRunner.h"
#include "app/System.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/OutputSystem.h"
#include "model/SettingsStorage.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::LoopbackReceiver;
using test::oscAddresses;

// Keeps the text of each log line without its time stamp and newline, so that tests can compare
// whole lines without knowing the time.
struct ConsoleLines final : LogDelegate {
    std::vector<std::string> texts;
    void logAdded(const std::string& line) override {
        // "[HH:mm:ss.SSS] " + text + "\n"
        const std::size_t start = line.find("] ");
        // For "[12:00:00.000] quit\n", find gives 13, the text starts at 15 and its length is 20 -
        // 13 - 3 = 4. The 3 stands for the bracket, the space and the newline. Only the first "] "
        // is cut at, so a tag such as "[Error] " stays in the text.
        texts.push_back(line.substr(start + 2, line.size() - start - 3));
    }
};

// Stands in for the real runner: the argument list is stored and no process is started, so the
// shutdown command can be tested on a working machine.
struct RecordingRunner final : ShutdownRunner {
    std::vector<std::vector<std::string>> runs;
    void run(const std::vector<std::string>& arguments) override { runs.push_back(arguments); }
};

class RemoteControl : public test::LiveNetworkFixture {
protected:
    // The main queue is set before the delegate, and the destructor undoes the two in the reverse
    // order. Quit only raises a counter, and shutdown gets the recording runner, so neither
    // command ends the test process.
    RemoteControl() {
        dispatch::setMainQueue(&main);
        Log::shared().setDelegate(console);
        network->setQuit([this] { ++quits; });
        network->setShutdown([this] { ++readyToTerminate; }, &runner);
    }
    ~RemoteControl() override {
        // Lines still on their way are waited for and the main queue is emptied while the delegate
        // and the queue are still in place. Removing either one first could leave work queued for
        // something already detached.
        Log::shared().waitForAddedLines();
        main.drain();
        Log::shared().setDelegate({});
        dispatch::setMainQueue(nullptr);
    }

    // Returns once the queued work of the message has run. Work that is due later still needs
    // runFor. The flood tests call takeMessage themselves, so that messages pile up without a
    // drain between them.
    void send(const std::string& address, std::vector<osc::OSCArgument> arguments = {}) {
        network->takeMessage(osc::OSCMessage{address, std::move(arguments)});
        drain();
    }
    // Waits for the log first and drains second, because lines reach the delegate by way of the
    // main queue. The result is a copy of everything since texts was last cleared, not only the
    // newest lines.
    std::vector<std::string> consoleLines() {
        Log::shared().waitForAddedLines();
        drain();
        return console->texts;
    }

    std::shared_ptr<ConsoleLines> console = std::make_shared<ConsoleLines>();
    RecordingRunner runner;
    int quits = 0;
    int readyToTerminate = 0;
};

// A command acts only if its last word names the device's role, where single counts as primary,
// and only if it changes the state: start needs output stopped, stop needs it running.
TEST_F(RemoteControl, OutputCommandsActOnTheNamedRoleOnly) {
    struct Case {
        const char* address;
        RunningMode mode;
        bool converting;
        // The calls expected in reports, in order. An empty list means that the command was
        // ignored.
        std::vector<std::string> window;
    };
    using enum RunningMode;
    // The first six rows pair start with each role, the seventh starts output that already runs,
    // and the tenth stops output that does not. The last three show that words match exactly:
    // "Primary", a trailing slash and "pause" all do nothing.
    const std::vector<Case> cases = {
        {"/pelomar/output/start/primary", single, false, {"start output"}},
        {"/pelomar/output/start/primary", primary, false, {"start output"}},
        {"/pelomar/output/start/primary", backup, false, {}},
        {"/pelomar/output/start/backup", backup, false, {"start output"}},
        {"/pelomar/output/start/backup", single, false, {}},
        {"/pelomar/output/start/backup", primary, false, {}},
        {"/pelomar/output/start/primary", single, true, {}},
        {"/pelomar/output/stop/primary", single, true, {"stop output"}},
        {"/pelomar/output/stop/backup", backup, true, {"stop output"}},
        {"/pelomar/output/stop/primary", single, false, {}},
        {"/pelomar/output/stop/Primary", single, true, {}},
        {"/pelomar/output/start/primary/", single, false, {}},
        {"/pelomar/output/pause/primary", single, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.address) + " mode " + std::to_string(static_cast<int>(k.mode)));
        device.setRunningMode(k.mode);
        if (k.converting) {
            network->startOutput();
        } else {
            network->stopNetworking(CompletionAction::indicator, false);
        }
        // Cleared after the state is set up, so that calls made by startOutput or stopNetworking
        // above are not taken for effects of the command.
        reports->calls.clear();
        send(k.address);
        EXPECT_EQ(reports->calls, k.window);
    }

    // Arguments are never read.
    device.setRunningMode(RunningMode::single);
    network->startOutput();
    reports->calls.clear();
    // The arguments contradict the address on purpose, and the outcome is still a single stop.
    send("/pelomar/output/stop/primary", {std::int32_t{0}, std::string("start"), false});
    EXPECT_THAT(reports->calls, ElementsAre("stop output"));
}

TEST_F(RemoteControl, AddressesThatFitNoFormAreLoggedTheOthersDroppedQuietly) {
    struct Case {
        const char* address;
        bool logged;
    };
    // What decides is the shape of the address. Behind "pelomar", a wrong number of words or an
    // unknown second word is logged. An address of a known shape with a word that does not match,
    // such as "reboot" or the identifier "seven", is dropped without a line, and so is one that
    // does not begin with "pelomar".
    const Case cases[] = {
        {"/pelomar/system/quit/primary/now", true},
        {"/pelomar/send/zone/actions", true},
        {"/pelomar/lights/on/primary", true},
        {"/pelomar/setup/userinput/revolve/7", true},
        {"/pelomar/output/start/primary/", true},  // the trailing empty word is a fifth word
        {"/pelomar/system/quit", true},
        {"/pelomar/output/go", true},
        {"/pelomar/system/reboot/primary", false},
        {"/pelomar/system/quit/Primary", false},
        {"/PELOMAR/system/quit/primary", false},
        {"/other/system/quit/primary", false},
        {"/pelomar/send/zone/actions/active/exit", false},
        {"/pelomar/setup/userinput/revolve/seven/zero", false},
        {"", false},
    };
    device.setRunningMode(RunningMode::backup);  // so that a quit that slipped through does nothing
    for (const Case& k : cases) {
        SCOPED_TRACE(k.address);
        console->texts.clear();
        send(k.address);
        if (k.logged) {
            // The address follows the prefix without a space, as in "[Error] Unknown Pelomar
            // OSC/pelomar/output/go".
            EXPECT_THAT(consoleLines(), ElementsAre(std::string("[Error] Unknown Pelomar OSC") + k.address));
        } else {
            EXPECT_THAT(consoleLines(), IsEmpty());
        }
        runFor(2s);  // a quiet second: the next refusal is logged at once again
    }
    EXPECT_EQ(quits, 0);
    EXPECT_THAT(engine->outputEnds, IsEmpty());

    // A flood of them costs one line a second.
    console->texts.clear();
    // All 500 arrive before any time passes. The first is logged at once and the other 499 are
    // counted into the one summary line that appears when the second is over.
    for (int i = 0; i < 500; ++i) network->takeMessage(osc::OSCMessage{"/pelomar/lights/on/primary", {}});
    runFor(1s);
    EXPECT_THAT(consoleLines(), ElementsAre("[Error] Unknown Pelomar OSC/pelomar/lights/on/primary",
                                            "[Error] OSC: 499 commands refused in the last second; the last: "
                                            "Unknown Pelomar OSC/pelomar/lights/on/primary"));
}

TEST_F(RemoteControl, QuitEndsOutputAndAsksToTerminateShutdownRunsTheScriptASecondLater) {
    test::TemporaryFolder data;
    // The folder setting is static and outlasts this test, so it is put back to nullopt at the
    // end.
    System::setUserDataFolder(data.path());
    const std::optional<std::filesystem::path> installed = System::shutdownScriptURL();
    ASSERT_FALSE(installed);  // the first call installs it
    const std::filesystem::path script = data.path() / System::kFolderName / System::kShutdownScriptName;

    device.setRunningMode(RunningMode::single);
    network->startOutput();
    // In single mode the backup role is not addressed, so output has to keep running.
    send("/pelomar/system/quit/backup");
    EXPECT_TRUE(network->converting());
    send("/pelomar/system/quit/primary");
    EXPECT_FALSE(network->converting());
    EXPECT_THAT(engine->outputEnds, ElementsAre(CompletionAction::none));
    EXPECT_EQ(quits, 1);
    EXPECT_THAT(runner.runs, IsEmpty());

    network->startOutput();
    send("/pelomar/system/shutdown/primary");
    EXPECT_FALSE(network->converting());
    // outputEnds is not cleared between the commands: one entry comes from quit and one from
    // shutdown. The quit counter staying at 1 shows that shutdown does not go through the quit
    // callback.
    EXPECT_EQ(engine->outputEnds.size(), 2u);
    EXPECT_EQ(quits, 1);
    // Together the two waits pin the delay: after 999 ms nothing has run, and the one millisecond
    // that completes the second brings both the callback and the script.
    runFor(999ms);
    EXPECT_THAT(runner.runs, IsEmpty());
    runFor(1ms);
    EXPECT_EQ(readyToTerminate, 1);
    EXPECT_THAT(runner.runs, ElementsAre(ElementsAre(kShutdownScriptRunner, script.string())));
    System::setUserDataFolder(std::nullopt);
}

TEST_F(RemoteControl, RevolveZeroTurnsEveryMatchingRevolveAndSavesTheWorkingCopyOnce) {
    // Builds a revolve with the given OSC identifier and starting offset. fields() is changed as a
    // separate object and handed back through setFields.
    auto zeroed = [&](std::int64_t id, std::int64_t offset) {
        auto revolve = std::make_shared<UserInputSystem_Revolve>();
        auto fields = revolve->fields();
        fields.oscIdentifier = id;
        fields.offsetRotation = offset;
        revolve->setFields(fields);
        return revolve;
    };
    // Two revolves share identifier 7, so one command has to turn both. The one with 8 must keep
    // its 30.
    auto first = zeroed(7, 45);
    auto second = zeroed(7, 90);
    auto other = zeroed(8, 30);
    setShowUserInputSystems(show, {first, second, other});
    const std::filesystem::path workingCopy = storageFolder.path() / SettingsStorage::kFileName;

    // Without networking there are no caches to read the angle from: refused, and said.
    send("/pelomar/setup/userinput/revolve/7/zero");
    EXPECT_EQ(first->fields().offsetRotation, 45);
    EXPECT_FALSE(std::filesystem::exists(workingCopy));
    EXPECT_THAT(consoleLines(), ElementsAre("[Error] Pelomar OSC/pelomar/setup/userinput/revolve/7/zero refused: "
                                            "networking is not running"));

    startNetworking();
    // Each address fails for its own reason: an identifier that is no number, two signs, a last
    // word other than "zero", and a number that no revolve has. None of them may change an offset,
    // write the working copy or mark the show as unsaved.
    for (const char* address : {"/pelomar/setup/userinput/revolve/seven/zero", "/pelomar/setup/userinput/revolve/+-7/zero",
                                "/pelomar/setup/userinput/revolve/7/reset", "/pelomar/setup/userinput/revolve/9/zero"}) {
        send(address);
    }
    EXPECT_EQ(first->fields().offsetRotation, 45);
    EXPECT_FALSE(std::filesystem::exists(workingCopy));
    EXPECT_FALSE(show.needsSave());

    // One sign and leading zeros are accepted, so "+07" is read as 7 and the offsets 45 and 90
    // both become 0.
    send("/pelomar/setup/userinput/revolve/+07/zero");  // no tracker: the angle reads 0
    EXPECT_EQ(first->fields().offsetRotation, 0);
    EXPECT_EQ(second->fields().offsetRotation, 0);
    EXPECT_EQ(other->fields().offsetRotation, 30);
    EXPECT_TRUE(std::filesystem::exists(workingCopy));
    EXPECT_TRUE(show.needsSave());
}

// Saving must not follow each command, yet the state after the last one has to reach the file.
TEST_F(RemoteControl, AFloodOfRevolveZerosCostsAHandfulOfSavesAndTheLastStateIsSaved) {
    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    auto fields = revolve->fields();
    fields.oscIdentifier = 7;
    revolve->setFields(fields);
    auto other = std::make_shared<UserInputSystem_Revolve>();
    setShowUserInputSystems(show, {revolve, other});
    startNetworking();
    int saves = 0;
    storage.setShowFileInfoChanged([&saves] { ++saves; });

    // Ten seconds of a thousand commands a second, the show changing beside them.
    for (int i = 0; i < 10000; ++i) {
        // The second revolve gets a new offset in every round, so the show really differs each
        // time and the saved file tells which round it was written after.
        auto changing = other->fields();
        changing.offsetRotation = i;
        other->setFields(changing);
        network->takeMessage(osc::OSCMessage{"/pelomar/setup/userinput/revolve/7/zero", {}});
        // Time moves 100 ms after every 100 commands, so 10000 commands take 100 steps, or ten
        // seconds.
        if (i % 100 == 99) runFor(100ms);
    }
    // Gives a save that is still pending time to happen before the count and the file are read.
    runFor(2s);
    EXPECT_GE(saves, 1);
    EXPECT_LE(saves, 12);
    const std::shared_ptr<Settings> saved = storage.load();
    const auto systems = showUserInputSystems(*saved);
    ASSERT_EQ(systems.size(), 2u);
    // 9999 is the offset of the last round, so the file was written after the final change. The
    // order of the list is kept, which makes index 1 the changing revolve.
    EXPECT_EQ(std::dynamic_pointer_cast<UserInputSystem_Revolve>(systems[1])->fields().offsetRotation, 9999);
}

// The revolve's offset stays 0 after the first command: its change line is written once.
TEST_F(RemoteControl, AFloodOfRevolveZerosWritesOneChangeLine) {
    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    auto fields = revolve->fields();
    fields.oscIdentifier = 7;
    // Starting from 45 makes the first command a real change. The other 999 set 0 where 0 already
    // stands and must not be logged.
    fields.offsetRotation = 45;
    revolve->setFields(fields);
    setShowUserInputSystems(show, {revolve});
    startNetworking();
    test::LogFolderFixture log;
    for (int i = 0; i < 1000; ++i) network->takeMessage(osc::OSCMessage{"/pelomar/setup/userinput/revolve/7/zero", {}});
    runFor(100ms);
    EXPECT_EQ(revolve->fields().offsetRotation, 0);
    std::vector<std::string> changes;
    for (const std::string& message : log.messages())
        if (message.find(" : OffsetRotation : ") != std::string::npos) changes.push_back(message);
    EXPECT_EQ(changes, std::vector<std::string>{"[Settings] [UserInputSystem] " + revolve->displayName() +
                                                " : OffsetRotation : \"0\""});
}

// Two zones tell the commands apart: the root zone carries an enter action, and a zone away from
// the origin carries an exit action. The addresses that arrive show which kind was sent.
TEST_F(RemoteControl, ZoneActionCommandsSendTheEnterOrTheStateActions) {
    auto coordinate = std::make_shared<Coordinate>();
    auto root = coordinate->rootZone();
    auto enter = std::make_shared<ZoneAction>();
    enter->setCommand("/root/enter");
    enter->setDirection(ZoneActionDirection::enter);
    enter->setSendCount(1);
    root->setActions({enter});
    auto away = Zone::make(root, 0, true, Dimensions::threeXYZ);  // 20...30 on every axis
    // The setters are called through member pointers, so x, y and z get the same upper bound here
    // and the same lower bound on the next line.
    for (auto setter : {&Zone::setMaxX, &Zone::setMaxY, &Zone::setMaxZ}) (void)((*away).*setter)(30, *root, Dimensions::threeXYZ);
    for (auto setter : {&Zone::setMinX, &Zone::setMinY, &Zone::setMinZ}) (void)((*away).*setter)(20, *root, Dimensions::threeXYZ);
    auto exit = std::make_shared<ZoneAction>();
    exit->setCommand("/away/exit");
    exit->setDirection(ZoneActionDirection::exit);
    exit->setSendCount(1);
    away->setActions({exit});
    setShowCoordinates(show, {coordinate});
    LoopbackReceiver receiver;
    net::UdpSocket marker;
    for (const auto& system : show.outputSystems()) {
        // Only the OSC outputs are enabled and pointed at the receiver, whose port is known only
        // at run time.
        if (system->type() != OutputSystemType::osc) continue;
        system->setEnabled(true);
        ASSERT_TRUE(system->applyDestinationsText("127.0.0.1:" + std::to_string(receiver.port())));
    }
    device.setRunningMode(RunningMode::single);

    send("/pelomar/send/zone/actions/active");  // networking stopped: no cache, nothing sent
    EXPECT_THAT(oscAddresses(receiver.settled(marker)), IsEmpty());
    EXPECT_THAT(consoleLines(),
                ElementsAre("[Error] Pelomar OSC/pelomar/send/zone/actions/active refused: networking is not running"));

    startNetworking();
    network->startOutput();
    struct Case {
        const char* address;
        std::vector<std::string> sent;
    };
    // Without a further word, or with "enter", the enter action goes out. With "state", the zone
    // away sends its exit and the root its enter, in that order, and the extra word is ignored.
    // "exit" is not a choice and sends nothing, nor does the misspelt "action".
    const Case cases[] = {
        {"/pelomar/send/zone/actions/active", {"/root/enter"}},
        {"/pelomar/send/zone/actions/active/enter", {"/root/enter"}},
        {"/pelomar/send/zone/actions/active/state/extra", {"/away/exit", "/root/enter"}},
        {"/pelomar/send/zone/actions/active/exit", {}},
        {"/pelomar/send/zone/action/active", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.address);
        send(k.address);
        runFor(100ms);
        EXPECT_EQ(oscAddresses(receiver.settled(marker)), k.sent);
    }
}

}  // namespace
}  // namespace pelomar
