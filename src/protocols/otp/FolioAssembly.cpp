#include "protocols/otp/FolioAssembly.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pelomar::otp {
namespace {

struct PointKey {
    OTPAddress address;
    std::uint8_t priority = 0;
    friend bool operator==(const PointKey&, const PointKey&) = default;
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& key) const noexcept {
        return std::hash<OTPAddress>{}(key.address) * 31u + key.priority;
    }
};

PointKey keyOf(const ConsumerPoint& point) {
    return {point.address, point.priority};
}

bool hasModule(const ConsumerPoint& point, OTPModuleIdentifier identifier) {
    return std::any_of(point.modules.begin(), point.modules.end(),
                       [&](const OTPModule& m) { return moduleIdentifier(m) == identifier; });
}

// A producer carries a point whose modules overflow a page on the next page under a copy of
// its point layer: both halves belong to one point.
std::vector<ConsumerPoint> joinSplitPoints(std::vector<ConsumerPoint> points) {
    std::vector<ConsumerPoint> joined;
    joined.reserve(points.size());
    std::unordered_map<PointKey, std::size_t, PointKeyHash> index;
    index.reserve(points.size());
    for (ConsumerPoint& point : points) {
        auto [it, inserted] = index.emplace(keyOf(point), joined.size());
        if (inserted) {
            joined.push_back(std::move(point));
            continue;
        }
        ConsumerPoint& whole = joined[it->second];
        for (OTPModule& module : point.modules) {
            if (!hasModule(whole, moduleIdentifier(module))) whole.modules.push_back(std::move(module));
        }
    }
    return joined;
}

}  // namespace

std::optional<FolioApplication> PendingFolios::add(Folio fragment) {
    if (fragment.pages.empty()) return std::nullopt;
    const std::uint16_t page = fragment.pages.front();

    std::size_t touched = 0;
    auto same = std::find_if(folios_.begin(), folios_.end(),
                             [&](const Pending& pending) { return pending.number == fragment.number; });
    if (same != folios_.end()) {
        // The first page fixed the folio's size; a page past it cannot complete it.
        if (page > same->lastPage || !same->received.insert(page).second) return std::nullopt;
        same->points.insert(same->points.end(), std::make_move_iterator(fragment.points.begin()),
                            std::make_move_iterator(fragment.points.end()));
        touched = static_cast<std::size_t>(same - folios_.begin());
    } else {
        if (!folios_.empty() && static_cast<std::uint32_t>(folios_.back().number - fragment.number) < 0x10000u) {
            return std::nullopt;  // a late page of an older folio
        }
        if (page > fragment.lastPage) return std::nullopt;
        Pending pending;
        pending.number = fragment.number;
        pending.lastPage = fragment.lastPage;
        pending.fullPointSet = fragment.fullPointSet;
        pending.received.insert(page);
        pending.points = std::move(fragment.points);
        folios_.push_back(std::move(pending));
        touched = folios_.size() - 1;
    }

    if (folios_[touched].complete()) {
        return take(touched, folios_[touched].fullPointSet ? FolioApplication::Kind::fullPointSet
                                                           : FolioApplication::Kind::changes);
    }
    if (folios_.size() < kMaxPendingFolios) return std::nullopt;

    // Too many wait: the oldest folio that only changes points is merged in, with every
    // full point set older than it dropped.
    std::size_t k = 0;
    if (folios_.front().fullPointSet) {
        auto changes = std::find_if(folios_.begin() + 1, folios_.end(),
                                    [](const Pending& pending) { return !pending.fullPointSet; });
        if (changes == folios_.end()) {
            // Only full point sets wait, none complete: drop the oldest so the list stays capped.
            folios_.erase(folios_.begin());
            return std::nullopt;
        }
        k = static_cast<std::size_t>(changes - folios_.begin());
    }
    return take(k, FolioApplication::Kind::backlog);
}

FolioApplication PendingFolios::take(std::size_t index, FolioApplication::Kind kind) {
    FolioApplication application{kind, joinSplitPoints(std::move(folios_[index].points))};
    folios_.erase(folios_.begin(), folios_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    return application;
}

std::vector<std::uint32_t> PendingFolios::numbers() const {
    std::vector<std::uint32_t> result;
    result.reserve(folios_.size());
    for (const Pending& pending : folios_) result.push_back(pending.number);
    return result;
}

void applyFolio(std::vector<ConsumerPoint>& points, const FolioApplication& folio, std::uint8_t systemNumber,
                std::span<const AddressPointDescription> descriptions) {
    switch (folio.kind) {
        case FolioApplication::Kind::fullPointSet:
            std::erase_if(points, [&](const ConsumerPoint& p) { return p.address.systemNumber == systemNumber; });
            points.insert(points.end(), folio.points.begin(), folio.points.end());
            break;
        case FolioApplication::Kind::changes: {
            std::unordered_map<PointKey, std::size_t, PointKeyHash> index;
            index.reserve(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) index.emplace(keyOf(points[i]), i);
            for (const ConsumerPoint& point : folio.points) {
                auto it = index.find(keyOf(point));
                if (it != index.end()) {
                    points[it->second] = point;
                } else {
                    points.push_back(point);
                }
            }
            break;
        }
        case FolioApplication::Kind::backlog: {
            std::unordered_set<PointKey, PointKeyHash> existing;
            existing.reserve(points.size());
            for (const ConsumerPoint& point : points) existing.insert(keyOf(point));
            for (const ConsumerPoint& point : folio.points) {
                if (!existing.contains(keyOf(point))) points.push_back(point);
            }
            break;
        }
    }
    namePoints(points, descriptions);
}

void namePoints(std::vector<ConsumerPoint>& points, std::span<const AddressPointDescription> descriptions) {
    std::unordered_map<OTPAddress, const std::string*> names;
    names.reserve(descriptions.size());
    for (const AddressPointDescription& description : descriptions) {
        names.emplace(description.address(), &description.pointName);
    }
    static const std::string kNoName;
    for (ConsumerPoint& point : points) {
        auto it = names.find(point.address);
        const std::string& name = it != names.end() ? *it->second : kNoName;
        if (point.name != name) point.name = name;
    }
}

}  // namespace pelomar::otp
