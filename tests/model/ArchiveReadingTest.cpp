/*
 * Checks that a damaged show archive still opens and loses no more than it must. A staged show is
 * archived once, then each case puts a value of the wrong kind under one key, reads the bytes back
 * and compares a summary of the result with that of the undamaged reading. Expected losses are
 * written as edits to that summary, so anything a case does not mention must survive. A second
 * test looks at the values that damaged fields fall back to.
 */
#include "model/ArchiveReading.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "InputShowClassesAdded.h"
#include "model/CalibrationPoint.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/Fixture.h"
#include "model/MapPoint.h"
#include "model/OutputSystem.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "model/TargetChannels.h"
#include "support/LogFolderFixture.h"
#include "support/WrongKindArchive.h"

namespace pelomar {
namespace {

// What of the show survived reading: the records each kind of damage may cost.
struct Summary {
    std::size_t fixtures = 0;
    std::size_t parameters = 0;
    std::size_t channels = 0;
    // This flag and the conversion fields below describe the first channel and the first
    // conversion, which is enough because the staged show has one of each.
    bool channelHasFixture = false;
    std::size_t captureSets = 0;
    std::size_t targets = 0;
    std::size_t conversions = 0;
    bool conversionHasChannel = false;
    bool conversionHasParameter = false;
    std::size_t mapPoints = 0;
    std::size_t calibrationPoints = 0;
    bool aiming = false;
    std::size_t groups = 0;
    std::size_t outputSystems = 0;
    std::string hostname;
    // Being defaulted, the comparison takes in a new field by itself, whereas PrintTo must be
    // extended by hand or a mismatch in that field will not show in the failure text.
    friend bool operator==(const Summary&, const Summary&) = default;
    // GoogleTest finds this by argument-dependent lookup and uses it to print both summaries when
    // a comparison fails.
    friend void PrintTo(const Summary& s, std::ostream* out) {
        *out << "fixtures " << s.fixtures << ", parameters " << s.parameters << ", channels " << s.channels
             << (s.channelHasFixture ? " with" : " without") << " fixture, capture sets " << s.captureSets
             << ", targets " << s.targets << ", conversions " << s.conversions << (s.conversionHasChannel ? " +c" : "")
             << (s.conversionHasParameter ? " +p" : "") << ", map points " << s.mapPoints << ", calibration "
             << s.calibrationPoints << (s.aiming ? ", aiming" : "") << ", groups " << s.groups << ", outputs "
             << s.outputSystems << ", host " << s.hostname;
    }
};

// Reduces a show to counts and flags. Links are tested for presence only, so a link to the wrong
// record would go unnoticed here.
Summary summaryOf(const Settings& show) {
    Summary s;
    const std::shared_ptr<Console> console = show.console();
    s.fixtures = console->fixtures().size();
    for (const auto& fixture : console->fixtures()) s.parameters += fixture->parameters().size();
    s.channels = console->channels().size();
    // The emptiness test must come first, since a case that costs the channel leaves no element 0
    // to look at.
    s.channelHasFixture = !console->channels().empty() && console->channels()[0]->fixture() != nullptr;
    s.captureSets = console->captureSets().size();
    for (const auto& set : console->captureSets()) s.targets += set->targets().size();
    s.conversions = show.conversions().size();
    // Without a conversion the fields keep their zero and false defaults, which is what the
    // lost-conversion case expects.
    if (!show.conversions().empty()) {
        const Conversion& c = *show.conversions()[0];
        s.conversionHasChannel = c.channel() != nullptr;
        s.conversionHasParameter = c.parameter() != nullptr;
        s.mapPoints = c.mapPoints()->size();
        s.calibrationPoints = c.calibrationPoints()->size();
        s.aiming = c.conversion3D() != nullptr;
    }
    s.groups = show.conversionGroups().size();
    s.outputSystems = show.outputSystems().size();
    s.hostname = console->hostname();
    return s;
}

// A console with one fixture of one parameter, its channel and a capture set; one conversion
// on them with points and aiming, inside one group.
struct StagedShow {
    Settings show;

    // The order follows the links: parameter, fixture, channel, then the conversion that points at
    // them. The same shared objects are used throughout, so the channel's fixture is the one the
    // console lists and the conversion's parameter is the one inside that fixture.
    StagedShow() {
        auto parameter = std::make_shared<Parameter>();
        parameter->setLabel("Pan");
        parameter->setOffset(1);
        auto fixture = std::make_shared<Fixture>();
        fixture->setLabel("Spot");
        fixture->setFootprint(16);
        fixture->setParameters({parameter});
        auto channel = std::make_shared<Channel>();
        channel->setNumber(101);
        channel->setLabel("SR");
        channel->setFixture(fixture);
        auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
        set->setChannels({"101"}, "1");
        const std::shared_ptr<Console> console = show.console();
        console->setHostname("desk.local");
        console->setFixtures({fixture});
        console->setChannels({channel});
        console->setCaptureSets({set});

        auto conversion = std::make_shared<Conversion>(false);
        conversion->setLabel("Truss pan");
        conversion->setChannel(channel);
        conversion->setParameter(parameter);
        // Two points, so that a reading which drops just one of them changes the count.
        conversion->setMapPoints({std::make_shared<MapPoint>(1, 2, 3, 4), std::make_shared<MapPoint>(5, 6, 7, 8)});
        auto calibration = std::make_shared<CalibrationPoint>();
        calibration->inputX = 1;
        calibration->output = 2;
        conversion->setCalibrationPoints({calibration});
        conversion->setConversion3D(std::make_shared<Conversion3D>(conversion->identifier()));
        show.setConversions({conversion});
        auto group = std::make_shared<ConversionGroup>();
        group->setLabel("Truss");
        // Groups hold identifiers, not pointers. The conversion must exist before its identifier
        // can be listed here, and the root group names this group in the same way.
        group->setChildren({conversion->identifier()});
        show.rootGroup()->setChildren({group->identifier});
        show.setConversionGroups({group});
    }
};

// One value of another kind under one key costs that field its value (or, where the record
// cannot stand without it, that record), with one line naming the key; the rest of the show reads.
TEST(ArchiveReading, AWrongKindValueCostsOnlyItsFieldOrItsRecord) {
    using Lost = std::function<void(Summary&)>;
    // Means that the summary stays the same, not that the field keeps its value. The damaged field
    // itself may well have fallen back to a default.
    const Lost nothing = [](Summary&) {};
    // Losing the conversion takes its points, aiming and links along, but the group that lists its
    // identifier is still expected to be there.
    const Lost conversion = [](Summary& s) {
        s.conversions = 0;
        s.conversionHasChannel = s.conversionHasParameter = s.aiming = false;
        s.mapPoints = s.calibrationPoints = 0;
    };
    // The conversion points at the same parameter record, so its link goes when that record cannot
    // be read.
    const Lost parameter = [](Summary& s) { s.parameters = 0, s.conversionHasParameter = false; };
    // The conversion keeps its parameter even though the fixture around it is lost, because it
    // refers to the parameter directly. That is why conversionHasParameter is left alone here.
    const Lost fixture = [](Summary& s) { s.fixtures = s.parameters = 0, s.channelHasFixture = false; };
    const Lost channel = [](Summary& s) { s.channels = 0, s.channelHasFixture = s.conversionHasChannel = false; };
    // A lost console is replaced by a default one, hence the hostname of a new Console. The
    // conversion's links to its channel and parameter are expected to survive, since they do not
    // run through the console.
    const Lost console = [](Summary& s) {
        s.fixtures = s.parameters = s.channels = s.captureSets = s.targets = 0;
        s.channelHasFixture = false;
        s.hostname = Console().hostname();
    };
    // Text keys get a number, every other key a text.
    struct Case {
        std::string_view className;
        std::string_view key;
        Lost lost;
        // Set for keys whose proper value is text. A text put there would be of the right kind and
        // do no damage.
        bool textKey = false;
    };
    // Whether a key costs a field or a record depends on the class. A bad label takes a Conversion
    // or Parameter with it, while a bad number leaves the Channel standing. A bad hostname reads
    // as empty, unlike a lost console, which brings back the default name. A bad list costs its
    // contents, or the whole record in the case of a group's children. When a class gains a
    // required key, add it here with the loss it causes.
    const Case kCases[] = {
        {"Pelomar.Settings", "autoStart", nothing},
        {"Pelomar.Settings", "console", console},
        {"Pelomar.Settings", "conversionGroups", [](Summary& s) { s.groups = 0; }},
        {"Pelomar.Settings", "logicActions", nothing},
        {"Pelomar.Conversion", "identifier", conversion},
        {"Pelomar.Conversion", "label", conversion, true},
        {"Pelomar.Conversion", "enabled", nothing},
        {"Pelomar.Conversion", "universe", nothing},
        {"Pelomar.Conversion", "inhibitLevel", nothing},
        {"Pelomar.Conversion", "controlRange", nothing},
        {"Pelomar.Conversion3D", "identifier", nothing},
        {"Pelomar.Conversion3D", "sourcePoseX", nothing},
        {"Pelomar.Conversion3D", "sourcePanRangeLower", nothing},
        {"Pelomar.Conversion3D", "sourcePanContinous", nothing},
        {"Pelomar.Conversion3D", "moveOptions", nothing},
        {"Pelomar.MapPoint", "identifier", nothing},
        {"Pelomar.MapPoint", "inputX", nothing},
        {"Pelomar.MapPoint", "output", nothing},
        {"Pelomar.CalibrationPoint", "inputX", nothing},
        {"Pelomar.CalibrationPoint", "output", nothing},
        {"Pelomar.ConversionGroup", "expanded", nothing},
        {"Pelomar.ConversionGroup", "children", [](Summary& s) { s.groups = 0; }},
        {"Pelomar.Console", "identifier", console},
        {"Pelomar.Console", "hostname", [](Summary& s) { s.hostname.clear(); }, true},
        {"Pelomar.Console", "sneakTime", nothing},
        {"Pelomar.Console", "autoCapture", nothing},
        {"Pelomar.Console", "fixtures", [](Summary& s) { s.fixtures = s.parameters = 0; }},
        {"Pelomar.Console", "captureSets", [](Summary& s) { s.captureSets = s.targets = 0; }},
        {"Pelomar.Fixture", "identifier", fixture},
        {"Pelomar.Fixture", "footprint", nothing},
        {"Pelomar.Fixture", "hangToFocusX", nothing},
        {"Pelomar.Fixture", "parameters", [](Summary& s) { s.parameters = 0; }},
        {"Pelomar.Parameter", "label", parameter, true},
        {"Pelomar.Parameter", "bit16", nothing},
        {"Pelomar.Parameter", "offset", nothing},
        {"Pelomar.Parameter", "sourceRangeLower", nothing},
        {"Pelomar.Channel", "identifier", channel},
        {"Pelomar.Channel", "number", nothing},
        {"Pelomar.Channel", "poseX", nothing},
        {"Pelomar.Channel", "rotationScheme", nothing},
        {"Pelomar.CaptureSet", "identifier", [](Summary& s) { s.captureSets = s.targets = 0; }},
        {"Pelomar.CaptureSet", "dimensions", nothing},
        {"Pelomar.TargetChannels", "channels", [](Summary& s) { s.targets = 0; }},
        {"Pelomar.OutputSystem", "port", nothing},
        {"Pelomar.OutputSystem", "enabled", nothing},
        {"Pelomar.OutputSystem_SACN", "priority", nothing},
        {"Pelomar.OutputSystem_SACN", "interfaceIdentifiers", nothing},
    };
    StagedShow staged;
    const std::vector<std::uint8_t> bytes = archiveShow(staged.show);
    // The baseline is taken from an undamaged reading and not from the staged show, so a
    // difference in a case comes from the damage and not from archiving as such.
    const Summary whole = summaryOf(*unarchiveShow(bytes).value());
    // Guards against empty passes: if the baseline lacked these records, a case that expects them
    // to vanish would succeed without testing anything.
    ASSERT_EQ(whole.mapPoints, 2u);
    ASSERT_TRUE(whole.channelHasFixture && whole.conversionHasParameter && whole.aiming);
    ASSERT_EQ(whole.groups, 1u);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.className) + " " + std::string(c.key));
        // A new log for each case, so that the lines counted below belong to this reading.
        test::LogFolderFixture log;
        // Each case starts again from the same unchanged bytes, so damage does not build up from
        // one case to the next.
        auto read = unarchiveShow(c.textKey ? test::withValueUnder(bytes, c.className, c.key, archive::PropertyList(7))
                                            : test::withTextUnder(bytes, c.className, c.key));
        ASSERT_TRUE(read.ok()) << read.error().errorDescription();
        // Starts from the full baseline and applies the loss. For the parameter case, parameters
        // goes from 1 to 0 and conversionHasParameter to false, while fixtures stays at 1.
        Summary expected = whole;
        c.lost(expected);
        EXPECT_EQ(summaryOf(*read.value()), expected);

        std::size_t lines = 0;
        // Each matching message adds 1, the bool being converted to a number. The key is looked up
        // with its quotes, so that a short key such as "number" is not found inside a longer word.
        for (const std::string& message : log.messages())
            lines += message.starts_with("[File] [Error] ") &&
                     message.find("\"" + std::string(c.key) + "\"") != std::string::npos;
        // A lower bound, so further lines that name the same key do not fail the case.
        EXPECT_GE(lines, 1u);
    }
}

// Covers what the summary cannot show: the value a damaged field ends up with, and that its
// neighbours in the same record keep theirs.
TEST(ArchiveReading, WrongKindFieldsReadAsTheirDefaults) {
    StagedShow staged;
    const std::vector<std::uint8_t> bytes = archiveShow(staged.show);
    auto read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.Console", "sneakTime"));
    EXPECT_EQ(read.value()->console()->sneakTime(), Console::kDefaultSneakTime);
    read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.Conversion", "controlRange"));
    EXPECT_EQ(read.value()->conversions()[0]->controlRange(), 24);
    read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.Channel", "number"));
    // The staged number was 101, so 0 is the fallback. The label check shows that the rest of the
    // channel was still read.
    EXPECT_EQ(read.value()->console()->channels()[0]->number(), 0);
    EXPECT_EQ(read.value()->console()->channels()[0]->label(), "SR");
    read = unarchiveShow(test::withTextUnder(bytes, "Pelomar.CalibrationPoint", "inputX"));
    // An unreadable coordinate becomes absent, not 0, so it cannot be mistaken for a point
    // calibrated at 0. The output of 2 beside it is kept.
    EXPECT_EQ((*read.value()->conversions()[0]->calibrationPoints())[0]->inputX, std::nullopt);
    EXPECT_EQ((*read.value()->conversions()[0]->calibrationPoints())[0]->output, 2);
}

}  // namespace
}  // namespace pelomar
