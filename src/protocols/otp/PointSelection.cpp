/*
 * Reduces the points gathered from several producers to one per address, then works out what the
 * delegate has to be told. selectPoints runs first and sorts, so each later step can rely on
 * ascending addresses. markChanges then sets hasChanges against the stored points, and
 * decideDelivery reads that flag when the addresses are unchanged, so it has to come after
 * markChanges. No state is kept here: the caller holds the stored list and must pass it sorted by
 * address.
 */
#include "protocols/otp/PointSelection.h"

#include <algorithm>

namespace pelomar::otp {
namespace {

// The pointer aims into `modules`, so it holds only while that vector is left alone. Null means no
// module has this identifier.
const OTPModule* findModule(const std::vector<OTPModule>& modules, OTPModuleIdentifier identifier) {
    for (const OTPModule& module : modules) {
        if (moduleIdentifier(module) == identifier) return &module;
    }
    return nullptr;
}

// Producers tied at the top priority: each module type merged across them.
std::optional<ConsumerPoint> combine(std::span<const ConsumerPoint> top) {
    std::vector<OTPModule> all;
    for (const ConsumerPoint& point : top) all.insert(all.end(), point.modules.begin(), point.modules.end());

    // Each identifier once, in order of first appearance, which also fixes the module order of the
    // result: producers with A, B and B, C give A, B, C.
    std::vector<OTPModuleIdentifier> identifiers;
    for (const OTPModule& module : all) {
        const OTPModuleIdentifier identifier = moduleIdentifier(module);
        if (std::find(identifiers.begin(), identifiers.end(), identifier) == identifiers.end()) {
            identifiers.push_back(identifier);
        }
    }

    ConsumerPoint combined;
    // Address and priority are equal throughout `top`, so the first point can supply them. Names
    // may differ; the first producer's wins. `cid` and `sampled` keep their defaults.
    combined.address = top.front().address;
    combined.priority = top.front().priority;
    combined.name = top.front().name;
    for (const OTPModuleIdentifier identifier : identifiers) {
        std::vector<OTPModule> same;
        for (const OTPModule& module : all) {
            if (moduleIdentifier(module) == identifier) same.push_back(module);
        }
        if (same.size() == 1) {
            combined.modules.push_back(std::move(same.front()));
            continue;
        }
        const auto type = standardModuleType(identifier);
        // Without a standard type there is no merge rule, so the first producer's module is kept
        // and the others are dropped.
        if (!type) {
            combined.modules.push_back(std::move(same.front()));
            continue;
        }
        OTPModuleMerge merged = type->merge(same);
        // One excluded module type drops the whole point, including the modules merged before it.
        if (merged.exclude) return std::nullopt;
        // A merge may also give no module without asking for exclusion; the point then goes on
        // without that type.
        if (merged.module) combined.modules.push_back(std::move(*merged.module));
    }
    return combined;
}

std::vector<OTPAddress> addressesOf(std::span<const ConsumerPoint> points) {
    std::vector<OTPAddress> addresses;
    addresses.reserve(points.size());
    for (const ConsumerPoint& point : points) {
        // Only the last address is compared, so equal addresses must be adjacent, as they are in a
        // sorted list.
        if (addresses.empty() || addresses.back() != point.address) addresses.push_back(point.address);
    }
    return addresses;
}

}  // namespace

SelectedPoints selectPoints(std::vector<ConsumerPoint> gathered) {
    // Address ascending, priority descending; equal points keep producer order.
    std::stable_sort(gathered.begin(), gathered.end());
    SelectedPoints result;
    // Taken before the loop moves points out of `gathered`.
    result.addresses = addressesOf(gathered);
    result.points.reserve(result.addresses.size());

    for (std::size_t first = 0; first < gathered.size();) {
        // `end` closes the run of one address, `topEnd` the part of it at the highest priority.
        // With priorities 120, 120, 100 they are first + 3 and first + 2: the first two are merged
        // and the third is ignored.
        std::size_t end = first + 1;
        while (end < gathered.size() && gathered[end].address == gathered[first].address) ++end;
        std::size_t topEnd = first + 1;
        while (topEnd < end && gathered[topEnd].priority == gathered[first].priority) ++topEnd;
        if (topEnd - first == 1) {
            // A single winner is moved whole and so keeps its `cid` and `sampled`. The moved-from
            // point is not read again, since the next run starts at `end`.
            result.points.push_back(std::move(gathered[first]));
        } else if (auto combined = combine(std::span(gathered).subspan(first, topEnd - first))) {
            result.points.push_back(std::move(*combined));
        }
        first = end;
    }
    return result;
}

void markChanges(std::vector<ConsumerPoint>& selected, std::span<const ConsumerPoint> stored) {
    for (ConsumerPoint& point : selected) {
        // The stored list is sorted by address; its first point of an address is the one compared.
        auto it = std::lower_bound(stored.begin(), stored.end(), point.address,
                                   [](const ConsumerPoint& p, const OTPAddress& a) { return p.address < a; });
        if (it == stored.end() || it->address != point.address) {
            point.hasChanges = true;
            continue;
        }
        // Assigned either way, so a flag left from earlier is cleared when nothing differs.
        point.hasChanges = hasChangedFrom(point, *it);
    }
}

bool hasChangedFrom(const ConsumerPoint& point, const ConsumerPoint& stored) {
    if (point.priority != stored.priority || point.name != stored.name) return true;
    // Walks the new modules only, which is why a module found just in `stored` goes unnoticed,
    // while one missing from `stored` counts as a change.
    for (const OTPModule& module : point.modules) {
        const OTPModule* before = findModule(stored.modules, moduleIdentifier(module));
        if (before == nullptr || !(*before == module)) return true;
    }
    return false;
}

PointDelivery decideDelivery(const SelectedPoints& selected, std::span<const ConsumerPoint> stored) {
    PointDelivery delivery;
    // Both lists are ascending without duplicates, so comparing them in order compares the sets.
    // If all points have gone, this delivers replaceAllPoints with an empty list.
    if (addressesOf(stored) != selected.addresses) {
        delivery.kind = PointDelivery::Kind::replaceAllPoints;
        delivery.points.reserve(selected.points.size());
        for (const ConsumerPoint& point : selected.points) delivery.points.push_back(makeOTPPoint(point));
        return delivery;
    }
    for (const ConsumerPoint& point : selected.points) {
        if (point.hasChanges) delivery.points.push_back(makeOTPPoint(point));
    }
    if (!delivery.points.empty()) delivery.kind = PointDelivery::Kind::changedPoints;
    return delivery;
}

OTPPoint makeOTPPoint(const ConsumerPoint& point) {
    OTPPoint result(point.address, point.priority, point.name);
    result.modules = point.modules;
    result.cid = point.cid;
    result.sampled = point.sampled;
    return result;
}

}  // namespace pelomar::otp
