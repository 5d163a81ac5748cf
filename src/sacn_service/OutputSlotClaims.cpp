#include "sacn_service/OutputSlotClaims.h"

#include <utility>

namespace pelomar {

namespace {

using Slots = OutputSlotClaims::Slots;

bool covers(const std::optional<Slots>& slots, std::uint16_t universe, std::uint16_t address) {
    return slots && slots->universe == universe &&
           (slots->address == address || (slots->bit16 && slots->address + 1 == address));
}

// The slots of `slots` that `isFree` names: as given when all of them are, else each alone,
// so an address no one shares is handed on as one call, as before it was shared.
template <typename IsFree>
void appendFree(const Slots& slots, IsFree isFree, std::vector<Slots>& out) {
    const bool first = isFree(slots.address);
    const bool second = slots.bit16 && isFree(static_cast<std::uint16_t>(slots.address + 1));
    if (first && (second || !slots.bit16)) {
        out.push_back(slots);
        return;
    }
    if (first) out.push_back({slots.universe, slots.address, false});
    if (second) out.push_back({slots.universe, static_cast<std::uint16_t>(slots.address + 1), false});
}

}  // namespace

bool OutputSlotClaims::isHeld(std::uint16_t universe, std::uint16_t address) const {
    return holders_.contains(key(universe, address));
}

void OutputSlotClaims::hold(const Slots& slots) {
    ++holders_[key(slots.universe, slots.address)];
    if (slots.bit16) ++holders_[key(slots.universe, static_cast<std::uint16_t>(slots.address + 1))];
}

void OutputSlotClaims::letGo(const Slots& slots) {
    auto one = [this, &slots](std::uint16_t address) {
        const auto it = holders_.find(key(slots.universe, address));
        if (it != holders_.end() && --it->second == 0) holders_.erase(it);
    };
    one(slots.address);
    if (slots.bit16) one(static_cast<std::uint16_t>(slots.address + 1));
}

std::vector<Slots> OutputSlotClaims::claim(const Conversion* owner, const Slots& slots) {
    // Held before the old ones are let go, so a slot in both stays held throughout.
    hold(slots);
    std::vector<Slots> freed;
    const auto [it, added] = owners_.try_emplace(owner, slots);
    if (added) return freed;
    const Slots before = std::exchange(it->second, slots);
    letGo(before);
    appendFree(before, [&](std::uint16_t address) { return !isHeld(before.universe, address); }, freed);
    return freed;
}

std::vector<Slots> OutputSlotClaims::drop(const Conversion* owner, const std::optional<Slots>& slots) {
    std::optional<Slots> before;
    if (const auto it = owners_.find(owner); it != owners_.end()) {
        before = it->second;
        owners_.erase(it);
        letGo(*before);
    }
    std::vector<Slots> freed;
    // Its own address whether it held it or not: a conversion that never held it still
    // leaves it free when no one else holds it.
    if (slots) appendFree(*slots, [&](std::uint16_t address) { return !isHeld(slots->universe, address); }, freed);
    if (before && before != slots) {
        appendFree(*before, [&](std::uint16_t address) {
            return !isHeld(before->universe, address) && !covers(slots, before->universe, address);
        }, freed);
    }
    return freed;
}

}  // namespace pelomar
