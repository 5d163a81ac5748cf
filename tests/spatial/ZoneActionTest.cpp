/*
 * Exercises a single ZoneAction apart from any zone: its stored settings, the command split into
 * address and argument, and the lighting-desk side that switches it on and off. Desk control runs
 * in two steps. updateDeskControl keeps an observer on a universe through the registry, and
 * applyDeskLevels turns a delivered slot level into the deskEnabled flag. RecordingRegistry stands
 * in for the engine and notes each call as text such as "add 1", so the tests compare call order
 * as well as the balance of observers. Copying, change logging and archiving are covered at the
 * end, including records that must fail to read.
 */
#include "spatial/ZoneAction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/archive/ClassRegistry.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "SpatialFakes.h"
#include "SpatialTestSupport.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using test::ArchiveRecord;
using test::RecordingRegistry;
using ::testing::ElementsAre;

// These defaults also matter for reading: a record that lacks an optional key falls back to the
// same values, as the test on absent keys shows.
TEST(ZoneAction, StartsWithTheDefaults) {
    ZoneAction action;
    EXPECT_EQ(action.direction(), ZoneActionDirection::enter);
    EXPECT_EQ(action.command(), "/eos/");
    EXPECT_EQ(action.sendCount(), 2);
    EXPECT_FALSE(action.deskControl());
    EXPECT_FALSE(action.deskEnabled());
    EXPECT_EQ(action.controlUniverse(), 1);
    EXPECT_EQ(action.controlAddress(), 1);
    EXPECT_EQ(action.controlRange(), 24);
    // With no equals sign the whole command is the address, trailing slash included, and both
    // argument slots stay empty.
    EXPECT_EQ(action.commandParts(), (ZoneCommandParts{"/eos/", std::nullopt, std::nullopt}));
    EXPECT_EQ(menuIndex(ZoneActionDirection::exit), 1u);
    EXPECT_EQ(zoneActionDirectionTitles()[0].title, "Enter");
    EXPECT_EQ(zoneActionDirectionTitles()[1].title, "Exit");
}

// One equals sign parts address from argument; none or two leave the command whole, so "/a=1=2" is
// sent as an address with no argument. The argument counts as a number only if all of it parses:
// "-2e3" gives -2000, while " 5", "5 " and "1,5" stay text. An empty argument is kept as empty
// text, which differs from having no argument.
TEST(ZoneAction, SplitsItsCommandAtExactlyOneEqualsSign) {
    struct Case {
        const char* command;
        ZoneCommandParts parts;
    };
    const Case cases[] = {
        {"/cue/fire=5", {"/cue/fire", 5.0, std::nullopt}},
        {"/a=1.5", {"/a", 1.5, std::nullopt}},
        {"/a=-2e3", {"/a", -2000.0, std::nullopt}},
        {"/cue/label=go", {"/cue/label", std::nullopt, "go"}},
        {"/a=", {"/a", std::nullopt, ""}},
        {"/a= 5", {"/a", std::nullopt, " 5"}},
        {"/a=5 ", {"/a", std::nullopt, "5 "}},
        {"/a=1,5", {"/a", std::nullopt, "1,5"}},
        {"/cue/fire", {"/cue/fire", std::nullopt, std::nullopt}},
        {"/a=1=2", {"/a=1=2", std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ZoneAction action;
        action.setCommand(c.command);
        EXPECT_EQ(action.commandParts(), c.parts);
    }
}

// A range r covers the ten levels from 10 * r to 10 * r + 9, so range 3 takes 30 to 39 and rejects
// 29 and 40. Range 24 starts at 240 and runs on to 255, the highest level a slot can hold. Range
// 30 would start at 300 by that sum, yet it accepts 250, so a too large range acts like the top
// band. A negative range matches neither 0 nor 255.
TEST(ZoneAction, DeskBandsFollowTheControlRange) {
    struct Case {
        std::int64_t range;
        int level;
        bool inBand;
    };
    const Case cases[] = {
        {3, 29, false},  {3, 30, true},    {3, 39, true},   {3, 40, false},  {1, 10, true},
        {23, 239, true}, {24, 239, false}, {24, 240, true}, {24, 255, true}, {30, 250, true},
        {0, 0, true},    {0, 9, true},     {0, 10, false},  {-1, 0, false},  {-1, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " level " << c.level);
        EXPECT_EQ(ZoneAction::levelInBand(c.level, c.range), c.inBand);
    }
}

// The result is the new flag when it changed and nullopt when it did not, so a caller can tell a
// change from a repeated delivery.
TEST(ZoneAction, DeskLevelsSetDeskEnabledOnlyWhenTheyChangeIt) {
    ZoneAction action;
    // Addresses count from 1, so address 512 reads levels[511], the last slot.
    action.setControlAddress(512);
    std::vector<std::uint8_t> levels(512, 0);
    EXPECT_EQ(action.applyDeskLevels(levels), std::nullopt) << "already disabled";
    levels[511] = 250;
    EXPECT_EQ(action.applyDeskLevels(levels), true);
    EXPECT_TRUE(action.deskEnabled());
    EXPECT_EQ(action.applyDeskLevels(levels), std::nullopt);
    // The action still has the default range 24, whose band starts at 240; 239 is the first level
    // below it.
    levels[511] = 239;
    EXPECT_EQ(action.applyDeskLevels(levels), false);
}

TEST(ZoneAction, AnAddressOutsideTheDeliveredSlotsCountsAsOutOfBand) {
    for (std::int64_t address : {std::int64_t{0}, std::int64_t{-4}, std::int64_t{513}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(address);
        ZoneAction action;
        // The flag starts as true so that losing the band shows up as a returned false; from false
        // the result would be nullopt and prove nothing.
        action.setDeskEnabled(true);
        action.setControlAddress(address);
        // Each slot is at 255, inside the default band, so reading any slot by mistake would keep
        // the flag true.
        const std::vector<std::uint8_t> levels(512, 255);
        EXPECT_EQ(action.applyDeskLevels(levels), false);
        EXPECT_FALSE(action.deskEnabled());
    }
    ZoneAction shortUniverse;
    shortUniverse.setControlAddress(3);
    // Range 0 accepts level 0. If the absent third slot were taken as 0, the action would become
    // enabled and the result would be true rather than nullopt.
    shortUniverse.setControlRange(0);
    const std::vector<std::uint8_t> two(2, 0);
    EXPECT_EQ(shortUniverse.applyDeskLevels(two), std::nullopt) << "slot 3 of a two-slot delivery is not read";
}

// Switching on twice must add one observer only, because switching off removes just one; a second
// add would stay registered for good. The repeated call does not ask for the levels again either.
TEST(ZoneAction, SwitchingDeskControlKeepsOneObserver) {
    RecordingRegistry registry;
    ZoneAction action;
    action.updateDeskControl(registry, true);
    action.updateDeskControl(registry, true);
    EXPECT_THAT(registry.calls, ElementsAre("add 1", "request 1"));
    action.updateDeskControl(registry, false);
    EXPECT_THAT(registry.calls, ElementsAre("add 1", "request 1", "remove 1"));
    EXPECT_TRUE(registry.openObservers().empty());
}

// The new universe and address are stored and levels are requested in either state, but observers
// are touched only while desk control is on.
TEST(ZoneAction, MovingTheAddressMovesTheObserverOnlyUnderDeskControl) {
    RecordingRegistry registry;
    ZoneAction action;
    action.updateDeskControl(registry, 2, 7);
    EXPECT_THAT(registry.calls, ElementsAre("request 2"));
    EXPECT_EQ(action.controlUniverse(), 2);
    EXPECT_EQ(action.controlAddress(), 7);

    // The calls so far are dropped, so the list below starts with desk control being switched on
    // for universe 2.
    registry.calls.clear();
    action.updateDeskControl(registry, true);
    // A new universe removes the old observer before adding the new one. The next call changes
    // only the address within universe 3, so the observer stays and a request is enough.
    action.updateDeskControl(registry, 3, 7);
    action.updateDeskControl(registry, 3, 9);
    EXPECT_THAT(registry.calls, ElementsAre("add 2", "request 2", "remove 2", "add 3", "request 3", "request 3"));
    EXPECT_EQ(registry.openObservers(), (std::map<std::uint16_t, int>{{3, 1}}));
}

TEST(ZoneAction, UniversesNoEngineReceivesAreNeverRegisteredAndReleaseStaysBalanced) {
    // Universe numbers a damaged show file can hold: none of them may reach the engine,
    // whose universes are unsigned 16-bit numbers (0 and 70000 would wrap).
    for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{64000}, std::int64_t{65536 + 5}}) {
        // 64000 is the first number past the accepted range, and 65536 + 5 would turn into the
        // valid universe 5 if it were cut to 16 bits.
        SCOPED_TRACE(bad);
        RecordingRegistry registry;
        ZoneAction action;
        action.setControlUniverse(bad);
        action.updateDeskControl(registry, true);
        EXPECT_EQ(action.receiveUniverse(), std::nullopt);
        // Desk control is on here while the universe is unusable, so the registering copy must not
        // add an observer either.
        std::shared_ptr<ZoneAction> copy = action.copy(registry);
        // Moving from the bad universe to 4 has nothing to remove and adds one observer. Moving
        // back must release 4 without adding anything, and switching off afterwards must not
        // release it a second time.
        action.updateDeskControl(registry, 4, 1);
        action.updateDeskControl(registry, bad, 1);
        action.updateDeskControl(registry, false);
        EXPECT_TRUE(registry.openObservers().empty());
        for (const std::string& call : registry.calls) EXPECT_THAT(call, ::testing::EndsWith(" 4"));
    }
    ZoneAction edge;
    // 63999 is the highest universe that is still received.
    edge.setControlUniverse(63999);
    EXPECT_EQ(edge.receiveUniverse(), 63999);
}

// The limit of 0 to 5 is applied when the count is used, not when it is stored: 6 is sent as 5 but
// stays 6 in the action, and -3 is sent as 0.
TEST(ZoneAction, SendCountsAreHeldToWhatTheEditorOffers) {
    struct Case {
        std::int64_t stored;
        std::int64_t sent;
    };
    for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{1, 1}, Case{5, 5}, Case{6, 5}, Case{1000000, 5}}) {
        SCOPED_TRACE(c.stored);
        ZoneAction action;
        action.setSendCount(c.stored);
        EXPECT_EQ(action.effectiveSendCount(), c.sent);
        EXPECT_EQ(action.sendCount(), c.stored) << "the stored value is kept";
    }
}

// Both ways of copying carry the settings over, deskEnabled included, under a new identifier. They
// differ in the registry: copying takes none, while copy adds an observer for the copied action if
// desk control is on.
TEST(ZoneAction, CopiesKeepEverySettingAndOnlyCopyRegisters) {
    RecordingRegistry registry;
    ZoneAction action;
    action.setDirection(ZoneActionDirection::exit);
    action.setCommand("/cue/1/fire");
    action.setSendCount(4);
    action.updateDeskControl(registry, 9, 100);
    action.updateDeskControl(registry, true);
    action.setControlRange(5);
    action.setDeskEnabled(true);
    // The calls made while setting up the original are cleared, so what follows comes from copying
    // alone. The copy adds its observer without a request for levels.
    registry.calls.clear();

    std::shared_ptr<ZoneAction> plain = ZoneAction::copying(action);
    EXPECT_TRUE(registry.calls.empty());
    std::shared_ptr<ZoneAction> registered = action.copy(registry);
    EXPECT_THAT(registry.calls, ElementsAre("add 9"));
    for (const auto& copy : {plain, registered}) {
        EXPECT_NE(copy->identifier(), action.identifier());
        EXPECT_EQ(copy->direction(), ZoneActionDirection::exit);
        EXPECT_EQ(copy->command(), "/cue/1/fire");
        EXPECT_EQ(copy->sendCount(), 4);
        EXPECT_TRUE(copy->deskControl());
        EXPECT_TRUE(copy->deskEnabled());
        EXPECT_EQ(copy->controlUniverse(), 9);
        EXPECT_EQ(copy->controlAddress(), 100);
        EXPECT_EQ(copy->controlRange(), 5);
    }
}

// Each line is headed by the command held at the time of writing. Changing the command therefore
// logs under the old "/eos/", and the later lines use "/go".
TEST(ZoneAction, SettersWriteTheirChangeLineUnderTheCommandBeforeTheChange) {
    test::LogFolderFixture log;
    RecordingRegistry registry;
    ZoneAction action;
    action.setCommand("/go");
    action.setDirection(ZoneActionDirection::exit);
    action.setSendCount(3);
    action.updateDeskControl(registry, true);
    // Universe 1, address 1 and, below, range 24 are already the stored values. Their lines are
    // expected all the same, so a setter logs without checking for a real change.
    action.updateDeskControl(registry, 1, 1);
    action.setControlRange(24);
    EXPECT_THAT(test::settingsLines(log), ElementsAre("[Settings] [ZoneAction] /eos/ : Command : \"/go\"",
                                                      "[Settings] [ZoneAction] /go : Direction : \"exit\"",
                                                      "[Settings] [ZoneAction] /go : SendCount : \"3\"",
                                                      "[Settings] [ZoneAction] /go : DeskControl : \"true\"",
                                                      "[Settings] [ZoneAction] /go : ControlUniverse : \"1\"",
                                                      "[Settings] [ZoneAction] /go : ControlAddress : \"1\"",
                                                      "[Settings] [ZoneAction] /go : ControlRange : \"24\""));
}

// deskEnabled mirrors what the desk sends at the moment, so it is set to true here and must come
// back as false. The identifier survives, unlike in a copy.
TEST(ZoneAction, ArchivesEveryFieldButDeskEnabled) {
    RecordingRegistry registry;
    ZoneAction action;
    action.setDirection(ZoneActionDirection::exit);
    action.setCommand("/cue/fire=5");
    action.setSendCount(5);
    action.updateDeskControl(registry, 12, 400);
    action.updateDeskControl(registry, true);
    action.setControlRange(7);
    action.setDeskEnabled(true);

    std::shared_ptr<ZoneAction> read = test::roundTrip<ZoneAction>(action);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->identifier(), action.identifier());
    EXPECT_EQ(read->direction(), ZoneActionDirection::exit);
    EXPECT_EQ(read->command(), "/cue/fire=5");
    EXPECT_EQ(read->sendCount(), 5);
    EXPECT_TRUE(read->deskControl());
    EXPECT_FALSE(read->deskEnabled());
    EXPECT_EQ(read->controlUniverse(), 12);
    EXPECT_EQ(read->controlAddress(), 400);
    EXPECT_EQ(read->controlRange(), 7);
}

// Of the keys tried here only the command is required. A missing command, a command of the wrong
// type or a direction outside the known values makes the whole record unreadable instead of
// falling back to a default.
TEST(ZoneAction, AbsentKeysReadAsTheirDefaultsAndBadRecordsAreLeftOut) {
    std::shared_ptr<ZoneAction> minimal =
        test::readRecord<ZoneAction>("Pelomar.ZoneAction", [](auto& coder) { coder.encodeString("command", "/x"); });
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->direction(), ZoneActionDirection::enter);
    EXPECT_EQ(minimal->sendCount(), 2);
    EXPECT_FALSE(minimal->deskControl());
    EXPECT_EQ(minimal->controlUniverse(), 1);
    EXPECT_EQ(minimal->controlAddress(), 1);
    EXPECT_EQ(minimal->controlRange(), 24);

    EXPECT_FALSE(
        test::readRecord<ZoneAction>("Pelomar.ZoneAction", [](auto& coder) { coder.encodeInteger("sendCount", 1); }));
    EXPECT_FALSE(test::readRecord<ZoneAction>("Pelomar.ZoneAction", [](auto& coder) {
        coder.encodeString("command", "/x");
        // Enter and exit are the only directions, and 2 is neither of them.
        coder.encodeInteger("direction", 2);
    }));
    EXPECT_FALSE(
        test::readRecord<ZoneAction>("Pelomar.ZoneAction", [](auto& coder) { coder.encodeInteger("command", 3); }));
}

}  // namespace
}  // namespace pelomar
