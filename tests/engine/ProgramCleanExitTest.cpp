// The built program, with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over
// every library of ours, in a network namespace of its own: a large show, remote revolve zeros
// streaming in at a thousand a second, each of them reading the show and asking for a save of
// it, and a quit in the middle of the stream, by SIGTERM or by the remote quit. It must end by
// returning from main with nothing of its work left running: no crash, nothing touched once
// freed, nothing leaked.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ProgramProcess.h"
#include "app/net/UdpSocket.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "protocols/osc/OSCMessage.h"
#include "support/NetworkNamespace.h"
#include "support/ShowAtScale.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;
using test::QuitBy;

constexpr int kConversions = 4000;
constexpr std::int64_t kRevolve = 7;

// A show of 4,000 conversions whose output starts by itself, with remote control on and a
// revolve the remote can zero.
std::uint16_t writeLargeShow(const std::filesystem::path& folder) {
    addInputShowClasses();
    addSpatialShowClasses();
    const std::shared_ptr<Settings> show = test::makeShowAtScale(kConversions);
    show->setAutoStart(true);
    const std::uint16_t port = test::enableRemoteControl(*show);
    auto revolve = std::make_shared<UserInputSystem_Revolve>();
    auto fields = revolve->fields();
    fields.oscIdentifier = kRevolve;
    revolve->setFields(fields);
    setShowUserInputSystems(*show, {revolve});
    test::writeWorkingCopy(folder, *show);
    return port;
}

class ProgramCleanExit : public ::testing::TestWithParam<QuitBy> {};

TEST_P(ProgramCleanExit, AQuitDuringAStreamOfRemoteCommandsReturnsFromMainWithNothingLeft) {
    std::string why;
    const std::unique_ptr<test::VethNamespaces> pair = test::VethNamespaces::make(why);
    if (!pair) GTEST_SKIP() << why;
    test::TemporaryFolder home;
    const std::uint16_t remotePort = writeLargeShow(test::storageFolder(home.path()));
    // A primary, so that its backup link runs too: heartbeats to a partner that is not there.
    test::writeDevice(home.path(), RunningMode::primary, pair->address(0), "Primary", false);

    pair->enter(0);
    net::UdpSocket remote;
    ASSERT_TRUE(remote.bindToPortOnAddress(0, pair->address(0)).ok());
    pair->enter(1);
    // The child takes the sanitizers' settings from here: every report ends it with an error.
    ::setenv("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0", 1);
    ::setenv("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1", 1);
    ::setenv("LSAN_OPTIONS", "suppressions=" PELOMAR_SOURCE_DIR "/scripts/sanitize.d/lsan.supp:print_suppressions=0",
             1);
    test::Program program(home.path());
    pair->leave();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(test::waitUntil([&] { return test::logSays(home.path(), "[Network] Output Started"); }, 120s))
        << test::programLog(home.path());

    const std::string programAddress = pair->address(1);
    const auto zero =
        osc::encodeOSCMessage({"/pelomar/setup/userinput/revolve/" + std::to_string(kRevolve) + "/zero", {}}).value();
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        while (streaming) {
            (void)remote.sendTo(zero, programAddress, remotePort);
            std::this_thread::sleep_for(1ms);
        }
    });
    // Long enough for saves of the show to be under way when the quit comes.
    std::this_thread::sleep_for(3s);
    if (GetParam() == QuitBy::sigterm) {
        program.terminate();
    } else {
        const auto quit = osc::encodeOSCMessage({"/pelomar/system/quit/primary", {}}).value();
        EXPECT_TRUE(remote.sendTo(quit, programAddress, remotePort).ok());
    }
    const bool ended = test::waitUntil([&] { return !program.running(); }, 60s);
    streaming = false;
    stream.join();
    ASSERT_TRUE(ended) << "the program did not end; its log:\n" << test::programLog(home.path());
    const std::string output = test::programOutput(home.path());
    const int status = program.waitStatus().value();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(test::programLog(home.path()).find("[System] Quit Pelomar"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AskedBy, ProgramCleanExit, ::testing::Values(QuitBy::sigterm, QuitBy::remoteQuit),
                         [](const auto& param) { return test::quitName(param.param); });

}  // namespace
}  // namespace pelomar
