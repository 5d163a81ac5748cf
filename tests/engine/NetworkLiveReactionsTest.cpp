/*
 * Applies edits to a show whose Network is live and checks what reaches the doubles around it:
 * sACN engine calls, window reports, backup link steps and the output and coordinate caches. The
 * tests arrange the show or device first, then call a release or apply method on the Network with
 * what changed, and compare the recorded calls as exact sequences. The doubles keep adding to
 * their records, so a test with several phases clears them in between. Tests that start networking
 * do it after filling the show, because the start is what loads the caches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LiveNetworkFixture.h"
#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/ConversionOutput.h"
#include "model/OutputSystem.h"
#include "spatial/Coordinate.h"
#include "spatial/CoordinateCache.h"
#include "spatial/LogicAction.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"
#include "support/LogFolderFixture.h"

namespace pelomar {
namespace {

using test::RecordingSACNEngine;
using test::Universes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Passing false still sets the universe, so a test can show that the desk control flag, not the
// number, keeps the action out.
std::shared_ptr<ZoneAction> deskAction(std::int64_t universe, bool deskControl = true) {
    auto made = std::make_shared<ZoneAction>();
    made->setControlUniverse(universe);
    made->setDeskControl(deskControl);
    return made;
}

// Made enabled and as sACN, the state in which a conversion holds its slot. Callers then change
// one property, so a different outcome can only come from that property.
std::shared_ptr<Conversion> sacnConversion(std::int64_t universe, std::int64_t address, bool bit16) {
    auto made = std::make_shared<Conversion>(false);
    made->setEnabled(true);
    made->setOutputSystemType(OutputSystemType::sAcn);
    made->setOutputUniverse(universe);
    made->setOutputAddress(address);
    made->setBit16(bit16);
    return made;
}

// Gives the first system of the type, or null when the show has none. The tests use the result
// without a check, so they rely on the fixture's show holding a system of each type they ask for.
std::shared_ptr<OutputSystem> outputOfType(const Settings& show, OutputSystemType type) {
    for (const auto& system : show.outputSystems())
        if (system->type() == type) return system;
    return nullptr;
}

// Supplies one coordinate with nested zones, which the zone and removal tests share. It is not put
// in the show here; a test that needs it there calls setShowCoordinates.
class LiveReactions : public test::LiveNetworkFixture {
protected:
    // Root zone with A (actions on universes 5, 0, 6 without desk control, 64000) holding
    // A1 (universe 9), and B (universe 12).
    LiveReactions() {
        coordinate->setIdentifier(3);
        a->setActions({deskAction(5), deskAction(0), deskAction(6, false), deskAction(64000)});
        a1->setActions({deskAction(9)});
        b->setActions({deskAction(12)});
    }

    std::shared_ptr<Coordinate> coordinate = std::make_shared<Coordinate>();
    // Members are initialised in the order they are declared, and a zone needs its parent at that
    // moment: the coordinate must stay above A, and A above A1.
    std::shared_ptr<Zone> a = Zone::make(coordinate->rootZone(), 0, true, Dimensions::threeXYZ);
    std::shared_ptr<Zone> a1 = Zone::make(a, 0, true, Dimensions::threeXYZ);
    std::shared_ptr<Zone> b = Zone::make(coordinate->rootZone(), 1, true, Dimensions::threeXYZ);
};

// A slot is released only if it was a valid sACN slot and no other enabled sACN conversion still
// drives it. The release happens while the deleted conversion is still in the show's list, so it
// must not count itself as the one that keeps the slot.
TEST_F(LiveReactions, DeletingAConversionReleasesItsSlotOnlyWhenNoOtherKeepsIt) {
    struct Case {
        const char* name;
        std::int64_t universe;
        std::int64_t address;
        bool bit16;
        // Another conversion on the same slot: none, active, disabled, or OSC.
        const char* other;
        bool released;
    };
    // The rows probe both ends of each range. A 16-bit value takes its address and the next one:
    // at 511 that is 511 and 512, which fits, while at 512 the second would be 513, past the end
    // of the universe. Universes count from 1 to 63999.
    const Case cases[] = {
        {"alone on the slot", 1, 10, false, "none", true},
        {"8-bit at 512", 1, 512, false, "none", true},
        {"16-bit at 512 has no second slot", 1, 512, true, "none", false},
        {"16-bit at 511", 1, 511, true, "none", true},
        {"universe 63999", 63999, 1, false, "none", true},
        {"universe 64000", 64000, 1, false, "none", false},
        {"universe 0", 0, 1, false, "none", false},
        {"address 0", 1, 0, false, "none", false},
        {"an active conversion keeps it", 1, 10, false, "active", false},
        {"a disabled one does not", 1, 10, false, "disabled", true},
        {"an OSC one does not", 1, 10, false, "osc", true},
    };
    // Built on the Network's own conversion output engine, so the outputs pushed here are the ones
    // the Network later releases.
    const ConversionOutput output(&network->conversionOutputEngine());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto deleted = sacnConversion(k.universe, k.address, k.bit16);
        Settings::ConversionList list{deleted};
        if (std::string_view(k.other) != "none") {
            auto other = sacnConversion(k.universe, k.address, k.bit16);
            // The second conversion starts as an exact twin on the same slot; disabling it or
            // making it OSC is the sole difference from the row where it keeps the slot.
            if (std::string_view(k.other) == "disabled") other->setEnabled(false);
            if (std::string_view(k.other) == "osc") other->setOutputSystemType(OutputSystemType::osc);
            list.push_back(other);
        }
        show.setConversions(list);  // still in the show, as when the window deletes it
        output.pushOutputs(list);   // as networking start pushes them
        // Pushing may leave records too, so they are dropped to compare only what the release
        // does.
        engine->slots.clear();

        network->releaseConversionOutputs(deleted);

        // The record must carry the conversion's own universe, address and width, followed by
        // false. ElementsAre also rejects a second record for the same slot.
        if (k.released) {
            EXPECT_THAT(engine->slots,
                        ElementsAre(RecordingSACNEngine::Slot{k.universe, k.address, k.bit16, false}));
        } else {
            EXPECT_THAT(engine->slots, IsEmpty());
        }
        // Several rows reuse universe 1, address 10. Outputs left from one row could hold the slot
        // in the next, so all are released here.
        for (const auto& conversion : list) output.releaseOutput(conversion);
    }
}

// Both conversions carry universe and address numbers that would be valid for sACN, so the empty
// slot list shows that the type decides, not the range. The message count falling from 2 to 1
// shows that the other conversion's message stays.
TEST_F(LiveReactions, ADeletedOSCConversionLeavesTheOutputCacheAndNoSlot) {
    auto deleted = sacnConversion(1, 10, false);
    deleted->setOutputSystemType(OutputSystemType::osc);
    auto kept = sacnConversion(1, 11, false);
    kept->setOutputSystemType(OutputSystemType::osc);
    show.setConversions({deleted, kept});
    startNetworking();
    ASSERT_EQ(network->outputCaches()->oscCache()->messages().size(), 2u);

    network->releaseConversionOutputs(deleted);
    EXPECT_EQ(network->outputCaches()->oscCache()->messages().size(), 1u);
    EXPECT_THAT(engine->slots, IsEmpty());
}

// The universes of the whole zone tree go to the engine in one batch: 5 from A, 9 from A1, 12 from
// B. Adding and removing must select the same set, or the engine would keep a universe nobody
// wants or lose one still in use.
TEST_F(LiveReactions, ZoneActionUniversesAreRegisteredAndReleasedInBalance) {
    // 0 and 64000 can be received by no engine, and the action without desk control adds
    // nothing: the same universes go in and come out.
    network->applyZoneActionChange(coordinate);
    EXPECT_THAT(engine->addedReceive, ElementsAre(Universes{5, 9, 12}));
    network->applyCoordinateChange(coordinate);
    EXPECT_THAT(engine->removedReceive, ElementsAre(Universes{5, 9, 12}));
    EXPECT_THAT(reports->calls, ElementsAre("coordinates", "coordinates"));

    // A zone goes with its sub-zones; the window is not told.
    engine->removedReceive.clear();
    reports->calls.clear();
    network->applyLogicActionChange(a);
    // Each call works from the zone it is given and not from earlier calls, so 9 appears in A's
    // batch and again in A1's own.
    network->applyLogicActionChange(a1);
    EXPECT_THAT(engine->removedReceive, ElementsAre(Universes{5, 9}, Universes{9}));
    EXPECT_THAT(reports->calls, IsEmpty());

    // Nothing desk-controlled: no call at all.
    engine->addedReceive.clear();
    // A new coordinate has no desk-controlled action, and an empty batch must not reach the
    // engine.
    auto plain = std::make_shared<Coordinate>();
    network->applyZoneActionChange(plain);
    EXPECT_THAT(engine->addedReceive, IsEmpty());
}

// Removing a coordinate must clear each reference to it by identifier or pointer, and leave
// references to the other coordinate alone. Identifier 0 stands for no coordinate.
TEST_F(LiveReactions, RemovingACoordinateUnbindsConversionsAndLogicActions) {
    test::LogFolderFixture log;
    auto other = std::make_shared<Coordinate>();
    other->setIdentifier(4);
    setShowCoordinates(show, {coordinate, other});

    auto bound = std::make_shared<Conversion>(false);
    bound->setLabel("Spot");
    bound->setCoordinateIdentifier(3);
    bound->setCoordinateIdentifierRunning(3);
    auto elsewhere = std::make_shared<Conversion>(false);
    elsewhere->setCoordinateIdentifier(4);
    elsewhere->setCoordinateIdentifierRunning(4);
    show.setConversions({bound, elsewhere});

    auto leftIn = std::make_shared<LogicAction>();  // coordinate in zone B
    leftIn->setLeftCoordinate(coordinate);
    leftIn->setRightZone(b);
    auto compared = std::make_shared<LogicAction>();  // other.x < coordinate.x
    compared->setLeftCoordinate(other);
    compared->setEquality(LogicAction::Equality::isLessThan);
    compared->setCoordinateAxis("X");
    compared->setRightCoordinate(coordinate);
    // With a right zone set, the state is zone whatever the right coordinate holds. The stale
    // pointer therefore has no effect on the state but still has to be cleared.
    auto zoneKept = std::make_shared<LogicAction>();  // other in B, a stale right coordinate
    zoneKept->setLeftCoordinate(other);
    zoneKept->setRightZone(b);
    zoneKept->setRightCoordinate(coordinate);
    setShowLogicActions(show, {leftIn, compared, zoneKept});
    // Confirms the comparison was complete beforehand, so that invalid at the end is the result of
    // the removal and not of poor setup.
    ASSERT_EQ(compared->state(), LogicAction::State::compare);

    startNetworking();
    // The coordinate is still in the show at this point. Draining runs the queued work before the
    // results are read.
    network->applyCoordinateChange(coordinate);
    drain();

    EXPECT_EQ(bound->coordinateIdentifier(), 0);
    EXPECT_EQ(bound->coordinateIdentifierRunning(), 0);
    EXPECT_EQ(elsewhere->coordinateIdentifier(), 4);
    EXPECT_EQ(elsewhere->coordinateIdentifierRunning(), 4);

    // Losing the left coordinate takes the right zone with it. The third action keeps the same
    // zone B, because its left coordinate stays.
    EXPECT_EQ(leftIn->leftCoordinate(), nullptr);
    EXPECT_EQ(leftIn->rightZone(), nullptr);
    EXPECT_EQ(leftIn->state(), LogicAction::State::invalid);
    EXPECT_EQ(compared->leftCoordinate(), other);
    EXPECT_EQ(compared->rightCoordinate(), nullptr);
    EXPECT_EQ(compared->state(), LogicAction::State::invalid);
    EXPECT_EQ(zoneKept->rightCoordinate(), nullptr);
    EXPECT_EQ(zoneKept->state(), LogicAction::State::zone);

    // The cache follows: only the other coordinate has a record left.
    std::vector<const Coordinate*> cached;
    for (const CoordinateInput& record : network->coordinateCache()->coordinateInputs())
        cached.push_back(record.coordinate.get());
    EXPECT_THAT(cached, ElementsAre(other.get()));

    const auto messages = log.messages();
    // Just one conversion was bound to identifier 3, so one line is expected; a second would mean
    // that an untouched conversion was written as well.
    const auto lines = std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("CoordinateIdentifier : \"0\"") != std::string::npos;
    });
    EXPECT_EQ(lines, 1);
}

// Two conversions share the action and the third uses another one. All begin with scaling off, so
// a flag that turns on is visible.
TEST_F(LiveReactions, ALogicTypeChangeTurnsIntensityScalingOnOnlyComingFromIntensity) {
    auto action = std::make_shared<LogicAction>();
    auto unrelated = std::make_shared<LogicAction>();
    auto first = std::make_shared<Conversion>(false);
    auto second = std::make_shared<Conversion>(false);
    auto third = std::make_shared<Conversion>(false);
    first->setLogicAction(action);
    second->setLogicAction(action);
    third->setLogicAction(unrelated);
    for (const auto& c : {first, second, third}) c->setLogicIntensityEnabled(false);
    show.setConversions({first, second, third});

    // Going to intensity leaves the flags as they are, yet each of the two conversions using the
    // action is reported. The third gives no report.
    network->applyLogicIntensityChange(*action, true);  // control to intensity
    EXPECT_FALSE(first->logicIntensityEnabled());
    EXPECT_THAT(reports->calls, ElementsAre("conversion state", "conversion state"));

    network->applyLogicIntensityChange(*action, false);  // intensity to control
    EXPECT_TRUE(first->logicIntensityEnabled());
    EXPECT_TRUE(second->logicIntensityEnabled());
    EXPECT_FALSE(third->logicIntensityEnabled());
}

// Interface 2 is used by one PSN system, the OSC output and the backup link; the other PSN system,
// UDP and sACN sit on 3. A change of 2 must reach the first group and leave the second running.
TEST_F(LiveReactions, AnInterfaceChangeRestartsOnlyTheSystemsOnThatInterface) {
    auto onTwo = std::make_shared<InputSystem_PSN>();
    onTwo->setInterfaceIdentifiers({2});
    onTwo->setPorts({7001});
    auto onThree = std::make_shared<InputSystem_PSN>();
    onThree->setInterfaceIdentifiers({3});
    onThree->setPorts({7002});
    show.setInputSystems({onTwo, onThree});
    const auto osc = outputOfType(show, OutputSystemType::osc);
    osc->setInterfaceIdentifiers({1, 2});
    outputOfType(show, OutputSystemType::udp)->setInterfaceIdentifiers({3});
    outputOfType(show, OutputSystemType::sAcn)->setInterfaceIdentifiers({3});
    device.setBackupInterfaceIdentifier(2);

    // Copies taken before the change. Comparing them with the lists afterwards shows whether the
    // senders were replaced or kept.
    const auto oscBefore = network->oscSenders();
    const auto udpBefore = network->udpSenders();
    network->applyInterfaceChange(2);
    EXPECT_THAT(steps->calls, ElementsAre("configure backup link", "start backup link"));
    // Only the system on interface 2 was configured again.
    std::vector<std::uint16_t> ports;
    for (const auto& receiver : network->udpReceivers())
        if (receiver->inputSystemType == InputSystemType::psn1) ports.push_back(receiver->port);
    EXPECT_THAT(ports, ElementsAre(7001));
    // The OSC senders are made again; the UDP ones, on interface 3, are left alone.
    EXPECT_NE(network->oscSenders(), oscBefore);
    EXPECT_EQ(network->udpSenders(), udpBefore);
    EXPECT_THAT(engine->outputStarts, IsEmpty());  // the sACN system is on interface 3
    EXPECT_THAT(reports->calls, ElementsAre("input systems", "output systems"));

    steps->calls.clear();
    reports->calls.clear();
    // Nothing uses interface 9, so neither the backup link nor the window hears of it.
    network->applyInterfaceChange(9);
    EXPECT_THAT(steps->calls, IsEmpty());
    EXPECT_THAT(reports->calls, IsEmpty());
}

// The source name is part of the settings passed when output starts, so a new name needs another
// start. Exactly one is expected, followed by a report on the outputs.
TEST_F(LiveReactions, ADeviceNameChangeSetsUpTheSACNSourceAgainUnderTheNewName) {
    const auto sacn = outputOfType(show, OutputSystemType::sAcn);
    sacn->setEnabled(true);
    device.setName("Stage Left");
    network->applyInputOutputSettings("Stage Left");
    ASSERT_EQ(engine->outputStarts.size(), 1u);
    EXPECT_EQ(engine->outputStarts[0].sourceName, "Stage Left");
    EXPECT_THAT(reports->calls, ElementsAre("output systems"));

    // Without an sACN output system there is nothing to set up.
    engine->outputStarts.clear();
    show.setOutputSystems({outputOfType(show, OutputSystemType::osc)});
    reports->calls.clear();
    network->applyInputOutputSettings("Stage Right");
    EXPECT_THAT(engine->outputStarts, IsEmpty());
    EXPECT_THAT(reports->calls, IsEmpty());
}

}  // namespace
}  // namespace pelomar
