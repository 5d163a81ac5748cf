#include "model/AddressRenumber.h"

namespace pelomar {

namespace {

// The size of a negative group, without overflowing at the smallest number.
std::uint64_t groupSize(std::int64_t grouping) {
    return grouping < 0 ? 0 - static_cast<std::uint64_t>(grouping) : static_cast<std::uint64_t>(grouping);
}

}  // namespace

bool renumberGroupingDivides(std::int64_t grouping, std::size_t count) {
    const std::uint64_t group = groupSize(grouping);
    return group != 0 && count % group == 0;
}

RenumberPlan planRenumber(DMXAddress start, std::int64_t offset, std::int64_t grouping,
                          std::span<const RenumberItem> items, std::int64_t lastUniverse) {
    const auto n = static_cast<std::int64_t>(items.size());
    if (!renumberGroupingDivides(grouping, items.size())) return {{}, RenumberRefusal::grouping};
    const std::uint64_t group = groupSize(grouping);
    if (offset >= kSlotsPerUniverse && offset % kSlotsPerUniverse != 0) return {{}, RenumberRefusal::offset};
    // Universes per step past the end of one: 1 for offsets up to 512, whole universes above.
    const std::int64_t step = offset > kSlotsPerUniverse ? offset / kSlotsPerUniverse : 1;

    auto within = [&](const DMXAddress& a, std::int64_t width) {
        return a.universe >= 1 && a.universe <= lastUniverse && a.address >= 1 &&
               a.address + width - 1 <= kSlotsPerUniverse;
    };
    RenumberPlan plan;
    plan.placements.reserve(items.size());
    DMXAddress running = start;
    bool stepped = false;
    for (std::int64_t i = 1; i <= n; ++i) {
        const RenumberItem& item = items[static_cast<std::size_t>(i - 1)];
        if (running.address + item.width - 1 > kSlotsPerUniverse) running = {running.universe + 1, 1};
        // The shadow lies inside the width, so the width's slots are all there is to check.
        if (!within(running, item.width)) return {{}, stepped ? RenumberRefusal::offset : RenumberRefusal::start};
        RenumberPlacement placement{running, std::nullopt};
        if (item.shadowOffset) placement.shadow = DMXAddress{running.universe, running.address + *item.shadowOffset};
        plan.placements.push_back(placement);
        if (static_cast<std::uint64_t>(i) % group != 0) continue;
        stepped = true;
        std::int64_t next = 0;
        if (!__builtin_add_overflow(running.address, offset, &next) && next <= kSlotsPerUniverse) {
            running.address = next;
        } else if (running.universe > lastUniverse - step) {
            running = {lastUniverse + 1, 1};  // refused when an item gets there
        } else {
            running = {running.universe + step, offset < kSlotsPerUniverse ? 1 : running.address};
        }
    }
    return plan;
}

}  // namespace pelomar
