#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocols/sacn/DMX.h"

namespace pelomar::sacn {

// The per-address priorities (START code 0xDD) of one universe as receivers last heard them,
// and the order in which a source sends new ones around a levels packet. A receiver that
// merges by per-address priority takes each slot from the source with the highest priority,
// at the level it last heard from that source, so a slot's level and priority must never
// disagree on the wire, not even for one packet: a slot loses priority before its level
// changes, and gains priority (or a higher one) only once its level is out.
//
// Each call that returns priorities counts them as heard: the caller sends them.
class PriorityHandover {
public:
    using Values = std::array<std::uint8_t, DMX::addressCount>;

    // Before a levels packet that goes out now: the priorities to send ahead of it, none
    // when no slot of `wanted` is below what receivers heard. No slot rises in them.
    const Values* ahead(std::span<const std::uint8_t> wanted);
    // In the tick's place for priorities, after its levels packet if it has one: the
    // priorities to send, none when they would tell receivers nothing new and `keepAlive`
    // is false. `levelsOut`: the levels receivers hold are the current ones, so `wanted`
    // goes whole; otherwise no slot rises above what they heard.
    const Values* after(std::span<const std::uint8_t> wanted, bool levelsOut, bool keepAlive);
    // Whether receivers have heard all of `wanted`.
    bool heardAll(std::span<const std::uint8_t> wanted) const;
    // The stream was terminated: receivers have dropped the source and its priorities.
    void forget() { heard_.fill(0); }

private:
    Values heard_{};
    Values packet_{};
};

}  // namespace pelomar::sacn
