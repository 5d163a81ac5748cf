/*
 * Checks two types that hold one sACN universe: sACNSourceUniverse, a value that normalises what
 * it is given, and SourceUniverse, which keeps that data inside two ready-built packets, one for
 * levels and one for per-address priorities. The helpers cut the framing and DMP layers out of
 * those packets, so the tests compare wire bytes with the stored values. Most update tests begin
 * from a universe whose dirty marks have been cleared, apply a change, then read the dirty
 * counter, the priority flag and the layers. Refused updates are compared with a copy taken
 * beforehand.
 */
#include "protocols/sacn/SourceUniverse.h"

#include <gtest/gtest.h>

#include <string_view>

#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/RootLayer.h"

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

using Octets = std::vector<std::uint8_t>;
using Error = sACNSourceValidationError;

const Octets kName = paddedStringData("Desk", 64);
const Octets kRoot = buildRootLayer(RootLayer::Vector::data, Uuid::fromString("6f5c2b0e-6a8d-4d55-9a39-3a1e2f3b4c5d").value());

// std::span has no operator==, so layers are copied into a vector before EXPECT_EQ compares them.
Octets bytes(std::span<const std::uint8_t> values) {
    return {values.begin(), values.end()};
}

// The layers of a universe's packets.
std::span<const std::uint8_t> framingLayer(const SourceUniverse& u) {
    // The result points into the universe's own packet, so the universe must outlive it; a
    // temporary argument would leave the span dangling. It reads the levels packet only, and
    // expectLayersMatch checks that the priorities packet holds the same bytes.
    return std::span(u.levelsPacket()).subspan(kRootLayerLength, kDataFramingLayerLength);
}
std::span<const std::uint8_t> dmpLevelsLayer(const SourceUniverse& u) {
    // With no count given, subspan runs to the end of the packet, so surplus trailing bytes would
    // show up in comparisons.
    return std::span(u.levelsPacket()).subspan(kRootLayerLength + kDataFramingLayerLength);
}
std::span<const std::uint8_t> dmpPrioritiesLayer(const SourceUniverse& u) {
    return std::span(u.prioritiesPacket()).subspan(kRootLayerLength + kDataFramingLayerLength);
}

// The counters and flags a test watches, read together.
struct Dirt {
    int dirtyCounter;
    bool dirtyPriority;
    friend bool operator==(const Dirt&, const Dirt&) = default;
};

Dirt dirtOf(const SourceUniverse& u) { return {u.dirtyCounter, u.dirtyPriority}; }

// A universe as the tick leaves it once its start-up packets are out.
SourceUniverse settled(const sACNSourceUniverse& value, std::uint8_t sourcePriority = 100) {
    SourceUniverse universe(value, sourcePriority, kName, kRoot);
    // The constructor leaves the counter at 3 and the flag true, which would hide whether a later
    // update marked anything. The data and the packets stay as built.
    universe.dirtyCounter = 0;
    universe.dirtyPriority = false;
    return universe;
}

// The layers must always carry the stored data, and the two packets the source's root layer
// and one framing layer.
void expectLayersMatch(const SourceUniverse& u, std::uint8_t sourcePriority) {
    // kDMPValuesOffset skips the DMP header and the start code, leaving the 512 slot values.
    EXPECT_EQ(Octets(dmpLevelsLayer(u).begin() + kDMPValuesOffset, dmpLevelsLayer(u).end()), u.levels());
    // Without a stored list there is nothing to compare, so the values in the priorities packet go
    // unchecked here.
    if (u.priorities()) {
        EXPECT_EQ(Octets(dmpPrioritiesLayer(u).begin() + kDMPValuesOffset, dmpPrioritiesLayer(u).end()),
                  *u.priorities());
    }
    // The universe's own priority wins over the source's: 30 with a source priority of 100 gives
    // 30, and no own priority gives 100.
    EXPECT_EQ(framingLayer(u)[kDataFramingPriorityOffset], u.priority().value_or(sourcePriority));
    for (const SourceUniverse::Packet* packet : {&u.levelsPacket(), &u.prioritiesPacket()}) {
        EXPECT_EQ(bytes(std::span(*packet).first(kRootLayerLength)), kRoot);
        // For the levels packet this compares a layer with itself, since framingLayer reads from
        // there; the real check is that the priorities packet carries the same framing bytes.
        EXPECT_EQ(bytes(std::span(*packet).subspan(kRootLayerLength, kDataFramingLayerLength)), bytes(framingLayer(u)));
    }
    // Slicing from the end as well pins the length: if the rest of the packet were not exactly
    // kDMPLayerLength bytes, the two would differ.
    EXPECT_EQ(bytes(std::span(u.levelsPacket()).last(kDMPLayerLength)), bytes(dmpLevelsLayer(u)));
    EXPECT_EQ(bytes(std::span(u.prioritiesPacket()).last(kDMPLayerLength)), bytes(dmpPrioritiesLayer(u)));
}

}  // namespace

// Out-of-range input is corrected rather than refused: numbers are clamped to 1 to 63999, a
// universe priority to at most 200, and lists are padded with zeros or cut to 512 entries.
TEST(sACNSourceUniverse, NormalisesWhatItIsGiven) {
    EXPECT_EQ(sACNSourceUniverse(0).number(), 1);
    EXPECT_EQ(sACNSourceUniverse(64000).number(), 63999);
    EXPECT_EQ(sACNSourceUniverse(63999).number(), 63999);
    EXPECT_EQ(sACNSourceUniverse(7, 250).priority(), 200);
    EXPECT_EQ(sACNSourceUniverse(7).priority(), std::nullopt);

    const Octets ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Octets padded = ten;
    padded.resize(512, 0);
    EXPECT_EQ(sACNSourceUniverse(1, std::nullopt, ten).levels(), padded);
    Octets long600(600, 9);
    EXPECT_EQ(sACNSourceUniverse(1, std::nullopt, long600).levels(), Octets(512, 9));
    EXPECT_EQ(sACNSourceUniverse(1).levels(), Octets(512, 0));

    Octets priorities{100, 7};
    priorities.resize(512, 0);
    // A per-address value above 200 becomes 100, not 200 as the universe priority does: 255 turns
    // into 100, while 7 is kept and the other 510 slots are filled with 0.
    EXPECT_EQ(sACNSourceUniverse(1, std::nullopt, {}, Octets{255, 7}).priorities(), priorities);
    EXPECT_EQ(sACNSourceUniverse(1).priorities(), std::nullopt);
}

// The assign methods demand exactly 512 entries and return an error otherwise, whereas the set
// methods accept a list of another length and fit it.
TEST(sACNSourceUniverse, StrictSettersRefuseOtherCountsAndNormalisingOnesFit) {
    sACNSourceUniverse universe(1);
    EXPECT_EQ(universe.assignLevels(Octets(511, 1)).error(), Error::incorrectLevelsCount);
    // A refused list must leave the stored levels as they were, here still all zero.
    EXPECT_EQ(universe.levels(), Octets(512, 0));
    EXPECT_TRUE(universe.assignLevels(Octets(512, 1)).ok());
    EXPECT_EQ(universe.levels(), Octets(512, 1));
    EXPECT_EQ(universe.assignPriorities(Octets(513, 1)).error(), Error::incorrectPrioritiesCount);
    EXPECT_TRUE(universe.assignPriorities(Octets(512, 255)).ok());  // values unchecked here
    EXPECT_EQ(universe.priorities(), Octets(512, 255));
    EXPECT_TRUE(universe.assignPriorities(std::nullopt).ok());
    EXPECT_EQ(universe.priorities(), std::nullopt);

    universe.setLevels(Octets{5});
    EXPECT_EQ(universe.levels()[0], 5);
    EXPECT_EQ(universe.levels().size(), 512u);
    // Both corrections apply at once: 600 entries are cut to 512, and each 201 is replaced by 100.
    universe.setPriorities(Octets(600, 201));
    EXPECT_EQ(universe.priorities(), Octets(512, 100));
    universe.setPriority(250);
    EXPECT_EQ(universe.priority(), 200);
    EXPECT_EQ(universe, sACNSourceUniverse(1, 3));  // equal by number alone
}

TEST(SourceUniverse, StartsFullyDirtyWithItsLayersBuilt) {
    // Universe 258 is 0x0102, whose two bytes differ, so swapped byte order would show in the
    // framing layer.
    SourceUniverse universe(sACNSourceUniverse(258, std::nullopt, Octets{9, 8}), 120, kName, kRoot);
    EXPECT_EQ(bytes(framingLayer(universe)), buildDataFramingLayer(kName, 120, 258));
    EXPECT_EQ(dmpLevelsLayer(universe)[kDMPStartCodeOffset], 0x00);
    EXPECT_EQ(bytes(dmpLevelsLayer(universe)), buildDMPLayer(DMX::STARTCode::null, universe.levels()));
    EXPECT_EQ(dmpPrioritiesLayer(universe)[kDMPStartCodeOffset], 0xDD);
    // The priorities packet is complete even when the universe has no list; its slots are then
    // zero.
    EXPECT_EQ(bytes(dmpPrioritiesLayer(universe)), buildDMPLayer(DMX::STARTCode::perAddressPriority, Octets(512, 0)));
    EXPECT_EQ(universe.priorities(), std::nullopt);
    EXPECT_EQ(dirtOf(universe), (Dirt{3, true}));
    EXPECT_EQ(universe.sequence, 0);
    EXPECT_EQ(universe.transmitCounter, 0);
    expectLayersMatch(universe, 120);

    // With a priority of its own, the universe must not take the source's 120.
    SourceUniverse own(sACNSourceUniverse(1, 50), 120, kName, kRoot);
    EXPECT_EQ(framingLayer(own)[kDataFramingPriorityOffset], 50);
}

// Each case runs twice, with and without marking. A change to any data sets the counter to 3, but
// only a change to the per-address priorities raises the priority flag. The data and layers must
// be updated even when marking is off.
TEST(SourceUniverse, MarksDirtyByWhatChanged) {
    struct Case {
        std::string_view name;
        std::function<Status<Error>(SourceUniverse&, bool)> update;
        Dirt expected;
    };
    const Octets newLevels(512, 7);
    // Cases start from levels of 0, per-address priorities of 100 and no universe priority, so the
    // "same" rows write exactly those values. updateLevel takes level, priority, slot: (9, 100, 5)
    // changes only the level and leaves the flag down, while (9, 60, 5) raises it.
    const Case cases[] = {
        {"levels", [&](SourceUniverse& u, bool d) { return u.updateLevels(newLevels, d); }, {3, false}},
        {"same levels", [&](SourceUniverse& u, bool d) { return u.updateLevels(Octets(512, 0), d); }, {0, false}},
        {"one level", [](SourceUniverse& u, bool d) { return u.updateLevel(9, std::nullopt, 5, d); }, {3, false}},
        {"same level", [](SourceUniverse& u, bool d) { return u.updateLevel(0, std::nullopt, 5, d); }, {0, false}},
        {"one level, same priority", [](SourceUniverse& u, bool d) { return u.updateLevel(9, 100, 5, d); }, {3, false}},
        {"one priority with its level", [](SourceUniverse& u, bool d) { return u.updateLevel(9, 60, 5, d); }, {3, true}},
        {"one priority", [](SourceUniverse& u, bool d) { return u.updatePriority(60, 511, d); }, {3, true}},
        {"same priority", [](SourceUniverse& u, bool d) { return u.updatePriority(100, 0, d); }, {0, false}},
        {"priorities", [](SourceUniverse& u, bool d) { return u.updatePriorities(Octets(512, 99), d); }, {3, true}},
        {"same priorities", [](SourceUniverse& u, bool d) { return u.updatePriorities(Octets(512, 100), d); }, {0, false}},
        {"priorities removed", [](SourceUniverse& u, bool d) { return u.updatePriorities(std::nullopt, d); }, {3, true}},
        {"universe priority", [](SourceUniverse& u, bool d) { return u.update(sACNSourceUniverse(1, 10, {}, Octets(512, 100)), 100, d); }, {3, false}},
        {"whole universe unchanged", [](SourceUniverse& u, bool d) { return u.update(sACNSourceUniverse(1, std::nullopt, {}, Octets(512, 100)), 100, d); }, {0, false}},
        {"whole universe, priorities gone", [](SourceUniverse& u, bool d) { return u.update(sACNSourceUniverse(1), 100, d); }, {3, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool markDirty : {true, false}) {
            // A fresh universe for each run, because an earlier update would turn the second run
            // into one without changes.
            SourceUniverse universe = settled(sACNSourceUniverse(1, std::nullopt, {}, Octets(512, 100)));
            ASSERT_TRUE(c.update(universe, markDirty).ok());
            EXPECT_EQ(dirtOf(universe), (markDirty ? c.expected : Dirt{0, false}));
            expectLayersMatch(universe, 100);
        }
    }
}

// An update is all or nothing: on any error the levels, priorities, packet bytes and dirty marks
// stay as they were.
TEST(SourceUniverse, RefusesBadInputAndKeepsEverything) {
    struct Case {
        std::string_view name;
        std::function<Status<Error>(SourceUniverse&)> update;
        Error error;
    };
    Octets oneBad(512, 100);
    // One bad entry among 512 is enough for the whole list to be refused.
    oneBad[17] = 201;
    sACNSourceUniverse badPriorities(1);
    // assignPriorities checks only the count, so the 201 gets into the value; the constructor
    // would have replaced it with 100.
    ASSERT_TRUE(badPriorities.assignPriorities(oneBad).ok());
    // The row with slot 512 and priority 250 has two faults and pins the order of the checks: the
    // slot is reported first. The other updateLevel row passes a valid level of 1, which must not
    // be stored when its priority is refused.
    const Case cases[] = {
        {"511 levels", [](SourceUniverse& u) { return u.updateLevels(Octets(511, 1), true); }, Error::incorrectLevelsCount},
        {"513 priorities", [](SourceUniverse& u) { return u.updatePriorities(Octets(513, 1), true); }, Error::incorrectPrioritiesCount},
        // Refused rather than put on the wire, as the other setters do.
        {"priority list with 201", [&](SourceUniverse& u) { return u.updatePriorities(oneBad, true); }, Error::invalidPriorities},
        {"universe with priority 201", [&](SourceUniverse& u) { return u.update(badPriorities, 100, true); }, Error::invalidPriorities},
        {"slot 512 before priority 250", [](SourceUniverse& u) { return u.updateLevel(1, 250, 512, true); }, Error::invalidSlotNumber},
        {"level with priority 201", [](SourceUniverse& u) { return u.updateLevel(1, 201, 5, true); }, Error::invalidPriorities},
        {"priority slot 512", [](SourceUniverse& u) { return u.updatePriority(1, 512, true); }, Error::invalidSlotNumber},
        {"priority 201", [](SourceUniverse& u) { return u.updatePriority(201, 5, true); }, Error::invalidPriorities},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Levels of 4 and priorities of 100 differ from the values the cases try to write, so a
        // partial write would be noticed.
        SourceUniverse universe = settled(sACNSourceUniverse(1, std::nullopt, Octets(512, 4), Octets(512, 100)));
        const SourceUniverse before = universe;
        const auto result = c.update(universe);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(universe.levels(), before.levels());
        EXPECT_EQ(universe.priorities(), before.priorities());
        EXPECT_EQ(universe.levelsPacket(), before.levelsPacket());
        EXPECT_EQ(universe.prioritiesPacket(), before.prioritiesPacket());
        EXPECT_EQ(dirtOf(universe), (Dirt{0, false}));
    }
}

TEST(SourceUniverse, IgnoresPerAddressPrioritiesWhenItHasNone) {
    SourceUniverse universe = settled(sACNSourceUniverse(1));
    // Setting a single priority where no list exists succeeds without creating a list or marking
    // anything dirty.
    ASSERT_TRUE(universe.updatePriority(50, 5, true).ok());
    EXPECT_EQ(universe.priorities(), std::nullopt);
    EXPECT_EQ(dirtOf(universe), (Dirt{0, false}));
    // The level is still stored and marked; only the priority of 50 that came with it is dropped,
    // so the flag stays false.
    ASSERT_TRUE(universe.updateLevel(80, 50, 5, true).ok());
    EXPECT_EQ(universe.levels()[5], 80);
    EXPECT_EQ(universe.priorities(), std::nullopt);
    EXPECT_EQ(dirtOf(universe), (Dirt{3, false}));
    // Added priorities land in the 0xDD layer; removed ones clear it.
    ASSERT_TRUE(universe.updatePriorities(Octets(512, 42), true).ok());
    // Offset 511 is the last slot, which shows that the copy and the later clearing reach the end
    // of the layer.
    EXPECT_EQ(dmpPrioritiesLayer(universe)[kDMPValuesOffset + 511], 42);
    ASSERT_TRUE(universe.updatePriorities(std::nullopt, true).ok());
    EXPECT_EQ(dmpPrioritiesLayer(universe)[kDMPValuesOffset + 511], 0);
}

TEST(SourceUniverse, KeepsTheEffectivePriorityInTheFramingLayer) {
    SourceUniverse universe = settled(sACNSourceUniverse(1, 30), 100);
    EXPECT_EQ(framingLayer(universe)[kDataFramingPriorityOffset], 30);
    ASSERT_TRUE(universe.update(sACNSourceUniverse(1, 60), 100, true).ok());
    EXPECT_EQ(framingLayer(universe)[kDataFramingPriorityOffset], 60);
    ASSERT_TRUE(universe.update(sACNSourceUniverse(1), 100, true).ok());  // cleared: the source's applies
    EXPECT_EQ(universe.priority(), std::nullopt);
    EXPECT_EQ(framingLayer(universe)[kDataFramingPriorityOffset], 100);
    expectLayersMatch(universe, 100);
    // Rebuilding replaces the source name and priority but keeps universe number 1. The universe
    // has no priority of its own by now, so the new 150 applies, and it must reach both packets.
    universe.rebuildFramingLayer(paddedStringData("Other", 64), 150);
    EXPECT_EQ(bytes(framingLayer(universe)), buildDataFramingLayer(paddedStringData("Other", 64), 150, 1));
    expectLayersMatch(universe, 150);
}
