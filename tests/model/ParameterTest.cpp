/*
 * Checks a Parameter through its public methods: defaults, setters and the log lines they write,
 * copying, sort order, the OSC address and the archive. The output range has two forms: the
 * operator gives a start and an end in either order, while the object reports an ascending range
 * and an inversion flag. The archive holds the operator's order, and reading derives the flag from
 * it again. Tests that check log lines create the LogFolderFixture before the parameter, then pick
 * out the settings lines in the order they were written.
 */
#include "model/Parameter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "model/Channel.h"
#include "support/LogFolderFixture.h"
#include "ArchiveRecord.h"

namespace pelomar {
namespace {

using test::LogFolderFixture;
using test::record;

// Drops messages without the settings tag and keeps the order of the rest, so the tests can rely
// on line counts and indices.
std::vector<std::string> changeLines(const LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& message : log.messages()) {
        if (message.starts_with("[Settings] ")) lines.push_back(message);
    }
    return lines;
}

TEST(Parameter, StartsWithTheDefaultsOfTheFixtureEditor) {
    Parameter parameter;
    EXPECT_EQ(parameter.label(), "");
    EXPECT_FALSE(parameter.bit16());
    EXPECT_EQ(parameter.offset(), 0);
    // The template keeps its markers until oscAddress() fills in ^@, ?@ and &@; the %@ at the end
    // is still there afterwards.
    EXPECT_EQ(parameter.output(), "/eos/user/^@/chan/?@/param/&@/dmx=%@");
    // Having no output system is a state of its own, not an error: the log calls it "As Channel".
    EXPECT_EQ(parameter.outputSystemType(), std::nullopt);
    EXPECT_EQ(parameter.range(), (ClosedRange{0, 100}));
    EXPECT_EQ(parameter.outputRange(), (ClosedRange{0, 255}));
    EXPECT_FALSE(parameter.outputRangeInverted());
    EXPECT_FALSE(parameter.continous());
}

TEST(Parameter, CopyHasANewIdentifierAndEveryOtherField) {
    Parameter source;
    // The values differ from the defaults checked above, so a field left out of the copy would
    // show up as its default.
    source.setLabel("Pan");
    source.setOffset(4);
    source.setBit16(true);
    source.setOutputSystemType(OutputSystemType::udp);
    source.setRange({-270, 270});
    // Only the start is given. The visible ends become 300 and 255, so this one call changes both
    // the range and the inversion flag.
    source.setOutputRange(std::optional<double>(300), std::nullopt);
    source.setSourceOffset(12.5);
    source.setContinous(true);
    const std::shared_ptr<Parameter> copy = source.copy();
    EXPECT_NE(copy->identifier(), source.identifier());
    EXPECT_EQ(copy->label(), "Pan");
    EXPECT_EQ(copy->offset(), 4);
    EXPECT_TRUE(copy->bit16());
    EXPECT_EQ(copy->outputSystemType(), OutputSystemType::udp);
    EXPECT_EQ(copy->range(), (ClosedRange{-270, 270}));
    EXPECT_EQ(copy->outputRange(), source.outputRange());
    EXPECT_TRUE(copy->outputRangeInverted());
    EXPECT_EQ(copy->sourceOffset(), 12.5);
    EXPECT_TRUE(copy->continous());
}

TEST(Parameter, VisibleOutputEndsKeepTheirOrderThroughTheInversionFlag) {
    LogFolderFixture log;
    Parameter parameter;
    parameter.setOutputRange(std::optional<double>(300), std::nullopt);
    // The visible ends were 0 and 255. A start of 300 with the end left alone runs from 300 down
    // to 255, which is reported as 255 to 300, inverted.
    EXPECT_EQ(parameter.outputRange(), (ClosedRange{255, 300}));
    EXPECT_TRUE(parameter.outputRangeInverted());
    // The visible start is now 300; a new end below it stays inverted.
    parameter.setOutputRange(std::nullopt, std::optional<double>(100));
    // In an inverted range the visible end is the lower bound, so 100 takes the place of 255 and
    // 300 survives.
    EXPECT_EQ(parameter.outputRange(), (ClosedRange{100, 300}));
    EXPECT_TRUE(parameter.outputRangeInverted());
    // Equal ends given to the setter count as not inverted, unlike equal ends read from an
    // archive, which the last test expects to be inverted.
    parameter.setOutputRange(std::optional<double>(7), std::optional<double>(7));
    EXPECT_FALSE(parameter.outputRangeInverted());

    const std::string context = "\"\" (" + parameter.identifier().toString() + ")";
    const std::vector<std::string> lines = changeLines(log);
    // Three calls with two lines each: the flag is written even when it stays true, as in the
    // second call.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[Settings] [Parameter] " + context + " : OutputRange : \"255.0...300.0\"");
    EXPECT_EQ(lines[1], "[Settings] [Parameter] " + context + " : OutputRangeInverted : \"true\"");
    EXPECT_EQ(lines[2], "[Settings] [Parameter] " + context + " : OutputRange : \"100.0...300.0\"");
}

TEST(Parameter, SettersWriteTheirKeysAndValueTexts) {
    LogFolderFixture log;
    Parameter parameter;
    parameter.setLabel("Tilt");
    parameter.setBit16(true);
    // The output system is already empty here, yet the call still writes its line, which makes
    // five lines for five calls.
    parameter.setOutputSystemType(std::nullopt);
    parameter.setOutputSystemType(OutputSystemType::sAcn);
    parameter.setRange({-135, 135});
    // The lines after the first carry the new label, since it has been stored by then.
    const std::string context = "[Settings] [Parameter] \"Tilt\" (" + parameter.identifier().toString() + ") : ";
    const std::vector<std::string> lines = changeLines(log);
    ASSERT_EQ(lines.size(), 5u);
    // The label line names the object by its old label: it is written before the store.
    EXPECT_EQ(lines[0], "[Settings] [Parameter] \"\" (" + parameter.identifier().toString() + ") : Label : \"Tilt\"");
    EXPECT_EQ(lines[1], context + "16bit : \"true\"");
    EXPECT_EQ(lines[2], context + "OutputSystemType : \"As Channel\"");
    EXPECT_EQ(lines[3], context + "OutputSystemType : \"sAcn\"");
    EXPECT_EQ(lines[4], context + "Range : \"-135.0...135.0\"");
}

TEST(Parameter, SortsByOffsetThenByLabelIgnoringCase) {
    auto make = [](std::int64_t offset, std::string label) {
        auto parameter = std::make_shared<Parameter>();
        parameter->setOffset(offset);
        parameter->setLabel(std::move(label));
        return parameter;
    };
    // The literals are split after the accented letter because a hex escape runs on through every
    // hex digit: \x89 followed directly by c would be read as one escape. The list starts out of
    // order in both offset and label.
    std::vector<std::shared_ptr<Parameter>> list{make(2, "c"),      make(0, "pan"),  make(1, "b"),
                                                 make(0, "Dimmer"), make(0, "zoom"), make(0, "\xC3\x89" "clat")};
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a < *b; });
    std::vector<std::string> labels;
    for (const auto& parameter : list) labels.push_back(parameter->label());
    // An accented capital sorts with its letter, not after every ASCII label.
    EXPECT_EQ(labels, (std::vector<std::string>{"Dimmer", "\xC3\x89" "clat", "pan", "zoom", "b", "c"}));
    // Labels that differ only in case are equal, so neither may sort before the other. For the
    // accented letter the next two lines check both directions, which a valid ordering for
    // std::sort needs.
    EXPECT_FALSE(*make(0, "pan") < *make(0, "PAN"));
    EXPECT_FALSE(*make(0, "\xC3\x89" "CLAT") < *make(0, "\xC3\xA9" "clat"));
    EXPECT_FALSE(*make(0, "\xC3\xA9" "clat") < *make(0, "\xC3\x89" "CLAT"));
    // Accents still count: e before é.
    EXPECT_TRUE(*make(0, "eclat") < *make(0, "\xC3\xA9" "clat"));
}

TEST(Parameter, OSCAddressFillsTheMarkersForOneChannel) {
    Channel channel;
    // Four digits show that the number goes into the address without a thousands separator.
    channel.setNumber(1000);
    struct Case {
        const char* name;
        std::string output;
        std::string label;
        std::string expected;
    };
    // The label goes in lower-cased, letters outside ASCII included. Spaces, tabs and the no-break
    // space (\xC2\xA0) are trimmed from the ends of the template, but a line break at the end
    // stays.
    const Case cases[] = {
        {"default template", std::string(Parameter::kDefaultOutput), "Tilt", "/eos/user/99/chan/1000/param/tilt/dmx=%@"},
        {"blanks around", " \t/eos/user/^@/chan/?@ \xC2\xA0", "x", "/eos/user/99/chan/1000"},
        {"blanks inside stay", "/a b/?@", "x", "/a b/1000"},
        {"no markers", "/eos/ping", "x", "/eos/ping"},
        {"marker twice", "/?@/&@/?@/&@", "Zoom", "/1000/zoom/1000/zoom"},
        {"non-ASCII capitals", "/&@", "\xC3\x89" "CLAT Zoom \xCE\xA3", "/\xC3\xA9" "clat zoom \xCF\x83"},
        {"line break kept", "/x\n", "x", "/x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parameter parameter;
        parameter.setOutput(c.output);
        parameter.setLabel(c.label);
        EXPECT_EQ(parameter.oscAddress(channel, "99"), c.expected);
    }
}

TEST(Parameter, ArchivesTheVisibleOutputEndsAndReadsTheInversionBack) {
    Parameter parameter;
    parameter.setLabel("Pan");
    parameter.setOutputRange(std::optional<double>(255), std::optional<double>(0));
    parameter.setOutputSystemType(OutputSystemType::udp);
    auto read = test::roundTrip<Parameter>(parameter);
    ASSERT_TRUE(read.ok()) << read.error().errorDescription();
    EXPECT_EQ((*read)->identifier(), parameter.identifier());
    EXPECT_EQ((*read)->outputRange(), (ClosedRange{0, 255}));
    EXPECT_TRUE((*read)->outputRangeInverted());
    EXPECT_EQ((*read)->outputSystemType(), OutputSystemType::udp);

    // The stored keys carry the operator's order: lower 255, upper 0.
    double lower = -1;
    double upper = -1;
    // Registering another reader under the same class name shows the raw numbers, before Parameter
    // turns them into an ascending range and a flag. Both variables start at -1, a value this
    // record does not hold, so a reader that never ran cannot pass.
    archive::ClassRegistry probe;
    probe.registerClass("Pelomar.Parameter", [&](archive::KeyedUnarchiver& coder) {
        lower = coder.decodeDouble("sourceOutputRangeLower");
        upper = coder.decodeDouble("sourceOutputRangeUpper");
        // The read has to yield an object of the requested type; only the two captured numbers
        // matter.
        return std::make_shared<Parameter>();
    });
    ASSERT_TRUE(archive::KeyedUnarchiver::unarchive<Parameter>(archive::KeyedArchiver::archivedData(parameter), probe));
    EXPECT_EQ(lower, 255);
    EXPECT_EQ(upper, 0);
}

TEST(Parameter, DecodesOlderAndMalformedRecordsAsTheirFallbacks) {
    const Uuid identifier = Uuid::generate();
    // The shared minimum of a readable record. The bad cases below show that leaving out the label
    // or the output makes the read fail.
    auto base = [identifier](archive::KeyedArchiver& coder) {
        coder.encodeUUID("identifier", identifier);
        coder.encodeString("label", "Iris");
        coder.encodeString("output", "/x");
    };
    {
        SCOPED_TRACE("only the required keys");
        auto read = test::roundTrip<Parameter>(*record("Pelomar.Parameter", base));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ((*read)->outputSystemType(), std::nullopt);
        // Missing numbers read as 0, so the range is 0 to 0 and not the 0 to 100 of a new
        // parameter.
        EXPECT_EQ((*read)->range(), (ClosedRange{0, 0}));
        // Equal ends read back inverted.
        EXPECT_TRUE((*read)->outputRangeInverted());
    }
    {
        SCOPED_TRACE("an output system without a case");
        auto read = test::roundTrip<Parameter>(*record("Pelomar.Parameter", [&](archive::KeyedArchiver& coder) {
            base(coder);
            coder.encodeValue("outputSystem", archive::ArchiveValue(7));
        }));
        ASSERT_TRUE(read.ok());
        // A number that matches no output system gives the same result as a missing key and does
        // not fail the read.
        EXPECT_EQ((*read)->outputSystemType(), std::nullopt);
    }
    struct Bad {
        const char* name;
        test::ArchiveRecord::Body body;
    };
    // The reversed source range fails, while output ends in that order are valid: there they mean
    // an inverted range.
    const Bad bad[] = {
        {"no label", [&](archive::KeyedArchiver& coder) {
             coder.encodeUUID("identifier", identifier);
             coder.encodeString("output", "/x");
         }},
        {"no output", [&](archive::KeyedArchiver& coder) {
             coder.encodeUUID("identifier", identifier);
             coder.encodeString("label", "Iris");
         }},
        {"source range reversed", [&](archive::KeyedArchiver& coder) {
             base(coder);
             coder.encodeDouble("sourceRangeLower", 10);
             coder.encodeDouble("sourceRangeUpper", 5);
         }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(test::roundTrip<Parameter>(*record("Pelomar.Parameter", b.body)).ok());
    }
}

}  // namespace
}  // namespace pelomar
