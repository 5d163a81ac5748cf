// Storing a pass's frame into an engine's own levels.

#include "sacn_service/SACNEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace pelomar;

namespace {

SACNLevels ramp() {
    SACNLevels levels;
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return levels;
}

// A frame of universe 1 with the level written at each 1-based address listed.
SACNOutputFrame frameOf(const std::vector<std::pair<std::int64_t, int>>& writes) {
    SACNOutputFrame frame;
    for (const auto& [address, level] : writes) frame.write(1, address, level, false);
    return frame;
}

std::vector<std::pair<std::int64_t, int>> wholeUniverse(const SACNLevels& levels) {
    std::vector<std::pair<std::int64_t, int>> writes;
    for (std::size_t i = 0; i < levels.size(); ++i) writes.emplace_back(static_cast<std::int64_t>(i) + 1, levels[i]);
    return writes;
}

bool took(const SACNStoredLevels& stored, std::size_t slot) {
    return (stored.taken[slot / 64] >> (slot % 64) & 1) != 0;
}

}  // namespace

// Whole universes (as most passes hand them) and partial ones, with and without a release
// made after the pass began: each written slot is stored and reported changed only when a
// level differs, a slot released meanwhile keeps its level and is not taken.
TEST(StoreFrameLevels, StoresWrittenSlotsAndTellsAChangeApartFromNone) {
    struct Case {
        const char* name;
        std::function<void(SACNLevels&)> change;  // the frame's levels from the stored ones
        bool whole;                               // else slots 1...100 only
        std::optional<std::size_t> releasedAfter; // a slot released after the pass began
        bool changed;
    };
    const Case cases[] = {
        {"whole, the same", [](SACNLevels&) {}, true, std::nullopt, false},
        {"whole, the first slot", [](SACNLevels& l) { ++l[0]; }, true, std::nullopt, true},
        {"whole, the last slot", [](SACNLevels& l) { ++l[511]; }, true, std::nullopt, true},
        {"whole, every slot", [](SACNLevels& l) { for (auto& v : l) v = static_cast<std::uint8_t>(v + 1); }, true,
         std::nullopt, true},
        {"whole, released slot changed", [](SACNLevels& l) { l[300] = 0xEE; }, true, 300, false},
        {"whole, another slot changed beside a release", [](SACNLevels& l) { ++l[301]; }, true, 300, true},
        {"partial, the same", [](SACNLevels&) {}, false, std::nullopt, false},
        {"partial, slot 100", [](SACNLevels& l) { ++l[99]; }, false, std::nullopt, true},
        {"partial, past what it wrote", [](SACNLevels& l) { ++l[100]; }, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SACNLevels before = ramp();
        SACNLevels wanted = before;
        c.change(wanted);
        auto writes = wholeUniverse(wanted);
        if (!c.whole) writes.resize(100);
        SACNOutputFrame frame = frameOf(writes);
        frame.releasesSeen = 4;
        SlotReleases releases;
        if (c.releasedAfter) releases.mark(*c.releasedAfter, 5);

        SACNLevels stored = before;
        const SACNStoredLevels result = storeFrameLevels(frame.universes()[0], frame.releasesSeen, releases, stored);
        EXPECT_EQ(result.changed, c.changed);
        for (std::size_t slot = 0; slot < kSACNSlotCount; ++slot) {
            const bool written = slot < writes.size();
            const bool released = c.releasedAfter == slot;
            const std::uint8_t expected = written && !released ? wanted[slot] : before[slot];
            ASSERT_EQ(stored[slot], expected) << "slot " << slot;
            ASSERT_EQ(took(result, slot), written && !released) << "slot " << slot;
        }
    }
}
