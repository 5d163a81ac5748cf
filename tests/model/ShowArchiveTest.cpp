/*
 * Examines the show archive from two sides. unarchiveShow reads back what archiveShow wrote, and a
 * Python script reads the same bytes with plistlib, independently of the C++ reader, and answers
 * in JSON, so a mistake shared by writer and reader still shows. Shows that archiveShow would not
 * produce are put together key by key with OldShow and test::record, which can leave a key out or
 * use another class name. They go through the same unarchiveShow, to see what it fills in, drops
 * or refuses.
 */
#include "model/ShowArchive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Conversion.h"
#include "model/ConversionGroup.h"
#include "InputShowClassesAdded.h"
#include "inputs/types/InputSystem.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"
#include "support/TemporaryFolder.h"
#include "ArchiveRecord.h"

namespace pelomar {
namespace {

using archive::KeyedArchiver;

// What Python's plistlib reads in the file.
nlohmann::json readWithPython(const std::filesystem::path& file) {
    // The shell gets the path in single quotes, so blanks are fine but the path itself must not
    // contain a single quote.
    const std::string command =
        "python3 " + std::string(PELOMAR_TEST_DIR) + "/read_show_file.py '" + file.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    // With exceptions switched off, text that is not JSON gives a discarded value. So does the
    // empty output left when the script can't be started, which is why the callers check
    // is_discarded() first.
    return nlohmann::json::parse(output, nullptr, false);
}

nlohmann::json readWithPython(const std::vector<std::uint8_t>& bytes) {
    // The folder is removed when this function returns; by then the other overload has read the
    // script's whole output.
    test::TemporaryFolder folder;
    test::writeFile(folder / "show.pmf", std::string(bytes.begin(), bytes.end()));
    return readWithPython(folder / "show.pmf");
}

TEST(ShowArchive, PythonReadsTheDefaultWorkingCopyAsAKeyedArchive) {
    // No working copy yet: the first load writes the default show.
    test::TemporaryFolder folder;
    SettingsStorage storage([&folder] { return std::optional<std::filesystem::path>(folder.path()); });
    storage.load();
    const nlohmann::json file = readWithPython(folder / "Settings.pmf");
    ASSERT_FALSE(file.is_discarded()) << "plistlib could not read the file";
    // The marks of Apple's keyed archives: the archiver's name, the format version, and "$null" as
    // the object that stands for nil.
    EXPECT_EQ(file["archiver"], "NSKeyedArchiver");
    EXPECT_EQ(file["version"], 100000);
    EXPECT_EQ(file["null"], "$null");
    // Class names run from the object's own class up to its base.
    EXPECT_EQ(file["rootClasses"], nlohmann::json({"Pelomar.Settings", "NSObject"}));
    // Order counts too, and the list is complete: a default show has no show file, so no key for
    // one may appear.
    EXPECT_EQ(file["rootKeys"], nlohmann::json({"autoStart", "rootGroup", "conversions", "conversionGroups",
                                                "inputSystems", "userInputSystems", "coordinates", "logicActions",
                                                "outputSystems", "console"}));
    EXPECT_EQ(file["autoStart"], false);
    EXPECT_EQ(file["conversions"], 0);
    EXPECT_EQ(file["rootGroup"], nlohmann::json({"Pelomar.ConversionGroup", "Label", 0}));
    // Each row holds the class chain, the type number and the port. The last one has a class of
    // its own and port 0.
    EXPECT_EQ(file["outputSystems"], nlohmann::json::parse(R"([
        [["Pelomar.OutputSystem", "NSObject"], 0, 3002],
        [["Pelomar.OutputSystem", "NSObject"], 1, 3004],
        [["Pelomar.OutputSystem_SACN", "Pelomar.OutputSystem", "NSObject"], 2, 0]])"));
    // The rows follow the order of a new show's list, with the type number second. That number is
    // not the position: the first row has 1 and the second 0.
    EXPECT_EQ(file["inputSystems"], nlohmann::json::parse(R"([
        ["Pelomar.InputSystem", 1], ["Pelomar.InputSystem_Foy", 0], ["Pelomar.InputSystem_Mardeck", 6],
        ["Pelomar.InputSystem", 101], ["Pelomar.InputSystem_OTP", 103], ["Pelomar.InputSystem_PSN", 4],
        ["Pelomar.InputSystem_PSN", 5], ["Pelomar.InputSystem_PRG", 7], ["Pelomar.InputSystem_SACN", 102],
        ["Pelomar.InputSystem", 8], ["Pelomar.InputSystem", 2], ["Pelomar.InputSystem", 3]])"));
    EXPECT_EQ(file["console"], nlohmann::json({"Pelomar.Console", "10.101.0.1", 500}));
}

TEST(ShowArchive, AWholeShowRoundTripsWithItsSharedObjects) {
    Settings show;
    auto fixture = std::make_shared<Fixture>();
    auto channel = std::make_shared<Channel>();
    // The channel hangs on both the console's list and the conversion, and the fixture on both the
    // console and the channel. The archive must write each once and refer to it, or reading would
    // produce separate copies.
    channel->setFixture(fixture);
    show.console()->setFixtures({fixture});
    show.console()->setChannels({channel});
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setChannel(channel);
    conversion->setLabel("101 - Intens");
    auto shadow = std::make_shared<Conversion>(true);
    // The shadow is given first, but the show puts primary conversions before shadows, so
    // conversion is expected at index 0 after reading.
    show.setConversions({shadow, conversion});
    auto group = std::make_shared<ConversionGroup>();
    group->setChildren({conversion->identifier()});
    show.setConversionGroups({group});
    // Groups refer to their children by identifier and not by pointer, so a group and a conversion
    // can stand in the same list.
    show.rootGroup()->setChildren({group->identifier, shadow->identifier()});
    show.setAutoStart(true);
    show.setNeedsSave(true);
    show.setShowFileDirectory("/Users/op/Shows");
    show.setShowFileName("Gala 2024-03-01 18-04-05");

    auto read = unarchiveShow(archiveShow(show));
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    // The first star takes the show pointer out of the result, the second the show itself. The
    // reference is good only as long as read exists.
    const Settings& back = **read;
    EXPECT_TRUE(back.autoStart());
    EXPECT_FALSE(back.needsSave()) << "not archived";
    ASSERT_EQ(back.conversions().size(), 2u);
    EXPECT_EQ(back.conversions()[0]->identifier(), conversion->identifier());
    EXPECT_EQ(back.conversions()[0]->label(), "101 - Intens");
    EXPECT_TRUE(back.conversions()[1]->shadow());
    EXPECT_EQ(back.conversions()[0]->channel(), back.console()->channels().front()) << "one channel object";
    EXPECT_EQ(back.conversionGroups().front()->children(), group->children());
    EXPECT_EQ(back.rootGroup()->children(), show.rootGroup()->children());
    EXPECT_EQ(back.showFileDirectory(), "/Users/op/Shows");
    EXPECT_EQ(back.showFileName(), "Gala 2024-03-01 18-04-05");

    // Only the name is removed; the directory is still set on the show when it is archived again.
    show.setShowFileName(std::nullopt);
    auto half = unarchiveShow(archiveShow(show));
    ASSERT_TRUE(half.ok());
    EXPECT_EQ((*half)->showFileDirectory(), std::nullopt) << "a directory without a name is not written";
}

TEST(ShowArchive, ALargeShowStaysReadableByBothReaders) {
    // Past 64 KiB offsets and references need more than two bytes.
    Settings show;
    Console::ChannelList channels;
    for (int i = 0; i < 3000; ++i) {
        auto channel = std::make_shared<Channel>();
        // The label ends in the two UTF-8 bytes of an accented e. A binary property list stores
        // such text differently from plain ASCII, so this checks the other string form as well.
        channel->setLabel("Spot " + std::to_string(i) + " \xC3\xA9");
        channels.push_back(channel);
    }
    show.console()->setChannels(channels);
    Settings::ConversionList conversions;
    // Odd numbers become shadows, which gives 250 conversions of each kind.
    for (int i = 0; i < 500; ++i) conversions.push_back(std::make_shared<Conversion>(i % 2 == 1));
    show.setConversions(conversions);
    const std::vector<std::uint8_t> bytes = archiveShow(show);
    // 1 << 16 is 65536. Should the archive ever shrink below that, the test would no longer reach
    // the wider offsets, so it stops here.
    ASSERT_GT(bytes.size(), 1u << 16);
    auto read = unarchiveShow(bytes);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ((*read)->console()->channels().size(), 3000u);
    EXPECT_EQ((*read)->console()->channels()[2999]->label(), "Spot 2999 \xC3\xA9");
    EXPECT_EQ((*read)->conversions().size(), 500u);
    // The second reader finds its own way through the offsets, so a width that only the C++ code
    // agrees on would fail here.
    const nlohmann::json file = readWithPython(bytes);
    ASSERT_FALSE(file.is_discarded());
    EXPECT_EQ(file["conversions"], 500);
}

TEST(ShowArchive, PythonReadsCalibrationPointsWithAbsentAxesLeftOut) {
    Settings show;
    auto calibrated = std::make_shared<Conversion>(false);
    // This point has X and Z but no Y; the next has no axis at all. Both have an output.
    auto sparse = std::make_shared<CalibrationPoint>();
    sparse->inputX = 1.5;
    sparse->inputZ = 0;  // present, unlike the absent Y
    sparse->output = 12;
    auto bare = std::make_shared<CalibrationPoint>();
    bare->output = 3;
    calibrated->setCalibrationPoints({sparse, bare});
    // The second conversion has no points and must still appear, as an empty row.
    show.setConversions({calibrated, std::make_shared<Conversion>(false)});

    const nlohmann::json file = readWithPython(archiveShow(show));
    ASSERT_FALSE(file.is_discarded()) << "plistlib could not read the file";
    // One row per conversion. An absent axis must be a missing key, as a zero or null in its place
    // would read as a position.
    EXPECT_EQ(file["calibrationPoints"], nlohmann::json::parse(R"([
        [["Pelomar.CalibrationPoint", {"inputX": 1.5, "inputZ": 0.0, "output": 12.0}],
         ["Pelomar.CalibrationPoint", {"output": 3.0}]],
        []])"));
}

// A show record written key by key, as older versions wrote them.
struct OldShow {
    // Held by the archive's base type, so that hand-made records can stand in the same list as
    // real objects.
    std::vector<std::shared_ptr<archive::Archivable>> conversions;
    std::vector<std::shared_ptr<archive::Archivable>> inputSystems;
    std::vector<std::shared_ptr<archive::Archivable>> outputSystems;
    bool withRootGroup = false;
    // When false the key is left out altogether, which is not the same as an empty list.
    bool withConversions = true;

    std::vector<std::uint8_t> bytes() const {
        // The keys for conversion groups, logic actions and the console are never written, so the
        // reader has to supply those parts itself.
        auto show = test::record("Pelomar.Settings", [this](KeyedArchiver& coder) {
            coder.encodeBool("autoStart", true);
            if (withRootGroup) coder.encodeObject("rootGroup", std::make_shared<ConversionGroup>());
            if (withConversions) coder.encodeObjects("conversions", conversions);
            coder.encodeObjects("inputSystems", inputSystems);
            coder.encodeObjects("userInputSystems", std::vector<std::shared_ptr<archive::Archivable>>{});
            coder.encodeObjects("coordinates", std::vector<std::shared_ptr<archive::Archivable>>{});
            coder.encodeObjects("outputSystems", outputSystems);
        });
        // The record's function uses this object's members, so it is archived here, while the
        // object certainly exists.
        return KeyedArchiver::archivedData(*show);
    }
};

TEST(ShowArchive, AnOlderShowGetsARootGroupHoldingItsConversions) {
    auto shadow = std::make_shared<Conversion>(true);
    auto primary = std::make_shared<Conversion>(false);
    OldShow old;
    // Stored with the shadow first. The new root group lists the primary first, so it follows the
    // order the show keeps and not the order in the file.
    old.conversions = {shadow, primary};
    auto read = unarchiveShow(old.bytes());
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    const Settings& show = **read;
    EXPECT_TRUE(show.autoStart());
    EXPECT_EQ(show.rootGroup()->children(), (std::vector<Uuid>{primary->identifier(), shadow->identifier()}));
    EXPECT_TRUE(show.conversionGroups().empty());
    EXPECT_TRUE(show.logicActions().empty());
    EXPECT_EQ(show.console()->oscUser(), "99");
    // Both system lists were empty in the record, so the full default sets must have been added on
    // reading.
    EXPECT_EQ(show.inputSystems().size(), 12u);
    EXPECT_EQ(show.outputSystems().size(), 3u);
}

TEST(ShowArchive, UnknownInputTypesGoAndMissingSystemsAreAdded) {
    // No input type has the number 57, so this system must be dropped without making the whole
    // show unreadable.
    auto unknown = test::record("Pelomar.InputSystem", [](KeyedArchiver& coder) { coder.encodeInteger("type", 57); });
    auto foy = std::make_shared<InputSystem_Foy>();
    foy->setPorts({4000});
    // An earlier class name together with type 5: the name must lead to today's class, the number
    // to psn2.
    auto psn = test::record("Pelomar.InputSystem_PSN1", [](KeyedArchiver& coder) { coder.encodeInteger("type", 5); });
    auto osc = std::make_shared<OutputSystem>();
    osc->setType(OutputSystemType::osc);
    // Not the default 3002, so a stored system can be told from one added on reading.
    osc->setPort(9000);
    OldShow old;
    old.inputSystems = {unknown, foy, psn};
    old.outputSystems = {osc};
    auto read = unarchiveShow(old.bytes());
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();

    const Settings::InputSystemList inputs = (*read)->inputSystems();
    // Three were stored and the unknown one goes, which leaves 2; the 10 types still missing bring
    // the list to 12.
    ASSERT_EQ(inputs.size(), 12u);
    EXPECT_EQ(inputs[0]->type(), InputSystemType::foy);
    EXPECT_EQ(showInputSystems(**read)[0]->ports(), (std::vector<std::int64_t>{4000}));
    EXPECT_NE(dynamic_cast<InputSystem_PSN*>(inputs[1].get()), nullptr) << "the old class name reads as today's";
    EXPECT_EQ(inputs[1]->type(), InputSystemType::psn2);
    EXPECT_EQ(inputs[2]->type(), InputSystemType::enNet14) << "then the missing types in table order";
    for (const auto& system : inputs) EXPECT_NE(system->type(), InputSystemType::none);

    const Settings::OutputSystemList outputs = (*read)->outputSystems();
    // The stored OSC system keeps its place and the two missing ones follow: 1 + 2 = 3.
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0]->port(), 9000);
    EXPECT_EQ(outputs[1]->type(), OutputSystemType::udp);
    EXPECT_EQ(outputs[1]->port(), 3004);
    EXPECT_NE(dynamic_cast<OutputSystem_SACN*>(outputs[2].get()), nullptr);
}

TEST(ShowArchive, ShowsWithoutARequiredListOrOfAnotherClassDoNotRead) {
    OldShow noConversions;
    // An absent rootGroup is made up for on reading, but an absent conversions list makes the read
    // fail.
    noConversions.withConversions = false;
    EXPECT_FALSE(unarchiveShow(noConversions.bytes()).ok());
    EXPECT_FALSE(unarchiveShow(KeyedArchiver::archivedData(Console())).ok()) << "the root must be a show";
    // The root has the right class here, but its rootGroup is a Console. The read must end in an
    // error, not in a show with a group of the wrong type.
    auto wrongRoot = test::record("Pelomar.Settings", [](KeyedArchiver& coder) {
        coder.encodeObject("rootGroup", std::make_shared<Console>());
        coder.encodeObjects("conversions", std::vector<std::shared_ptr<Conversion>>{});
    });
    EXPECT_FALSE(unarchiveShow(KeyedArchiver::archivedData(*wrongRoot)).ok());
    // Starts with the header of a binary property list, so a look at the first bytes is not
    // enough; the reader has to fail on the three bytes that follow.
    const std::vector<std::uint8_t> garbage{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
    EXPECT_FALSE(unarchiveShow(garbage).ok());
}

}  // namespace
}  // namespace pelomar
