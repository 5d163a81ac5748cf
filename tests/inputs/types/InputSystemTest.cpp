/*
 * Checks the input systems as a show holds them: the set a new show starts with, the systems added
 * to a list that lacks them, their change lines, and how they are written to and read from a show
 * file. Hand-written records stand in for files with missing keys or other class names and are
 * read through the same unarchiving as a real show. The order in which the log fixture and the
 * systems are made decides which creation lines a test sees. One test has a Python script make a
 * show file and compare it with the rewritten one.
 */
#include "inputs/types/InputSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystemKinds.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "model/ShowSummary.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

using T = InputSystemType;
using archive::KeyedArchiver;

// Registers the input classes while the program starts, before a test body runs, since reading a
// show needs them. The comma expression exists to give the call a value, so that it can stand as
// an initialiser.
const bool kAdded = (addInputShowClasses(), true);

// A record written key by key: the files of older versions.
class OldRecord : public archive::Archivable {
public:
    using Body = std::function<void(KeyedArchiver&)>;
    // The body is stored and runs when the record is encoded, so whatever it captures must still
    // be alive then.
    OldRecord(std::string className, Body body) : className_(std::move(className)), body_(std::move(body)) {}
    // The record takes the class name it was given, which lets a test write under a name that no
    // present class uses.
    std::vector<std::string> archiveClassChain() const override { return {className_, "NSObject"}; }
    void encode(KeyedArchiver& coder) const override { body_(coder); }

private:
    std::string className_;
    Body body_;
};

std::shared_ptr<archive::Archivable> record(std::string className, OldRecord::Body body) {
    return std::make_shared<OldRecord>(std::move(className), std::move(body));
}

// A show file with the given input and user input records and nothing else.
std::vector<std::uint8_t> oldShow(std::vector<std::shared_ptr<archive::Archivable>> inputs,
                                  std::vector<std::shared_ptr<archive::Archivable>> users = {}) {
    // The lists are captured by copy, so the root record keeps its input and user records alive
    // until it is encoded below.
    auto root = record("Pelomar.Settings", [inputs, users](KeyedArchiver& coder) {
        // The lists without records are written as empty ones and not left out, so the tests vary
        // just the two lists passed in.
        const std::vector<std::shared_ptr<archive::Archivable>> none;
        coder.encodeObjects("conversions", none);
        coder.encodeObjects("userInputSystems", users);
        coder.encodeObjects("coordinates", none);
        coder.encodeObjects("inputSystems", inputs);
        coder.encodeObjects("outputSystems", none);
    });
    return KeyedArchiver::archivedData(*root);
}

// A failed read is recorded without ending the test, since a fatal assertion cannot be used in a
// function that returns a value. The new show handed back lets callers dereference the result
// either way.
std::shared_ptr<Settings> read(const std::vector<std::uint8_t>& bytes) {
    auto show = unarchiveShow(bytes);
    EXPECT_TRUE(show.ok()) << (show.ok() ? "" : show.error().errorDescription());
    return show.ok() ? show.value() : std::make_shared<Settings>();
}

// Runs the helper script through the shell and returns its standard output without trailing
// newlines, so that a printed "same" compares equal to the plain word. If the pipe cannot be
// opened the result is empty; the exit status is not looked at.
std::string runPython(const std::string& arguments) {
    const std::string command = "python3 " + std::string(PELOMAR_TEST_DIR) + "/input_show.py " + arguments;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        // Output is taken in pieces of up to 4096 bytes until a read gives none, so its length is
        // not limited by the buffer.
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// The change lines, without the log file's header.
std::vector<std::string> changeLines(const test::LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.messages())
        if (line.starts_with("[Settings] ")) lines.push_back(line);
    return lines;
}

std::vector<T> typesOf(const std::vector<std::shared_ptr<InputSystem>>& systems) {
    std::vector<T> types;
    for (const auto& system : systems) types.push_back(system->type());
    return types;
}

// The order of the types is checked first, because the checks further down pick systems by
// position: 1 is Foy, 4 is OTP, 6 is PosiStageNet 2 and 8 is sACN.
TEST(InputSystem, ANewShowHasTheTablesSystemsInOrderWithTheirKindsDefaults) {
    // Made before the show, so that the lines its systems write on creation are caught.
    test::LogFolderFixture log;
    Settings show;
    const std::vector<std::shared_ptr<InputSystem>> systems = showInputSystems(show);
    EXPECT_EQ(typesOf(systems), (std::vector<T>{T::enNet14, T::foy, T::mardeck, T::osc, T::otp, T::psn1, T::psn2,
                                                T::prg, T::sAcn, T::spikemark, T::sts, T::stageTech}));
    for (const auto& system : systems) {
        SCOPED_TRACE(displayName(system->type()));
        EXPECT_FALSE(system->enabled());
        EXPECT_FALSE(system->started());
        EXPECT_EQ(system->ports(), (std::vector<std::int64_t>{defaultPort(system->type())}));
        EXPECT_EQ(system->interfaceIdentifiers(), (std::vector<std::int64_t>{0}));
    }
    auto foy = std::dynamic_pointer_cast<InputSystem_Foy>(systems[1]);
    // The cast gives null for a system of another class, so the test stops here and does not
    // dereference it. The OTP and PRG systems below are guarded in the same way.
    ASSERT_TRUE(foy);
    EXPECT_EQ(foy->multicastGroup(), "239.0.0.50");
    EXPECT_EQ(foy->sourceIP(), "10.0.10.3");
    EXPECT_EQ(foy->dataType(), 6);
    EXPECT_EQ(foy->inputVariablesCount(), 55);
    EXPECT_EQ(systems[2]->multicastGroup(), "239.195.0.1");
    auto otp = std::dynamic_pointer_cast<InputSystem_OTP>(systems[4]);
    ASSERT_TRUE(otp);
    EXPECT_EQ(otp->systemNumbers(), (std::vector<std::int64_t>{1}));
    EXPECT_NE(std::dynamic_pointer_cast<InputSystem_PSN>(systems[6]), nullptr);
    EXPECT_EQ(systems[6]->multicastGroup(), "236.10.10.10") << "PosiStageNet 2 keeps the group it was made with";
    auto prg = std::dynamic_pointer_cast<InputSystem_PRG>(systems[7]);
    ASSERT_TRUE(prg);
    EXPECT_EQ(prg->axisPositionIndex(), 1);
    EXPECT_EQ(prg->axisPropertiesCount(), 1);
    EXPECT_NE(std::dynamic_pointer_cast<InputSystem_SACN>(systems[8]), nullptr);
    EXPECT_TRUE(systems[3]->multicastGroup().empty());

    // Only the kinds log their creation, the Foy system its ports and then its group.
    std::vector<std::string> creation;
    for (const std::string& line : log.messages())
        if (line.find("[InputSystem] ") != std::string::npos) creation.push_back(line);
    // The two lines read next need this bound, as the size check at the end does not stop the test
    // and would come too late.
    ASSERT_GE(creation.size(), 2u);
    EXPECT_EQ(creation[0], "[Settings] [InputSystem] Foy : Ports : \"[34980]\"");
    EXPECT_EQ(creation[1], "[Settings] [InputSystem] Foy : MulticastGroup : \"239.0.0.50\"");
    EXPECT_EQ(creation.size(), 11u) << "ports of the seven systems of a kind, groups of Foy, Mardeck and both PosiStageNet";
}

// The list holds one of the twelve table types and one system of type none, which stands for no
// table type. Eleven are therefore added and the total is 13. They follow from position 2 in table
// order, which puts PosiStageNet 1 at 7.
TEST(InputSystem, MissingSystemsAreAddedAfterTheGivenOnesInTableOrder) {
    auto psn2 = std::make_shared<InputSystem_PSN>();
    // A new system of this class is PosiStageNet 1, so the type has to be set for the list to hold
    // PosiStageNet 2.
    psn2->setType(T::psn2);
    auto none = std::make_shared<InputSystem>();
    const auto systems = InputSystem::addMissingSystems({psn2, none});
    ASSERT_EQ(systems.size(), 13u);
    EXPECT_EQ(systems[0], psn2);
    EXPECT_EQ(systems[1], none) << "a listed system of type none stays";
    EXPECT_EQ(systems[2]->type(), T::enNet14);
    EXPECT_EQ(systems[7]->type(), T::psn1);
    for (const auto& system : systems) EXPECT_NE(system->type(), T::user);
    EXPECT_EQ(InputSystem::addMissingSystems({}).size(), 12u);
}

// Both PosiStageNet types share one class, which takes the first type by default, so an added
// PosiStageNet 2 must already have its own type when it logs its ports and group. A stored system
// writes no lines when it is read.
TEST(InputSystem, ASystemAddedToAShowAsItIsReadLogsUnderItsOwnType) {
    const std::vector<std::string> foy{"[Settings] [InputSystem] Foy : Ports : \"[34980]\"",
                                       "[Settings] [InputSystem] Foy : MulticastGroup : \"239.0.0.50\""};
    const std::vector<std::string> mardeck{"[Settings] [InputSystem] Mardeck : Ports : \"[6061]\"",
                                           "[Settings] [InputSystem] Mardeck : MulticastGroup : \"239.195.0.1\""};
    const std::vector<std::string> otp{"[Settings] [InputSystem] OTP-4 : Ports : \"[0]\""};
    const std::vector<std::string> psn1{"[Settings] [InputSystem] PosiStageNet 1 : Ports : \"[56565]\"",
                                        "[Settings] [InputSystem] PosiStageNet 1 : MulticastGroup : \"236.10.10.10\""};
    const std::vector<std::string> psn2{"[Settings] [InputSystem] PosiStageNet 2 : Ports : \"[56565]\"",
                                        "[Settings] [InputSystem] PosiStageNet 2 : MulticastGroup : \"236.10.10.10\""};
    const std::vector<std::string> prg{"[Settings] [InputSystem] PRG : Ports : \"[55500]\""};
    const std::vector<std::string> sacn{"[Settings] [InputSystem] sACN : Ports : \"[0]\""};
    // Stores the type and no other key, which is enough for the reader to count that system as
    // present.
    auto stored = [](const char* className, T type) {
        return record(className, [type](KeyedArchiver& c) { c.encodeInteger("type", static_cast<std::int64_t>(type)); });
    };
    auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<archive::Archivable>> inputs;
        std::vector<std::string> lines;
    };
    // With nothing stored, the seven systems that log on creation write 11 lines. A stored
    // PosiStageNet system takes away its two, which leaves 9 for the added ones.
    const Case cases[] = {
        {"none stored", {}, joined({foy, mardeck, otp, psn1, psn2, prg, sacn})},
        {"only PosiStageNet 1 stored", {stored("Pelomar.InputSystem_PSN", T::psn1)},
         joined({foy, mardeck, otp, psn2, prg, sacn})},
        {"only PosiStageNet 2 stored", {stored("Pelomar.InputSystem_PSN", T::psn2)},
         joined({foy, mardeck, otp, psn1, prg, sacn})},
    };
    // The reader starts from a new show, whose systems log their creation too.
    const std::vector<std::string> newShow = cases[0].lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = oldShow(c.inputs);
        test::LogFolderFixture log;
        read(bytes);
        // The lines of the new show come first and those of the added systems after them: 22 lines
        // with nothing stored and 20 in each of the other two cases.
        EXPECT_EQ(changeLines(log), joined({newShow, c.lines}));
    }
}

// The log is there before the system, so the first two expected lines come from creation and the
// last three from the setters, in the order of the calls.
TEST(InputSystem, SettersWriteTheirChangeLinesUnderTheTypeName) {
    test::LogFolderFixture log;
    auto psn = std::make_shared<InputSystem_PSN>();
    psn->setEnabled(true);
    psn->setInterfaceIdentifiers({1, 2});
    psn->setMulticastGroup("236.1.2.3");
    EXPECT_EQ(changeLines(log), (std::vector<std::string>{
                                  "[Settings] [InputSystem] PosiStageNet 1 : Ports : \"[56565]\"",
                                  "[Settings] [InputSystem] PosiStageNet 1 : MulticastGroup : \"236.10.10.10\"",
                                  "[Settings] [InputSystem] PosiStageNet 1 : Enabled : \"true\"",
                                  "[Settings] [InputSystem] PosiStageNet 1 : InterfaceIdentifiers : \"[1, 2]\"",
                                  "[Settings] [InputSystem] PosiStageNet 1 : MulticastGroup : \"236.1.2.3\"",
                              }));
    EXPECT_TRUE(psn->enabled());
    // The accessors work from the system's own queue as well.
    EXPECT_EQ(psn->queue().sync([&] { return psn->multicastGroup(); }), "236.1.2.3");
}

// A lone port or interface number becomes a list of one. With no port key at all the list is {0}
// and not the type's own port, and a missing interface also reads as {0}. A missing type reads as
// 0, which is Foy.
TEST(InputSystem, OlderFilesReadWithTheirFallbacks) {
    struct Case {
        const char* name;
        OldRecord::Body body;
        T type;
        std::vector<std::int64_t> ports;
        std::vector<std::int64_t> interfaces;
    };
    const Case cases[] = {
        {"port only", [](KeyedArchiver& c) { c.encodeInteger("type", 1); c.encodeInteger("port", 3011); }, T::enNet14,
         {3011}, {0}},
        {"no port at all", [](KeyedArchiver& c) { c.encodeInteger("type", 2); }, T::sts, {0}, {0}},
        {"one interface", [](KeyedArchiver& c) { c.encodeInteger("type", 8); c.encodeInteger("interfaceIdentifier", 2); },
         T::spikemark, {0}, {2}},
        {"no type", [](KeyedArchiver& c) { c.encodeIntegers("ports", {9}); }, T::foy, {9}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto show = read(oldShow({record("Pelomar.InputSystem", c.body)}));
        const auto systems = showInputSystems(*show);
        ASSERT_FALSE(systems.empty());
        // The stored system is the first in the list, because the systems the show lacks are added
        // after it.
        EXPECT_EQ(systems[0]->type(), c.type);
        EXPECT_EQ(systems[0]->ports(), c.ports);
        EXPECT_EQ(systems[0]->interfaceIdentifiers(), c.interfaces);
        EXPECT_FALSE(systems[0]->enabled());
        EXPECT_FALSE(systems[0]->started());
        EXPECT_EQ(systems[0]->variableCount(), 0u);
    }
}

TEST(InputSystem, AShowWrittenBeforeTheKindsHadTheirKeysStillReads) {
    // The earlier writer stored only the base keys of every system and no key of a user
    // input system.
    auto base = [](std::int64_t type) {
        // The type is captured by copy, since the returned function runs long after this call has
        // ended.
        return [type](KeyedArchiver& c) {
            c.encodeInteger("type", type);
            c.encodeIntegers("ports", {1234});
            c.encodeInteger("port", 1234);
            c.encodeIntegers("interfaceIdentifiers", {0});
            c.encodeBool("enabled", true);
            c.encodeString("multicastGroup", "239.9.9.9");
        };
    };
    // The three records take the place of three table types, so nine systems are added and the
    // list has 12. The third uses a class name that must lead to the present PosiStageNet class.
    auto show = read(oldShow({record("Pelomar.InputSystem_Foy", base(0)), record("Pelomar.InputSystem_SACN", base(102)),
                              record("Pelomar.InputSystem_PSN1", base(5))},
                             {record("Pelomar.UserInputSystem_Revolve", [](KeyedArchiver&) {})}));
    const auto systems = showInputSystems(*show);
    ASSERT_EQ(systems.size(), 12u);
    auto foy = std::dynamic_pointer_cast<InputSystem_Foy>(systems[0]);
    ASSERT_TRUE(foy);
    // Absent keys do not all fall back alike: the source address gets its default, while the
    // variable count reads as 0 although a new Foy system has 55.
    EXPECT_EQ(foy->sourceIP(), "10.0.10.3");
    EXPECT_EQ(foy->inputVariablesCount(), 0) << "missing integers read as 0";
    EXPECT_EQ(foy->multicastGroup(), "239.9.9.9");
    EXPECT_TRUE(foy->enabled());
    EXPECT_EQ(systems[1]->variableCount(), 0u);
    EXPECT_NE(std::dynamic_pointer_cast<InputSystem_PSN>(systems[2]), nullptr) << "the old class name reads as today's";
    EXPECT_EQ(systems[2]->type(), T::psn2);

    const auto users = showUserInputSystems(*show);
    ASSERT_EQ(users.size(), 1u);
    auto revolve = std::dynamic_pointer_cast<UserInputSystem_Revolve>(users[0]);
    ASSERT_TRUE(revolve);
    // The stored record has no keys at all, so each value checked here comes from the decoder's
    // fallback.
    const UserInputSystem_Revolve::Fields f = revolve->fields();
    EXPECT_EQ(f.inputIdentifier, "Revolve");
    EXPECT_FALSE(f.clockwise) << "an absent flag reads as false, not the default";
    EXPECT_EQ(f.range, 0.0);
    EXPECT_EQ(f.maxInput, 360.0);
    EXPECT_EQ(f.oscIdentifier, 1);
    EXPECT_EQ(revolve->type(), T::foy) << "an absent type reads as 0";
    EXPECT_EQ(revolve->label(), "Label");


    // A new log, made after the show was read, so that the creation lines of that reading are left
    // out.
    test::LogFolderFixture log;
    // Decodes the system by itself, because reading a whole show also creates systems that log.
    auto decoded = archive::KeyedUnarchiver::unarchive<InputSystem>(
        KeyedArchiver::archivedData(*record("Pelomar.InputSystem_Foy", base(0))), showClassRegistry());
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(changeLines(log).empty()) << "decoding a system writes no change lines";
}

// The ports are emptied on purpose, and the archive must still hold a single "port" number, here
// 3012 for the STS type.
TEST(InputSystem, AnEmptiedPortListArchivesTheTypesOwnPort) {
    auto system = std::make_shared<InputSystem>();
    system->setType(T::sts);
    system->setPorts({});
    archive::ClassRegistry registry;
    // Starts at a value the test does not expect, so a decoder that never ran cannot pass for a
    // right answer.
    std::int64_t port = -1;
    // A registry of the test's own swaps the normal decoder for one that picks out the raw "port"
    // key. The system it returns is there because a decoder has to return an object; its contents
    // are not checked.
    registry.registerClass("Pelomar.InputSystem", [&port](archive::KeyedUnarchiver& coder) {
        port = coder.decodeInteger("port");
        return std::make_shared<InputSystem>();
    });
    ASSERT_TRUE(archive::KeyedUnarchiver::unarchiveRoot(KeyedArchiver::archivedData(*system), registry).ok());
    EXPECT_EQ(port, 3012);
}

// The script makes a show, which is read, archived again and handed back to the script for
// comparison with the first file. The counts in between prove that the content reached the model,
// so the final match does not rest on an empty show.
TEST(InputSystem, PlistlibsShowKeepsEveryKeyAndValueThroughReadAndWrite) {
    test::TemporaryFolder folder;
    const std::string original = (folder / "made.pmf").string();
    const std::string rewritten = (folder / "rewritten.pmf").string();
    // The single quotes keep a path with blanks as one argument in the shell.
    runPython("make '" + original + "'");
    const std::string made = test::readFile(original);
    auto show = read(std::vector<std::uint8_t>(made.begin(), made.end()));
    EXPECT_EQ(showInputSystems(*show).size(), 12u);
    EXPECT_EQ(InputSystem::allVariables(showInputSystems(*show)).size(), 2u);
    EXPECT_EQ(showUserInputSystems(*show).size(), 4u);
    const std::vector<std::uint8_t> bytes = archiveShow(*show);
    test::writeFile(rewritten, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(runPython("compare '" + original + "' '" + rewritten + "'"), "same");
}

// A real sACN system is written into the hand-made show, so its two variables pass through its own
// encoding and decoding before the summary counts them.
TEST(InputSystem, TheSummaryCountsTheVariablesAShowReadsBack) {
    auto sacn = std::make_shared<InputSystem_SACN>();
    sacn->setVariables({std::make_shared<InputSystemVariable_SACN>(), std::make_shared<InputSystemVariable_SACN>()});
    auto show = read(oldShow({sacn}));
    // Made after the read, so the log begins with the summary and not with the creation lines.
    test::LogFolderFixture log;
    logShowSummary(*show, RunningMode::single);
    const std::vector<std::string> lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[System] Loaded 2 Input System Variables"), lines.end());
}

}  // namespace
}  // namespace pelomar
