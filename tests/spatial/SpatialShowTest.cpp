/*
 * Archives a staged show and checks it in three ways: read back through unarchiveShow, read by
 * Python's plistlib as an independent view of the stored records, and read back with one record or
 * value damaged. StagedShow builds a small graph in which rules, zones and a conversion share
 * objects, so the tests can tell a preserved reference from an equal copy. The damage tests check
 * that a loss stays confined to the record or field concerned.
 */
#include "spatial/SpatialShow.h"

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SpatialFakes.h"
#include "SpatialTestSupport.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/PropertyList.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"
#include "support/LogFolderFixture.h"
#include "support/TemporaryFolder.h"
#include "support/WrongKindArchive.h"

namespace pelomar {
namespace {

constexpr Dimensions kShowXYZ = Dimensions::threeXYZ;

// What Python's plistlib reads in the file.
nlohmann::json readWithPython(const std::vector<std::uint8_t>& bytes) {
    // Must live until the pipe is closed, since the script reads the file from this folder.
    test::TemporaryFolder folder;
    test::writeFile(folder / "show.pmf", std::string(bytes.begin(), bytes.end()));
    const std::string command =
        "python3 " + std::string(PELOMAR_TEST_DIR) + "/read_spatial_show.py '" + (folder / "show.pmf").string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    // Parsing without exceptions turns empty or broken output, including that of a failed popen,
    // into a discarded value; is_object() is then false and the caller's assertion reports it.
    return nlohmann::json::parse(output, nullptr, false);
}

// Two coordinates; the first with zone A holding A1, each with actions; a rule on the
// first coordinate and A1, and another comparing the two coordinates; a conversion gated
// by the first rule.
struct StagedShow {
    test::RecordingRegistry registry;
    Settings show;
    std::shared_ptr<Coordinate> actor = std::make_shared<Coordinate>();
    std::shared_ptr<Coordinate> truss = std::make_shared<Coordinate>();
    std::shared_ptr<Zone> a;
    std::shared_ptr<Zone> a1;
    std::shared_ptr<LogicAction> inside = std::make_shared<LogicAction>();
    std::shared_ptr<LogicAction> below = std::make_shared<LogicAction>();
    std::shared_ptr<Conversion> conversion = std::make_shared<Conversion>(false);

    // The tests rest on these values and on the list order at the end: Actor is coordinate 0 and
    // Truss 1, Inside is rule 0 and Below rule 1.
    StagedShow() {
        actor->setLabel("Actor");
        actor->setXSystem(5);
        actor->setXRotFormat(RotationFormat::radians);
        actor->setXMultiplier(2.5);
        truss->setIdentifier(2);
        truss->setLabel("Truss");
        a = Zone::make(actor->rootZone(), 0, true, kShowXYZ);
        a->setLabel("A");
        (void)a->setMaxX(10, *actor->rootZone(), kShowXYZ);
        // A1 hangs under A, not under the root, so the archive has to carry nested zones.
        a1 = Zone::make(a, 0, true, kShowXYZ);
        a1->setLabel("A1");
        (void)a1->setMaxX(2, *a, kShowXYZ);
        auto enter = std::make_shared<ZoneAction>();
        enter->setCommand("/cue/fire=5");
        enter->setSendCount(3);
        auto exit = std::make_shared<ZoneAction>();
        exit->setDirection(ZoneActionDirection::exit);
        exit->setCommand("/cue/label=go");
        // The two overloads set separate things: the first the universe, here 7, and the address,
        // the second whether desk control is on.
        exit->updateDeskControl(registry, 7, 12);
        exit->updateDeskControl(registry, true);
        a1->setActions({enter, exit});

        inside->setLabel("Inside");
        inside->setLeftCoordinate(actor);
        inside->setRightZone(a1);
        // False is the telling value: a rule whose permit is left unset acts as if it were true,
        // so a dropped field would show after reading.
        inside->setPermit(false);
        below->setLabel("Below");
        below->setLeftCoordinate(actor);
        below->setEquality(LogicAction::Equality::isLessThan);
        below->setCoordinateAxis("Z");
        below->setRightCoordinate(truss);
        // The rule is also in the show's list, so the archive must store it once and restore one
        // shared object.
        conversion->setLogicAction(inside);

        setShowCoordinates(show, {actor, truss});
        setShowLogicActions(show, {inside, below});
        show.setConversions({conversion});
    }
};

TEST(SpatialShow, CoordinatesZonesAndRulesRoundTripAsTheSameObjects) {
    StagedShow staged;
    auto read = unarchiveShow(archiveShow(staged.show));
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    const Settings& show = *read.value();

    const auto coordinates = showCoordinates(show);
    ASSERT_EQ(coordinates.size(), 2u);
    EXPECT_EQ(coordinates[0]->uniqueIdentifier(), staged.actor->uniqueIdentifier());
    EXPECT_EQ(coordinates[0]->xRotFormat(), RotationFormat::radians);
    EXPECT_EQ(coordinates[1]->label(), "Truss");
    // allZones() leaves out the root and lists the parent before its child: A at 0, A1 at 1.
    const auto zones = coordinates[0]->rootZone()->allZones();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0]->identifier(), staged.a->identifier());
    EXPECT_EQ(zones[1]->identifier(), staged.a1->identifier());
    EXPECT_TRUE(zones[1]->valid());
    ASSERT_EQ(zones[1]->actions().size(), 2u);
    // The command splits at the equals sign: /cue/fire is the address, 5 parses as a number, and
    // the text part therefore stays empty.
    EXPECT_EQ(zones[1]->actions()[0]->commandParts(), (ZoneCommandParts{"/cue/fire", 5.0, std::nullopt}));
    EXPECT_EQ(zones[1]->actions()[1]->controlUniverse(), 7);
    EXPECT_TRUE(zones[1]->actions()[1]->deskControl());

    const auto rules = showLogicActions(show);
    ASSERT_EQ(rules.size(), 2u);
    // Comparing shared pointers compares addresses, so a decoded copy with the same fields would
    // fail here. The same goes for the zone, the second rule's coordinates and the conversion's
    // rule below.
    EXPECT_EQ(rules[0]->leftCoordinate(), coordinates[0]) << "the very object of the list";
    EXPECT_EQ(rules[0]->rightZone(), zones[1]) << "the very zone of the tree";
    EXPECT_EQ(rules[0]->state(), LogicAction::State::zone);
    EXPECT_FALSE(rules[0]->permit());
    EXPECT_EQ(rules[1]->leftCoordinate(), coordinates[0]);
    EXPECT_EQ(rules[1]->rightCoordinate(), coordinates[1]);
    EXPECT_EQ(rules[1]->coordinateAxis(), "Z");
    EXPECT_EQ(rules[1]->state(), LogicAction::State::compare);
    ASSERT_EQ(show.conversions().size(), 1u);
    EXPECT_EQ(show.conversions()[0]->logicAction(), rules[0]) << "the conversion's rule is the list's";
}

TEST(SpatialShow, PythonsPlistlibReadsTheRecordsAndSharedReferences) {
    StagedShow staged;
    const nlohmann::json file = readWithPython(archiveShow(staged.show));
    ASSERT_TRUE(file.is_object()) << "python3's plistlib could not read the show";

    const nlohmann::json& actor = file["coordinates"][0];
    EXPECT_EQ(actor["class"], "Pelomar.Coordinate");
    EXPECT_EQ(actor["label"], "Actor");
    EXPECT_EQ(actor["identifier"], 1);
    EXPECT_EQ(actor["xSystem"], 5);
    // Enumerations are stored as integers: radians is 1 here, and further down exit is 1,
    // State::zone is 1 and isLessThan is 2.
    EXPECT_EQ(actor["xRotFormat"], 1);
    EXPECT_EQ(actor["xMultiplier"], 2.5);
    // 48 keys in all; a field added to or dropped from the coordinate record changes this count.
    EXPECT_EQ(actor["keys"], 8 + 3 * 13 + 1);
    EXPECT_EQ(actor["zone"]["class"], "Pelomar.Zone");
    EXPECT_EQ(actor["zone"]["label"], "");
    // The lowest finite double, stored for a root zone whose minX was not set here; it has to pass
    // through the property list and JSON without losing a digit.
    EXPECT_EQ(actor["zone"]["minX"], -1.7976931348623157e308);

    const nlohmann::json& a1 = actor["zone"]["zones"][0]["zones"][0];
    EXPECT_EQ(a1["label"], "A1");
    EXPECT_EQ(a1["identifier"], staged.a1->identifier().toString());
    EXPECT_EQ(a1["maxX"], 2.0);
    EXPECT_EQ(a1["valid"], true);
    ASSERT_EQ(a1["actions"].size(), 2u);
    EXPECT_EQ(a1["actions"][0]["class"], "Pelomar.ZoneAction");
    EXPECT_EQ(a1["actions"][0]["command"], "/cue/fire=5");
    EXPECT_EQ(a1["actions"][0]["sendCount"], 3);
    EXPECT_EQ(a1["actions"][1]["direction"], 1);
    EXPECT_EQ(a1["actions"][1]["deskControl"], true);
    EXPECT_EQ(a1["actions"][1]["controlUniverse"], 7);
    // JSON arrays compare element by element, so the names must match in this order too.
    EXPECT_EQ(a1["actions"][1]["keys"], (nlohmann::json{"command", "controlAddress", "controlRange", "controlUniverse",
                                                        "deskControl", "direction", "identifier", "sendCount"}));

    const nlohmann::json& inside = file["logicActions"][0];
    const nlohmann::json& below = file["logicActions"][1];
    EXPECT_EQ(inside["class"], "Pelomar.LogicAction");
    EXPECT_EQ(inside["leftCoordinate"], actor["uid"]) << "stored once, referred to";
    EXPECT_EQ(inside["rightZone"], a1["uid"]);
    EXPECT_EQ(inside["rightCoordinate"], nullptr);
    EXPECT_EQ(inside["coordinateAxis"], nullptr);
    EXPECT_EQ(inside["permit"], false);
    EXPECT_EQ(inside["state"], 1);
    EXPECT_EQ(below["rightCoordinate"], file["coordinates"][1]["uid"]);
    EXPECT_EQ(below["equality"], 2);
    EXPECT_EQ(file["conversionLogicActions"][0], inside["uid"]);
}

// A coordinate record the encoder never writes: no label.
class DamagedCoordinate final : public ShowCoordinate {
public:
    // Claims the class name of a real coordinate, so the reader treats the record as one and finds
    // the label missing.
    std::vector<std::string> archiveClassChain() const override { return {"Pelomar.Coordinate", "NSObject"}; }
    void encode(archive::KeyedArchiver& coder) const override { coder.encodeInteger("identifier", 9); }
};

TEST(SpatialShow, AnUnreadableCoordinateIsLeftOutAndTheRestOfTheShowReads) {
    StagedShow staged;
    Settings::CoordinateList list = staged.show.coordinates();
    // Placed between the two good records, so reading has to go on after the failure and close the
    // gap: Truss, archived at index 2, comes back at index 1.
    list.insert(list.begin() + 1, std::make_shared<DamagedCoordinate>());
    staged.show.setCoordinates(list);
    auto read = unarchiveShow(archiveShow(staged.show));
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    const auto coordinates = showCoordinates(*read.value());
    ASSERT_EQ(coordinates.size(), 2u);
    EXPECT_EQ(coordinates[0]->label(), "Actor");
    EXPECT_EQ(coordinates[1]->label(), "Truss");
    EXPECT_EQ(showLogicActions(*read.value()).size(), 2u);
}

// One value of another kind costs only that field, with one line; the rest of the show,
// the record itself included, reads as it was.
TEST(SpatialShow, AWrongKindValueReadsAsItsDefaultAndTheRestOfTheShowReads) {
    struct Case {
        std::string_view className;
        std::string_view key;
    };
    const Case kCases[] = {
        {"Pelomar.Coordinate", "identifier"},   {"Pelomar.Coordinate", "xOffset"},
        {"Pelomar.Coordinate", "usesRotation"}, {"Pelomar.Coordinate", "xRotFormat"},
        {"Pelomar.Coordinate", "xSystem"},      {"Pelomar.Coordinate", "order"},
        {"Pelomar.Zone", "minX"},               {"Pelomar.Zone", "valid"},
        {"Pelomar.Zone", "colorIndex"},         {"Pelomar.ZoneAction", "identifier"},
        {"Pelomar.ZoneAction", "sendCount"},    {"Pelomar.ZoneAction", "deskControl"},
        {"Pelomar.ZoneAction", "direction"},    {"Pelomar.LogicAction", "identifier"},
        {"Pelomar.LogicAction", "order"},       {"Pelomar.LogicAction", "permit"},
    };
    StagedShow staged;
    // Archived once and left unchanged; each case damages its own copy, so the damage does not add
    // up.
    const std::vector<std::uint8_t> bytes = archiveShow(staged.show);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.className) + " " + std::string(c.key));
        // Made before the read and anew for each case, so the messages counted below belong to
        // this case alone.
        test::LogFolderFixture log;
        auto read = unarchiveShow(test::withTextUnder(bytes, c.className, c.key));
        ASSERT_TRUE(read.ok()) << read.error().errorDescription();
        const Settings& show = *read.value();
        const auto coordinates = showCoordinates(show);
        ASSERT_EQ(coordinates.size(), 2u);
        EXPECT_EQ(coordinates[0]->label(), "Actor");
        EXPECT_EQ(coordinates[1]->label(), "Truss");
        const auto zones = coordinates[0]->rootZone()->allZones();
        ASSERT_EQ(zones.size(), 2u);
        EXPECT_EQ(zones[1]->label(), "A1");
        ASSERT_EQ(zones[1]->actions().size(), 2u);
        EXPECT_EQ(zones[1]->actions()[1]->command(), "/cue/label=go");
        const auto rules = showLogicActions(show);
        ASSERT_EQ(rules.size(), 2u);
        EXPECT_EQ(rules[1]->label(), "Below");
        // The rule reaches its zone by object reference, so the link holds even when an identifier
        // is the damaged value.
        EXPECT_EQ(rules[0]->rightZone(), zones[1]);
        ASSERT_EQ(show.conversions().size(), 1u);

        std::size_t lines = 0;
        for (const std::string& message : log.messages()) {
            // Adds 1 for a matching message and 0 otherwise. The quotes around the key keep it
            // from matching as part of a longer name.
            lines += message.starts_with("[File] [Error] ") && message.find(std::string("\"") + std::string(c.key) + "\"") != std::string::npos;
        }
        // At least one rather than exactly one, because several records of a class can carry the
        // key, as the two coordinates do.
        EXPECT_GE(lines, 1u);
    }
    // The defaults, for a few of them.
    auto read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.Coordinate", "xRotFormat"));
    // Actor was staged with radians, so degrees can only come from the default.
    EXPECT_EQ(showCoordinates(*read.value())[0]->xRotFormat(), RotationFormat::degrees);
    read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.Coordinate", "identifier"));
    // Truss was staged with 2. The default on reading is 0, not the 1 that Actor, whose identifier
    // was not set, is stored with.
    EXPECT_EQ(showCoordinates(*read.value())[1]->identifier(), 0);
    read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.ZoneAction", "sendCount"));
    // The enter action was staged with 3; the expected value comes from a fresh ZoneAction, so the
    // test follows a change of that default.
    EXPECT_EQ(showCoordinates(*read.value())[0]->rootZone()->allZones()[1]->actions()[0]->sendCount(), ZoneAction().sendCount());
}

}  // namespace
}  // namespace pelomar
