/*
 * Checks how PatchEditor turns the text typed into a patch field into a stored change or a
 * refusal. Each test calls an edit method on objects built with the PatchFixture helpers, then
 * compares the PatchOutcome (text to show, alert, save flag, callbacks) with what the patch now
 * holds. The editor hands its callbacks back instead of running them, so told() plays them on a
 * recording window to show what the window would hear. The tables run their rows in one test body,
 * so a row must not see what an earlier one stored.
 */
#include "shell/console/PatchEditor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "shell/console/ConsoleTabFakes.h"

namespace pelomar {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

class PatchEditorTest : public test::PatchFixture {
protected:
    // The callbacks run in their order on a window made for this call, so the result holds the
    // calls of this outcome alone. An empty result means the window would hear nothing.
    std::vector<std::string> told(const PatchOutcome& outcome) {
        test::RecordingPatch window;
        for (const auto& callback : outcome.callbacks) callback(window);
        return window.calls;
    }
    // No alert gives the empty text, which lets a table row state its expected alert as one title.
    std::string alertTitle(const PatchOutcome& outcome) { return outcome.alert ? outcome.alert->title : ""; }

    // The collator comes from the base class, whose members are built before this one and
    // destroyed after it.
    PatchEditor editor{collator};
};

TEST_F(PatchEditorTest, AnAddressIsTakenWhenItsSpanEndsInItsUniverseAndOverlapsNoOtherChannel) {
    auto spot = fixture("Spot", 8, {parameter("Intens", 0)});
    auto other = channel(2, spot, 1, 20);
    // With a footprint of 8 the span runs from the address to address + 7: 505 needs 505..512 and
    // fits, 506 would need slot 513. A number without a slash counts slots through all universes:
    // (1025 - 1) / 512 = 2 full universes with rest 0, so universe 3, address 1. The channel
    // starts at 0/0, which is what a refused row shows again.
    struct Case {
        const char* text;
        bool taken;
        const char* shown;
    } cases[] = {
        {"1/505", true, "1/505"},  // last slot 512
        {"1/506", false, "0/0"},
        {"1/13", false, "0/0"},    // 13..20 meets 20..27
        {"1/12", true, "1/12"},    // 12..19 ends before it
        {"2/20", true, "2/20"},    // another universe never overlaps
        {"1025", true, "3/1"},     // an absolute slot
        {"256/1", false, "0/0"},   // no such universe: the text does not read
        {"1/x", false, "0/0"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        auto edited = channel(1, spot);
        const PatchOutcome outcome = editor.channelAddress(console(), edited, row.text);
        EXPECT_EQ(outcome.text, row.shown);
        // The returned text and the stored address are checked apart, since a refusal has to put
        // both back.
        EXPECT_EQ(std::to_string(edited->universe()) + "/" + std::to_string(edited->address()), row.shown);
        // There are two kinds of refusal. An address that reads but does not fit raises the alert,
        // while a text that does not read is dropped silently and the old address is shown.
        const bool parsed = std::string(row.text) != "256/1" && std::string(row.text) != "1/x";
        EXPECT_EQ(alertTitle(outcome), row.taken || !parsed ? "" : kInvalidAddressTitle);
        EXPECT_EQ(told(outcome), row.taken ? std::vector<std::string>{"channelAddresses"} : std::vector<std::string>{});
        // Saving is asked for after a refusal too. The one address edit here that does not ask for
        // it is entering the stored address again.
        EXPECT_TRUE(outcome.save);
        // Takes this row's channel out again, so that its span cannot collide with the address
        // tried in the next row.
        console().setChannels({other});
    }
    (void)other;
}

TEST_F(PatchEditorTest, ARefusedAddressLogsTheNewAndThenTheOldUniverseAndAddress) {
    auto spot = fixture("Spot", 8);
    auto edited = channel(1, spot, 1, 1);
    markLog();
    const PatchOutcome outcome = editor.channelAddress(console(), edited, "1/506");
    EXPECT_EQ(alertTitle(outcome), kInvalidAddressTitle);
    // A refusal logs four lines, not none: the address tried, 1/506, and then the one put back,
    // 1/1. The last lines therefore agree with what is stored.
    EXPECT_THAT(changeLines(), ElementsAre(EndsWith(": Universe : \"1\""), EndsWith(": Address : \"506\""),
                                           EndsWith(": Universe : \"1\""), EndsWith(": Address : \"1\"")));
}

TEST_F(PatchEditorTest, TheStoredAddressAgainAndAChannelWithoutFixtureNeedNoTest) {
    auto edited = channel(1, fixture("Spot", 8), 1, 5);
    markLog();
    // Entering the stored address again ends early: nothing is logged and nothing needs saving.
    const PatchOutcome same = editor.channelAddress(console(), edited, "1/5");
    EXPECT_FALSE(same.save);
    EXPECT_TRUE(changeLines().empty());

    auto bare = channel(2, nullptr);
    // A channel without a fixture has no footprint to test, so the last slot of the universe is
    // accepted.
    const PatchOutcome any = editor.channelAddress(console(), bare, "1/512");
    EXPECT_EQ(any.text, "1/512");
    EXPECT_TRUE(told(any).empty()) << "no fixture: the window is not told";
}

TEST_F(PatchEditorTest, AChannelNumberMustBeFreeAndAWholeNumber) {
    auto a = channel(5), b = channel(2);
    // "2" belongs to the other channel and "5" is the channel's own number, so neither changes
    // anything. Zero and negative numbers are accepted: being whole and free is all that counts.
    struct Case {
        const char* text;
        std::int64_t stored;
    } cases[] = {{"2", 5}, {"5", 5}, {"x", 5}, {"1.5", 5}, {"-3", -3}, {"0", 0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        // An accepted number stays on the channel. Without this reset the row "0" would start from
        // -3, left by the row before it.
        a->setNumber(5);
        console().setChannels({a, b});
        const PatchOutcome outcome = editor.channelNumber(console(), *a, row.text);
        EXPECT_EQ(a->number(), row.stored);
        EXPECT_EQ(outcome.text, std::to_string(row.stored));
        EXPECT_FALSE(outcome.alert);
        // A number that stays at 5 gives no callback, whether it was refused or entered again; a
        // changed one gives exactly one.
        EXPECT_EQ(told(outcome).size(), row.stored == 5 ? 0u : 1u);
    }
    EXPECT_EQ(console().channels().front(), a) << "sorted by number after the change";
}

TEST_F(PatchEditorTest, AFootprintHoldsItsParametersAndKeepsItsChannelsInTheUniverse) {
    // Offsets count from 0, so an 8-bit parameter at 5 fills the sixth slot and needs a footprint
    // of 6, and a 16-bit one also fills the next slot and needs 7. Virtual parameters need no
    // slot. On the channel side, 509 with 5 would fill 509..513, while 4 ends at slot 512.
    // Channels at 1 and 11 leave room for 1..10, so 11 is one slot too many.
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Parameter>> parameters;
        std::vector<std::pair<std::int64_t, std::int64_t>> channels;  // universe 1 addresses of its channels
        const char* text;
        std::int64_t stored;  // from 8
        const char* alert;
    } cases[] = {
        {"8-bit at 5, 5 too small", {parameter("a", 5)}, {}, "5", 8, kFootprintTooSmallTitle},
        {"8-bit at 5, 6 taken", {parameter("a", 5)}, {}, "6", 6, ""},
        {"16-bit at 5, 6 too small", {parameter("a", 5, true)}, {}, "6", 8, kFootprintTooSmallTitle},
        {"16-bit at 5, 7 taken", {parameter("a", 5, true)}, {}, "7", 7, ""},
        {"virtual only, 0 taken", {parameter("v", Parameter::kVirtualOffset)}, {}, "0", 0, ""},
        {"at 509, 5 passes the end", {}, {{1, 509}}, "5", 8, kFootprintTooLargeTitle},
        {"at 509, 4 ends at 513", {}, {{1, 509}}, "4", 4, ""},
        {"two at 1 and 11, 11 overlaps", {}, {{1, 1}, {1, 11}}, "11", 8, kFootprintTooLargeTitle},
        {"two at 1 and 11, 10 meets", {}, {{1, 1}, {1, 11}}, "10", 10, ""},
        {"larger than a universe", {}, {}, "513", 8, kFootprintTooLargeTitle},
        {"negative", {}, {}, "-1", 8, ""},
        {"no whole number", {}, {}, "8.5", 8, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both lists are emptied because channels of earlier rows would otherwise still take part
        // in the overlap test.
        console().setFixtures({});
        console().setChannels({});
        // The helper applies no limits: a footprint of 8 at address 509 already runs to 516 before
        // the edit, and shrinking it to 4 is accepted.
        auto edited = fixture("F", 8, row.parameters);
        std::int64_t number = 1;
        for (auto [universe, address] : row.channels) channel(number++, edited, universe, address);
        const PatchOutcome outcome = editor.fixtureFootprint(console(), edited, row.text);
        EXPECT_EQ(edited->footprint(), row.stored);
        // A negative or fractional text leaves the footprint at 8 without an alert; the two titles
        // are for whole numbers that do not fit.
        EXPECT_EQ(alertTitle(outcome), row.alert);
        EXPECT_EQ(outcome.text, std::to_string(row.stored));
    }
}

TEST_F(PatchEditorTest, AnOffsetMustBeAFreeSlotOfTheFootprint) {
    // The text counts slots from 1 and the stored offset from 0, so "2" is stored as 1 and "1"
    // meets the other parameter at offset 0. A 16-bit parameter in slot 8 would need slot 9 of a
    // footprint of 8. An empty text makes an OSC parameter virtual; for sACN, or with no type of
    // its own, it changes nothing, raises no alert and asks for no save. The overflow row exceeds
    // 64 bits and is refused like any other bad slot.
    struct Case {
        const char* name;
        bool bit16;
        std::optional<OutputSystemType> type;
        const char* text;
        std::int64_t stored;  // from offset 7
        bool alert;
        bool save;
    } cases[] = {
        {"slot 2", false, std::nullopt, "2", 1, false, true},
        {"the other's slot", false, std::nullopt, "1", 7, true, true},
        {"the other's fine slot", false, std::nullopt, "2", 7, true, true},  // with the other 16-bit below
        {"zero", false, std::nullopt, "0", 7, true, true},
        {"negative", false, std::nullopt, "-2", 7, true, true},
        {"a letter", false, std::nullopt, "a", 7, true, true},
        {"past the footprint", false, std::nullopt, "9", 7, true, true},
        {"16-bit at the last slot", true, std::nullopt, "8", 7, true, true},
        {"empty for OSC", false, OutputSystemType::osc, "", Parameter::kVirtualOffset, false, true},
        {"empty for sACN", false, OutputSystemType::sAcn, "", 7, false, false},
        {"empty as channel", false, std::nullopt, "", 7, false, false},
        {"an overflow", false, std::nullopt, "99999999999999999999", 7, true, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        console().setFixtures({});
        // Made 16-bit in one row, the other parameter fills offsets 0 and 1, so slot "2", free in
        // the first row, is now taken.
        auto other = parameter("other", 0, std::string(row.name) == "the other's fine slot");
        auto edited = parameter("edited", 7, row.bit16, row.type);
        auto spot = fixture("Spot", 8, {other, edited});
        auto on = channel(1, spot, 1, 1);
        const PatchOutcome outcome = editor.parameterOffset(console(), spot, edited, row.text);
        EXPECT_EQ(edited->offset(), row.stored);
        EXPECT_EQ(outcome.alert.has_value(), row.alert);
        EXPECT_EQ(outcome.save, row.save);
        // A new offset moves output slots, so the window hears of channel addresses. The outcome
        // also names the edited parameter as the one to select.
        if (row.stored != 7) {
            EXPECT_EQ(told(outcome), std::vector<std::string>{"channelAddresses"});
            EXPECT_EQ(outcome.selectParameter, edited);
        }
        console().setChannels({});
        (void)on;
    }
}

TEST_F(PatchEditorTest, TheSixteenBitBoxNeedsTheNextSlot) {
    auto next = parameter("next", 3);
    auto edited = parameter("edited", 2);
    auto last = parameter("last", 7);
    auto spot = fixture("Spot", 8, {edited, next, last});
    markLog();
    // The fine byte would go to offset 3, where the next parameter sits. The log holds both the
    // attempt and the value put back.
    PatchOutcome outcome = editor.bit16(*spot, edited, true);
    EXPECT_FALSE(edited->bit16());
    EXPECT_EQ(alertTitle(outcome), kInvalidSlotTitle);
    EXPECT_THAT(changeLines(), ElementsAre(EndsWith(": 16bit : \"true\""), EndsWith(": 16bit : \"false\"")));
    outcome = editor.bit16(*spot, last, true);
    EXPECT_FALSE(last->bit16()) << "the last slot has no next one";
    // Moving the neighbour away frees offset 3, so the same edit that was refused above now
    // succeeds.
    next->setOffset(5);
    outcome = editor.bit16(*spot, edited, true);
    EXPECT_TRUE(edited->bit16());
    EXPECT_EQ(told(outcome), std::vector<std::string>{"parameterBit16"});
    // Switching back to 8 bits gives a slot up, so there is nothing to refuse.
    outcome = editor.bit16(*spot, edited, false);
    EXPECT_FALSE(outcome.alert);
}

TEST_F(PatchEditorTest, RangesAndOutputsTakeOnlyFiniteNumbers) {
    // A doubled sign is relative to the stored bound: "++5" gives 0 + 5 and "--50" gives 100 - 50,
    // while "-1" is a plain negative number. Source offsets wrap into the half-open turn above
    // -180 up to 180: 190 - 360 = -170, and -180 becomes 180. sACN outputs are rounded and held
    // within 0...65535, OSC keeps fractions. A lower output above the upper one swaps the two and
    // sets the inverted flag.
    struct Case {
        const char* name;
        PatchOutcome (PatchEditor::*edit)(const std::shared_ptr<Parameter>&, std::string_view);
        std::optional<OutputSystemType> type;
        const char* text;
        double lower, upper, sourceOffset, outputLower, outputUpper, outputZero;
        bool inverted = false;
    } cases[] = {
        // Stored at first: range 0...100, source offset 0, output 0...255, output zero 0.
        {"lower", &PatchEditor::rangeLower, std::nullopt, "10", 10, 100, 0, 0, 255, 0},
        {"lower above upper", &PatchEditor::rangeLower, std::nullopt, "150", 0, 100, 0, 0, 255, 0},
        {"lower relative", &PatchEditor::rangeLower, std::nullopt, "++5", 5, 100, 0, 0, 255, 0},
        {"lower nan", &PatchEditor::rangeLower, std::nullopt, "nan", 0, 100, 0, 0, 255, 0},
        {"upper inf", &PatchEditor::rangeUpper, std::nullopt, "inf", 0, 100, 0, 0, 255, 0},
        {"upper overflow", &PatchEditor::rangeUpper, std::nullopt, "1e999", 0, 100, 0, 0, 255, 0},
        {"upper relative", &PatchEditor::rangeUpper, std::nullopt, "--50", 0, 50, 0, 0, 255, 0},
        {"upper below lower", &PatchEditor::rangeUpper, std::nullopt, "-1", 0, 100, 0, 0, 255, 0},
        {"offset 190", &PatchEditor::rangeOffset, std::nullopt, "190", 0, 100, -170, 0, 255, 0},
        {"offset 540", &PatchEditor::rangeOffset, std::nullopt, "540", 0, 100, 180, 0, 255, 0},
        {"offset -180", &PatchEditor::rangeOffset, std::nullopt, "-180", 0, 100, 180, 0, 255, 0},
        {"offset nan", &PatchEditor::rangeOffset, std::nullopt, "nan", 0, 100, 0, 0, 255, 0},
        {"sACN output 70000", &PatchEditor::outputRangeLower, OutputSystemType::sAcn, "70000", 0, 100, 0, 255, 65535,
         32895, true},
        {"sACN output -5", &PatchEditor::outputRangeLower, OutputSystemType::sAcn, "-5", 0, 100, 0, 0, 255, 128},
        {"sACN output 2.5", &PatchEditor::outputRangeLower, OutputSystemType::sAcn, "2.5", 0, 100, 0, 3, 255, 129},
        {"OSC output 2.5", &PatchEditor::outputRangeLower, OutputSystemType::osc, "2.5", 0, 100, 0, 2.5, 255, 128.75},
        {"output above upper inverts", &PatchEditor::outputRangeLower, OutputSystemType::osc, "300", 0, 100, 0, 255,
         300, 277.5, true},
        {"output upper nan", &PatchEditor::outputRangeUpper, OutputSystemType::osc, "nan", 0, 100, 0, 0, 255, 127.5},
        {"sACN zero inf", &PatchEditor::outputZero, OutputSystemType::sAcn, "inf", 0, 100, 0, 0, 255, 0},
        {"sACN zero 99.5", &PatchEditor::outputZero, OutputSystemType::sAcn, "99.5", 0, 100, 0, 0, 255, 100},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto edited = parameter("p", 0, false, row.type);
        (editor.*row.edit)(edited, row.text);
        EXPECT_EQ(edited->range(), (ClosedRange{row.lower, row.upper}));
        EXPECT_DOUBLE_EQ(edited->sourceOffset(), row.sourceOffset);
        EXPECT_EQ(edited->outputRange(), (ClosedRange{row.outputLower, row.outputUpper}));
        // Editing an output bound moves the zero to the middle: (255 + 65535) / 2 = 32895, and
        // 127.5 becomes 128 for sACN. This happens even when the text is refused, as "output upper
        // nan" shows: the range stays, yet the zero goes from 0 to 127.5.
        EXPECT_DOUBLE_EQ(edited->outputZero(), row.outputZero);
        EXPECT_EQ(edited->outputRangeInverted(), row.inverted);
        EXPECT_TRUE(std::isfinite(edited->outputZero()));
    }
}

TEST_F(PatchEditorTest, ARefusedRangeBoundStillTellsTheWindowAndShowsTheStoredBound) {
    auto edited = parameter("p", 0);
    // 150 lies above the upper bound of 100, so the field falls back to "0". Unlike a refused
    // address, this refusal still gives a callback.
    const PatchOutcome outcome = editor.rangeLower(edited, "150");
    EXPECT_EQ(outcome.text, "0");
    EXPECT_EQ(told(outcome), std::vector<std::string>{"parameters"});
}

TEST_F(PatchEditorTest, TheLinkFieldsKeepTheirStoredValueForTextsThatDoNotRead) {
    // Hosts must be numeric addresses without padding, so names are refused. A user number is
    // shown in plain form, "+007" as "7". Sneak times are seconds held within 0.0 to 60.0, and the
    // whole text must read as a number with a decimal point.
    struct Case {
        const char* name;
        PatchOutcome (PatchEditor::*edit)(Console&, std::string_view);
        const char* text;
        const char* shown;
    } cases[] = {
        {"an IPv4 host", &PatchEditor::hostname, "192.168.1.20", "192.168.1.20"},
        {"an IPv6 host", &PatchEditor::hostname, "::1", "::1"},
        {"a host name", &PatchEditor::hostname, "console.local", "10.101.0.1"},
        {"a padded host", &PatchEditor::hostname, " 10.0.0.1", "10.101.0.1"},
        {"user 7", &PatchEditor::oscUser, "+007", "7"},
        {"a negative user", &PatchEditor::oscUser, "-1", "99"},
        {"a user that is no number", &PatchEditor::oscUser, "one", "99"},
        {"sneak 1.5", &PatchEditor::sneakTime, "1.5", "1.5"},
        {"sneak 75", &PatchEditor::sneakTime, "75", "60.0"},
        {"sneak negative", &PatchEditor::sneakTime, "-2", "0.0"},
        {"sneak with a comma", &PatchEditor::sneakTime, "1,5", "0.5"},
        {"sneak nan", &PatchEditor::sneakTime, "nan", "0.5"},
        {"sneak inf", &PatchEditor::sneakTime, "inf", "0.5"},
        {"sneak with a tail", &PatchEditor::sneakTime, "2s", "0.5"},
        {"sneak empty", &PatchEditor::sneakTime, "", "0.5"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        console().setHostname("10.101.0.1");
        console().setOSCUser("99");
        // Stored in milliseconds but shown in seconds: 500 is the "0.5" that refused texts fall
        // back to.
        console().setSneakTime(500);
        const PatchOutcome outcome = (editor.*row.edit)(console(), row.text);
        EXPECT_EQ(outcome.text, row.shown);
        EXPECT_TRUE(outcome.save);
    }
    // The last row is the empty text, so this confirms that the stored time, and not just the
    // shown one, was kept.
    EXPECT_EQ(console().sneakTime(), 500);
}

}  // namespace
}  // namespace pelomar
