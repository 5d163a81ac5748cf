/*
 * Tests the merger in two ways: against a plain model under random operations, and through short
 * stories with fixed numbers. In the random test each operation goes to both the merger and the
 * model; the returned error kinds are compared first, then the complete visible state. The stories
 * pin down what the model leaves open, above all which source keeps a slot on a tie. Both share
 * the small helpers that build identifiers and value lists. Arrays are indexed from 0, while the
 * slot numbers in expectSlot and in failure messages count from 1.
 */
#include "protocols/sacn/Merger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace pelomar;
using namespace pelomar::sacn;

namespace {

using Kind = sACNMergerError::Kind;
constexpr std::size_t kSlots = DMX::addressCount;

// The same n gives the same identifier and a different n a different one, so tests can name a
// source by its number alone.
Uuid cid(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[0] = 0xC1;
    bytes[15] = n;
    return Uuid(bytes);
}

std::vector<std::uint8_t> filled(std::size_t count, std::uint8_t value) {
    return std::vector<std::uint8_t>(count, value);
}

// Success becomes nullopt, the same form the model's methods return, so both results can be
// compared directly. Only the kind is kept; the other contents of the error need their own checks.
std::optional<Kind> errorOf(const Status<sACNMergerError>& status) {
    if (status) return std::nullopt;
    return status.error().kind;
}

// The merge worked out from scratch: each source's effective priorities and levels, kept by
// the plain rules of which update writes which slots, and the winner searched in every slot
// every time. It knows nothing of the incremental bookkeeping, so the two can only agree if
// the merger's shortcuts are right.
class ReferenceMerger {
public:
    // What the model knows of one source. The priorities are the effective ones: a fill from the
    // universe priority while usingUniversePriority is true, per-address values otherwise. They
    // start at 0, which keeps a new source out of the merge until some priority arrives. The two
    // counts remember the length of the last accepted update, because the next shorter one has to
    // zero the slots it no longer covers.
    struct Source {
        SlotLevels levels{};
        int levelCount = 0;
        std::uint8_t universePriority = 0;
        bool universePriorityInitialized = false;
        SlotLevels priorities{};
        bool usingUniversePriority = true;
        int priorityCount = 0;
    };

    // Without a limit, any number of sources may be added.
    explicit ReferenceMerger(std::optional<int> limit) : limit_(limit) {}

    // The limit is tested before the duplicate, and the order shows: with a limit of 1 and source
    // 1 present, adding source 1 again gives sourceLimitReached, not sourceExistsWithIdentifier.
    std::optional<Kind> addSource(const Uuid& id) {
        if (limit_ && static_cast<int>(order_.size()) >= *limit_) return Kind::sourceLimitReached;
        if (sources_.contains(id)) return Kind::sourceExistsWithIdentifier;
        sources_[id] = Source{};
        order_.push_back(id);
        return std::nullopt;
    }
    std::optional<Kind> removeSource(const Uuid& id) {
        if (!sources_.contains(id)) return Kind::noSourceWithIdentifier;
        sources_.erase(id);
        std::erase(order_, id);
        return std::nullopt;
    }
    // An unknown source is reported before a bad count, and both checks come before any write, so
    // a refused update leaves the source as it was.
    std::optional<Kind> updateLevels(const Uuid& id, const std::vector<std::uint8_t>& values, int count) {
        if (!sources_.contains(id)) return Kind::noSourceWithIdentifier;
        if (!validCount(values, count)) return Kind::invalidLevelCount;
        Source& s = sources_[id];
        // Must run before levelCount is overwritten, since it needs the previous count to know how
        // far to zero.
        writePrefix(s.levels, values, s.levelCount);
        s.levelCount = count;
        return std::nullopt;
    }
    // Slots past both the old and the new count keep what they hold. With a universe priority of
    // 100 and no earlier per-address priorities, 24 values set slots 1 to 24 and leave 100 in
    // slots 25 to 512. Had 512 values come before, slots 25 to 512 would drop to 0.
    std::optional<Kind> updatePriorities(const Uuid& id, const std::vector<std::uint8_t>& values, int count) {
        if (!sources_.contains(id)) return Kind::noSourceWithIdentifier;
        if (!validCount(values, count)) return Kind::invalidLevelCount;
        Source& s = sources_[id];
        writePrefix(s.priorities, values, s.priorityCount);
        s.priorityCount = count;
        s.usingUniversePriority = false;
        return std::nullopt;
    }
    // A universe priority of 0 is filled in as 1, so the source still takes part, at the lowest
    // rank. While per-address priorities are in use the value is only stored, ready for
    // removePriorities to fall back on.
    std::optional<Kind> updateUniversePriority(const Uuid& id, std::uint8_t priority) {
        if (!sources_.contains(id)) return Kind::noSourceWithIdentifier;
        Source& s = sources_[id];
        s.universePriority = priority;
        s.universePriorityInitialized = true;
        if (s.usingUniversePriority) s.priorities.fill(std::max<std::uint8_t>(priority, 1));
        return std::nullopt;
    }
    // Falls back to the stored universe priority, raised to at least 1 even if none ever arrived.
    // priorityCount is deliberately left alone: per-address priorities that return with fewer
    // values than before still zero the slots up to the old count.
    std::optional<Kind> removePriorities(const Uuid& id) {
        if (!sources_.contains(id)) return Kind::noSourceWithIdentifier;
        Source& s = sources_[id];
        s.usingUniversePriority = true;
        s.priorities.fill(std::max<std::uint8_t>(s.universePriority, 1));
        return std::nullopt;
    }

    // Compares everything the merger shows with the merge computed here.
    void expectMatches(const sACNMerger& merger, bool configured) const {
        ASSERT_EQ(merger.sourceCount(), order_.size());
        const MergedWinners current = merger.winners();  // a report's copy
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            std::uint8_t priority = 0;
            // The highest priority is settled first, since levels compete only among the sources
            // that share it.
            for (const Uuid& id : order_) priority = std::max(priority, sources_.at(id).priorities[slot]);
            std::uint8_t level = 0;
            std::vector<Uuid> best;
            // Priority 0 means no source takes part in the slot, so the level stays 0 and there is
            // no winner, whatever levels the sources hold.
            if (priority != 0) {
                for (const Uuid& id : order_) {
                    const Source& s = sources_.at(id);
                    if (s.priorities[slot] == priority) level = std::max(level, s.levels[slot]);
                }
                // Collects every source that ties for the best level. Which of them holds the slot
                // depends on the order of earlier updates, which the model does not record, so
                // below any member of this list is accepted as the winner.
                for (const Uuid& id : order_) {
                    const Source& s = sources_.at(id);
                    if (s.priorities[slot] == priority && s.levels[slot] == level) best.push_back(id);
                }
            }
            ASSERT_EQ(merger.perAddressPriorities()[slot], priority) << "slot " << slot + 1;
            ASSERT_EQ(merger.levels()[slot], level) << "slot " << slot + 1;
            const auto& winner = merger.winners()[slot];
            ASSERT_EQ(current[slot], winner) << "slot " << slot + 1;
            if (best.empty()) {
                ASSERT_FALSE(winner.has_value()) << "slot " << slot + 1;
            } else {
                ASSERT_TRUE(winner && std::find(best.begin(), best.end(), *winner) != best.end())
                    << "slot " << slot + 1 << " went to a source that does not have the best level";
            }
        }
        // These two cover every source, including those that win no slot.
        bool anyPerAddress = false;
        std::uint8_t highest = 0;
        for (const Uuid& id : order_) {
            const Source& s = sources_.at(id);
            const MergerSource* m = merger.source(id);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->levels, s.levels);
            EXPECT_EQ(m->levelCount, s.levelCount);
            EXPECT_EQ(m->addressPriorities, s.priorities);
            EXPECT_EQ(m->usingUniversePriority, s.usingUniversePriority);
            EXPECT_EQ(m->universePriority, s.universePriority);
            anyPerAddress = anyPerAddress || !s.usingUniversePriority;
            highest = std::max(highest, s.universePriority);
        }
        // Skipped for a merger created without starting values for these two, because it does not
        // track them and reports nullopt.
        if (configured) {
            EXPECT_EQ(merger.perAddressPrioritiesActive(), anyPerAddress);
            EXPECT_EQ(merger.universePriority(), highest);
        }
    }

    const std::vector<Uuid>& order() const { return order_; }

private:
    // The range is checked first, so a negative count is refused before the cast to an unsigned
    // type could distort it.
    static bool validCount(const std::vector<std::uint8_t>& values, int count) {
        return count >= 1 && count <= static_cast<int>(kSlots) && static_cast<std::size_t>(count) == values.size();
    }
    // The new values, then zeros up to the previous count; slots past both keep theirs.
    static void writePrefix(SlotLevels& target, const std::vector<std::uint8_t>& values, int oldCount) {
        // Going from 512 values to 24, the loop zeroes indexes 24 to 511; going from 24 to 512 it
        // does not run at all.
        std::copy(values.begin(), values.end(), target.begin());
        for (std::size_t slot = values.size(); slot < static_cast<std::size_t>(oldCount); ++slot) target[slot] = 0;
    }

    std::optional<int> limit_;
    std::map<Uuid, Source> sources_;
    std::vector<Uuid> order_;
};

// One random sequence. The fixed seed lets a failing run be repeated, configured turns on the
// tracking of the highest universe priority and of per-address use, and limit caps the number of
// sources.
struct RandomRun {
    unsigned seed;
    bool configured;
    std::optional<int> limit;
};

// Few distinct values, so ties between sources are common.
std::uint8_t pick(std::mt19937& rng, std::initializer_list<std::uint8_t> values) {
    std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
    return *(values.begin() + static_cast<std::ptrdiff_t>(index(rng)));
}

}  // namespace

TEST(sACNMerger, AgreesWithABruteForceMergeOverRandomOperations) {
    // The limits used, 1 to 4, all lie below the five identifiers drawn later, so additions can
    // run into them.
    const RandomRun runs[] = {
        {1, false, std::nullopt}, {2, true, std::nullopt}, {3, true, 3}, {4, false, 2},
        {5, true, std::nullopt},  {6, false, std::nullopt}, {7, true, 4}, {8, false, 1},
    };
    constexpr int kOperationsPerRun = 1500;
    for (const RandomRun& run : runs) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        std::mt19937 rng(run.seed);
        std::optional<sACNMergerConfig> config;
        // A limit alone leaves the two tracked values unset, which keeps that run unconfigured;
        // with neither, the merger gets no config at all.
        if (run.configured) config = sACNMergerConfig{false, 0, run.limit};
        else if (run.limit) config = sACNMergerConfig{std::nullopt, std::nullopt, run.limit};
        sACNMerger merger(7, config);
        ReferenceMerger reference(run.limit);
        // The last accepted levels of each source with their count, kept so that an identical
        // update can be sent again.
        std::map<Uuid, std::pair<std::vector<std::uint8_t>, int>> lastLevels;

        auto values = [&](int count, bool priorities) {
            std::vector<std::uint8_t> v(static_cast<std::size_t>(std::max(count, 0)));
            // Runs of equal values, as a console sends, with changes in a few places.
            std::uint8_t current = 0;
            for (auto& x : v) {
                // The first slot always draws a value, so a list never begins with the placeholder
                // 0; after that about one slot in 16 draws again, which gives runs of some 16
                // equal values.
                if (std::uniform_int_distribution<int>(0, 15)(rng) == 0 || &x == v.data()) {
                    // A value listed twice is twice as likely. The 0 matters most among the
                    // priorities, where it takes the source out of the slot.
                    current = priorities ? pick(rng, {0, 1, 2, 100, 100, 200}) : pick(rng, {0, 1, 2, 128, 128, 255});
                }
                x = current;
            }
            return v;
        };
        // Eight times in ten a full universe, once 24 slots and once any length from 1 to 512, so
        // that successive updates of a source both shrink and grow.
        auto someCount = [&] {
            switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
                case 0: return std::uniform_int_distribution<int>(1, 512)(rng);
                case 1: return 24;
                default: return 512;
            }
        };

        for (int op = 0; op < kOperationsPerRun; ++op) {
            // With only five identifiers, operations often meet a source that is already there or
            // one that is missing, so the refusals are exercised too.
            const Uuid id = cid(static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 5)(rng)));
            // Works as a percentage: 8 add, 4 remove, 43 update levels, 20 update per-address
            // priorities, 17 update the universe priority and 8 remove per-address priorities.
            // Some single values inside these ranges pick a special case.
            const int what = std::uniform_int_distribution<int>(0, 99)(rng);
            std::string step;
            std::optional<Kind> got, expected;
            if (what < 8) {
                step = "addSource";
                got = errorOf(merger.addSource(id));
                expected = reference.addSource(id);
            } else if (what < 12) {
                step = "removeSource";
                got = errorOf(merger.removeSource(id));
                expected = reference.removeSource(id);
                lastLevels.erase(id);
            } else if (what < 55) {
                step = "updateLevels";
                int count = someCount();
                auto v = values(count, false);
                if (what < 20 && lastLevels.contains(id)) std::tie(v, count) = lastLevels[id];  // a repeat
                // The count is 0 one time in three and 513 otherwise, just outside either end of
                // the valid range. Since 54 is even, this case goes to updateLevels and never to
                // the combined call.
                if (what == 54) count = pick(rng, {0, 1, 2}) == 0 ? 0 : 513;                   // refused
                if (what % 2 == 0) {
                    got = errorOf(merger.updateLevels(id, v, count));
                    expected = reference.updateLevels(id, v, count);
                } else {
                    // A levels packet's two changes at once.
                    step = "updateLevelsAndUniversePriority";
                    const std::uint8_t priority = pick(rng, {0, 100, 100, 200});
                    got = errorOf(merger.updateLevelsAndUniversePriority(id, v, count, priority));
                    expected = reference.updateLevels(id, v, count);
                    // Mirrors the combined call in two steps. An unknown source must get neither
                    // change; a bad count cannot occur here, because it is only drawn for an even
                    // number.
                    if (expected != Kind::noSourceWithIdentifier) (void)reference.updateUniversePriority(id, priority);
                }
                // Only accepted levels are remembered, so a repeat never resends a refused count.
                if (!expected) lastLevels[id] = {v, count};
            } else if (what < 75) {
                step = "updatePerAddressPriorities";
                int count = someCount();
                auto v = values(count, true);
                if (what == 74) v.push_back(1);  // count and values disagree
                got = errorOf(merger.updatePerAddressPriorities(id, v, count));
                expected = reference.updatePriorities(id, v, count);
            } else if (what < 92) {
                step = "updateUniversePriority";
                std::uint8_t priority = pick(rng, {0, 1, 100, 100, 150, 200});
                got = errorOf(merger.updateUniversePriority(id, priority));
                expected = reference.updateUniversePriority(id, priority);
            } else {
                step = "removePerAddressPriorities";
                got = errorOf(merger.removePerAddressPriorities(id));
                expected = reference.removePriorities(id);
            }
            SCOPED_TRACE("operation " + std::to_string(op) + ": " + step);
            ASSERT_EQ(got, expected);
            reference.expectMatches(merger, run.configured);
            // A failed ASSERT inside expectMatches leaves only that function. Without this check
            // the loop would go on with two states that already differ and report the same fault
            // again and again.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The edges of the merge, each a short story on a fresh merger.
class MergerEdges : public ::testing::Test {
protected:
    // In this and the next three helpers the ASSERT ends only the helper; the calling test goes on
    // after a failure.
    void add(std::uint8_t n) { ASSERT_TRUE(merger.addSource(cid(n))); }
    // Takes the count from the list itself, so the two always agree; tests of a wrong count call
    // the merger directly.
    void levels(std::uint8_t n, std::vector<std::uint8_t> v) {
        ASSERT_TRUE(merger.updateLevels(cid(n), v, static_cast<int>(v.size())));
    }
    void priorities(std::uint8_t n, std::vector<std::uint8_t> v) {
        ASSERT_TRUE(merger.updatePerAddressPriorities(cid(n), v, static_cast<int>(v.size())));
    }
    void universe(std::uint8_t n, std::uint8_t p) { ASSERT_TRUE(merger.updateUniversePriority(cid(n), p)); }
    // The slot counts from 1, so 1 reads index 0 and 512 reads index 511. A winner of nullopt
    // means that nobody holds the slot.
    void expectSlot(std::size_t slot, std::uint8_t level, std::uint8_t priority, std::optional<Uuid> winner) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(merger.levels()[slot - 1], level);
        EXPECT_EQ(merger.perAddressPriorities()[slot - 1], priority);
        EXPECT_EQ(merger.winners()[slot - 1], winner);
    }
    void expectEmpty() {
        for (std::size_t slot = 1; slot <= kSlots; ++slot) {
            ASSERT_EQ(merger.levels()[slot - 1], 0);
            ASSERT_EQ(merger.perAddressPriorities()[slot - 1], 0);
            ASSERT_FALSE(merger.winners()[slot - 1].has_value());
        }
    }

    // Googletest builds a new fixture object for each test, so no story sees the sources of
    // another.
    sACNMerger merger{1};
};

// Priority decides before level: source 2 holds the slots with level 10 at priority 50, and source
// 1 cannot take them even at 255, because it has levels but no priority yet.
TEST_F(MergerEdges, ASourceWithoutAnyPriorityWinsNothing) {
    add(1);
    levels(1, filled(kSlots, 200));
    expectEmpty();
    add(2);
    levels(2, filled(kSlots, 10));
    universe(2, 50);
    levels(1, filled(kSlots, 255));
    expectSlot(1, 10, 50, cid(2));
    expectSlot(512, 10, 50, cid(2));
}

// The two zeros differ. A universe priority of 0 counts as 1, so source 1 wins while alone. A
// per-address 0 removes source 2 from slot 1, which stays with source 1 at level 77 although
// source 2 sends 99.
TEST_F(MergerEdges, UniversePriorityZeroTakesPartAtOneAndPerAddressZeroStaysOut) {
    add(1);
    levels(1, filled(kSlots, 77));
    universe(1, 0);
    expectSlot(1, 77, 1, cid(1));
    expectSlot(512, 77, 1, cid(1));

    add(2);
    levels(2, filled(kSlots, 99));
    std::vector<std::uint8_t> p = filled(kSlots, 200);
    p[0] = 0;
    priorities(2, p);
    expectSlot(1, 77, 1, cid(1));
    expectSlot(2, 99, 200, cid(2));
    expectSlot(512, 99, 200, cid(2));
}

// A newcomer has to exceed the winner's level, not just reach it: source 3 gets nothing at 50 and
// every slot at 51.
TEST_F(MergerEdges, OnEqualLevelsTheFirstWinnerKeepsTheSlot) {
    for (std::uint8_t n : {1, 2}) {
        add(n);
        universe(n, 100);
        levels(n, filled(kSlots, 50));
    }
    expectSlot(1, 50, 100, cid(1));
    add(3);
    universe(3, 100);
    levels(3, filled(kSlots, 50));
    expectSlot(1, 50, 100, cid(1));
    levels(3, filled(kSlots, 51));
    expectSlot(1, 51, 100, cid(3));
    expectSlot(512, 51, 100, cid(3));
}

// The same tie reached from above. Falling from 90 to 40 only draws level with source 2, so source
// 1 stays the winner; at 39 it is beaten and the slot goes to source 2 at 40.
TEST_F(MergerEdges, AWinnerFallingToAnotherSourcesLevelKeepsTheSlot) {
    add(1);
    universe(1, 100);
    levels(1, filled(kSlots, 90));
    add(2);
    universe(2, 100);
    levels(2, filled(kSlots, 40));
    expectSlot(1, 90, 100, cid(1));
    levels(1, filled(kSlots, 40));
    expectSlot(1, 40, 100, cid(1));
    levels(1, filled(kSlots, 39));
    expectSlot(1, 40, 100, cid(2));
}

// The levels are 101 and 102. In slot 512 source 2 leaves first, so source 1 wins with 101; once
// it leaves too, level, priority and winner must all be cleared. Slot 511 keeps both sources and
// goes to 102.
TEST_F(MergerEdges, ASlotEveryoneLeavesEndsEmptyWhateverTheLevels) {
    for (std::uint8_t n : {1, 2}) {
        add(n);
        levels(n, filled(kSlots, static_cast<std::uint8_t>(100 + n)));
    }
    std::vector<std::uint8_t> p1 = filled(kSlots, 100);
    std::vector<std::uint8_t> p2 = filled(kSlots, 100);
    p2[511] = 0;
    priorities(1, p1);
    priorities(2, p2);
    expectSlot(512, 101, 100, cid(1));
    p1[511] = 0;
    priorities(1, p1);
    expectSlot(512, 0, 0, std::nullopt);
    expectSlot(511, 102, 100, cid(2));
}

// Removing the winner has to bring back the weaker source with its own level 1 and priority 10,
// with nothing left of the 255 and 200. Removing that one too clears every slot.
TEST_F(MergerEdges, RemovingTheLastSourceLeavesEverySlotEmpty) {
    add(1);
    add(2);
    universe(1, 200);
    universe(2, 10);
    levels(1, filled(kSlots, 255));
    levels(2, filled(kSlots, 1));
    ASSERT_TRUE(merger.removeSource(cid(1)));
    expectSlot(1, 1, 10, cid(2));
    ASSERT_TRUE(merger.removeSource(cid(2)));
    expectEmpty();
    EXPECT_EQ(merger.sourceCount(), 0u);
}

TEST_F(MergerEdges, RefusesCountsOutsideTheUniverseOrDisagreeingWithTheValues) {
    add(1);
    universe(1, 100);
    levels(1, filled(kSlots, 9));
    struct Case {
        const char* name;
        std::size_t values;
        int count;
    };
    // Two counts that match their values but lie outside 1 to 512, then two inside the range that
    // disagree with the values by one in either direction.
    const Case cases[] = {{"count 0", 0, 0}, {"count 513", 513, 513}, {"more values than counted", 24, 23},
                          {"fewer values than counted", 23, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = filled(c.values, 1);
        auto levelsResult = merger.updateLevels(cid(1), v, c.count);
        ASSERT_FALSE(levelsResult);
        EXPECT_EQ(levelsResult.error().kind, Kind::invalidLevelCount);
        auto prioritiesResult = merger.updatePerAddressPriorities(cid(1), v, c.count);
        ASSERT_FALSE(prioritiesResult);
        EXPECT_EQ(prioritiesResult.error().kind, Kind::invalidLevelCount);
        // A refused update must leave no trace: the level is still 9, the priority 100, the count
        // 512, and the source has not switched to per-address priorities.
        expectSlot(1, 9, 100, cid(1));
        EXPECT_EQ(merger.source(cid(1))->levelCount, 512);
        EXPECT_TRUE(merger.source(cid(1))->usingUniversePriority);
    }
    // An unknown source is reported before a bad count.
    auto unknown = merger.updateLevels(cid(9), {}, 0);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), (sACNMergerError{Kind::noSourceWithIdentifier, 0, cid(9)}));
}

TEST_F(MergerEdges, ShrinkingLevelsZeroesTheSlotsNoLongerSent) {
    add(1);
    universe(1, 100);
    levels(1, filled(kSlots, 60));
    levels(1, filled(24, 70));
    expectSlot(24, 70, 100, cid(1));
    // The source still owns slot 25 at priority 100. Sending fewer levels sets the rest to 0 but
    // does not withdraw the universe priority from them.
    expectSlot(25, 0, 100, cid(1));
    expectSlot(512, 0, 100, cid(1));
    EXPECT_EQ(merger.source(cid(1))->levels[24], 0);

    // With a second source the slots left behind are merged again.
    add(2);
    universe(2, 100);
    levels(2, filled(kSlots, 5));
    levels(1, filled(kSlots, 60));
    levels(1, filled(24, 60));
    expectSlot(24, 60, 100, cid(1));
    // At equal priority the 5 of source 2 now beats the 0 that the shorter update left behind.
    expectSlot(25, 5, 100, cid(2));
    expectSlot(512, 5, 100, cid(2));
}

TEST_F(MergerEdges, SourceLimitAndKnownIdentifiersAreRefused) {
    sACNMerger limited(3, sACNMergerConfig{std::nullopt, std::nullopt, 2});
    ASSERT_TRUE(limited.addSource(cid(1)));
    // Tried with one of two places taken, so the refusal comes from the known identifier and not
    // from the limit.
    auto again = limited.addSource(cid(1));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (sACNMergerError{Kind::sourceExistsWithIdentifier, 0, cid(1)}));
    ASSERT_TRUE(limited.addSource(cid(2)));
    auto third = limited.addSource(cid(3));
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().kind, Kind::sourceLimitReached);
    EXPECT_EQ(limited.sourceCount(), 2u);
    EXPECT_EQ(limited.source(cid(3)), nullptr);
}

// The highest value must also follow downwards: when source 1 drops from 150 to 20 the 80 of
// source 2 takes over, and when source 2 is removed the 20 remains.
TEST(sACNMerger, TracksTheHighestUniversePriorityWhenConfigured) {
    sACNMerger merger(1, sACNMergerConfig{false, 0, std::nullopt});
    ASSERT_TRUE(merger.addSource(cid(1)));
    ASSERT_TRUE(merger.addSource(cid(2)));
    ASSERT_TRUE(merger.updateUniversePriority(cid(1), 150));
    ASSERT_TRUE(merger.updateUniversePriority(cid(2), 80));
    EXPECT_EQ(merger.universePriority(), 150);
    ASSERT_TRUE(merger.updateUniversePriority(cid(1), 20));
    EXPECT_EQ(merger.universePriority(), 80);
    ASSERT_TRUE(merger.removeSource(cid(2)));
    EXPECT_EQ(merger.universePriority(), 20);

    EXPECT_EQ(merger.perAddressPrioritiesActive(), false);
    ASSERT_TRUE(merger.updatePerAddressPriorities(cid(1), filled(kSlots, 5), 512));
    EXPECT_EQ(merger.perAddressPrioritiesActive(), true);
    ASSERT_TRUE(merger.removePerAddressPriorities(cid(1)));
    EXPECT_EQ(merger.perAddressPrioritiesActive(), false);

    // Without starting values in a config, both tracked values stay unset.
    sACNMerger plain(1);
    EXPECT_FALSE(plain.universePriority().has_value());
    EXPECT_FALSE(plain.perAddressPrioritiesActive().has_value());
}

// After losing its per-address priorities a source is back on its universe priority but
// keeps its last count. Priorities that return equal to that fill are still priorities: a
// later universe priority change must not overwrite them.
TEST(sACNMerger, ReturningPerAddressPrioritiesEqualToTheFillStillCount) {
    sACNMerger merger(1);
    ASSERT_TRUE(merger.addSource(cid(1)));
    ASSERT_TRUE(merger.updateLevels(cid(1), filled(kSlots, 40), 512));
    ASSERT_TRUE(merger.updateUniversePriority(cid(1), 100));
    ASSERT_TRUE(merger.updatePerAddressPriorities(cid(1), filled(kSlots, 100), 512));
    ASSERT_TRUE(merger.removePerAddressPriorities(cid(1)));
    // Values and count equal what the source already holds, so only the usingUniversePriority flag
    // tells this update from a repeat.
    ASSERT_TRUE(merger.updatePerAddressPriorities(cid(1), filled(kSlots, 100), 512));
    EXPECT_FALSE(merger.source(cid(1))->usingUniversePriority);
    // Were the source still on its universe priority, this would fill every slot with 50.
    ASSERT_TRUE(merger.updateUniversePriority(cid(1), 50));
    EXPECT_EQ(merger.perAddressPriorities()[0], 100);
    EXPECT_EQ(merger.perAddressPriorities()[511], 100);
}

TEST(sACNMerger, ARepeatedUpdateChangesNothing) {
    sACNMerger merger(1);
    ASSERT_TRUE(merger.addSource(cid(1)));
    ASSERT_TRUE(merger.addSource(cid(2)));
    ASSERT_TRUE(merger.updateUniversePriority(cid(1), 100));
    ASSERT_TRUE(merger.updateUniversePriority(cid(2), 100));
    std::vector<std::uint8_t> v = filled(kSlots, 30);
    ASSERT_TRUE(merger.updateLevels(cid(1), v, 512));
    ASSERT_TRUE(merger.updateLevels(cid(2), v, 512));
    // Held by value, so that the later comparison is against the state before the repeats.
    const auto winners = merger.winners();
    const auto merged = merger.levels();
    // Source 2 ties with source 1 at level 30, and sending that level again must not win it the
    // slots.
    ASSERT_TRUE(merger.updateLevels(cid(2), v, 512));
    ASSERT_TRUE(merger.updateLevels(cid(1), v, 512));
    EXPECT_EQ(merger.winners(), winners);
    EXPECT_EQ(merger.levels(), merged);
    EXPECT_EQ(merger.winners()[0], cid(1));
}

// The same sources arriving in every order end with the same merge (no ties involved).
TEST(sACNMerger, ArrivalOrderDoesNotChangeTheMerge) {
    struct Arrival {
        const char* name;
        std::uint8_t source;
        std::uint8_t universePriority;
        std::vector<std::uint8_t> levels;
        std::vector<std::uint8_t> perAddress;  // empty: none
    };
    // The ramps cross without ever tying: i / 2 and 255 - i / 2 add up to 255, which is odd, so
    // they cannot be equal. That matters because a tie would be decided by the order of arrival.
    std::vector<std::uint8_t> rampUp(kSlots), rampDown(kSlots), split(kSlots, 0);
    for (std::size_t i = 0; i < kSlots; ++i) {
        rampUp[i] = static_cast<std::uint8_t>(i / 2);
        rampDown[i] = static_cast<std::uint8_t>(255 - i / 2);
        if (i >= 256) split[i] = 200;
    }
    const std::vector<Arrival> arrivals = {
        {"up at 100", 1, 100, rampUp, {}},
        {"down at 100", 2, 100, rampDown, {}},
        {"per-address 200 on the second half", 3, 50, filled(kSlots, 17), split},
        {"quiet at 0", 4, 0, filled(kSlots, 255), {}},
    };
    // Must start sorted, since next_permutation stops after the last ordering; from here it visits
    // all 24.
    std::vector<std::size_t> order{0, 1, 2, 3};
    std::optional<SlotLevels> expectedLevels, expectedPriorities;
    std::optional<MergedWinners> expectedWinners;
    do {
        sACNMerger merger(1);
        for (std::size_t i : order) {
            const Arrival& a = arrivals[i];
            ASSERT_TRUE(merger.addSource(cid(a.source)));
            ASSERT_TRUE(merger.updateLevels(cid(a.source), a.levels, 512));
            // Source 3 first takes part everywhere at its universe priority of 50. The per-address
            // values that follow must take it out of the first half again.
            ASSERT_TRUE(merger.updateUniversePriority(cid(a.source), a.universePriority));
            if (!a.perAddress.empty()) {
                ASSERT_TRUE(merger.updatePerAddressPriorities(cid(a.source), a.perAddress, 512));
            }
        }
        if (!expectedLevels) {
            expectedLevels = merger.levels();
            expectedPriorities = merger.perAddressPriorities();
            expectedWinners = merger.winners();
            // The first order supplies the expected result. In a do-while loop, continue still
            // evaluates the condition, so the next permutation is made.
            continue;
        }
        EXPECT_EQ(merger.levels(), *expectedLevels);
        EXPECT_EQ(merger.perAddressPriorities(), *expectedPriorities);
        EXPECT_EQ(merger.winners(), *expectedWinners);
    } while (std::next_permutation(order.begin(), order.end()));
    // The first half goes to the higher ramp, the second half to the per-address 200 source.
    EXPECT_EQ((*expectedLevels)[0], 255);
    EXPECT_EQ((*expectedWinners)[0], cid(2));
    // Index 255 is the last slot of the first half: the falling ramp gives 255 - 127 = 128 against
    // 127 from the rising one.
    EXPECT_EQ((*expectedLevels)[255], 128);
    EXPECT_EQ((*expectedWinners)[255], cid(2));
    EXPECT_EQ((*expectedPriorities)[255], 100);
    // The per-address priority of 200 wins with level 17, although the rising ramp sends 128 here
    // at priority 100.
    EXPECT_EQ((*expectedLevels)[256], 17);
    EXPECT_EQ((*expectedPriorities)[256], 200);
    EXPECT_EQ((*expectedWinners)[511], cid(3));
}
