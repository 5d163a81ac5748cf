/*
 * Gathers the pages of transform folios until a folio can be used, then writes it into a
 * producer's points. PendingFolios::add takes each page and returns a FolioApplication once a
 * folio is complete or forced out; applyFolio turns that into edits of the point map and reports
 * the addresses it changed. Every PendingFolios charges the FolioBudget it is given, so with a
 * shared budget a page for one can drop waiting folios of another. Names live apart from points:
 * applyFolio puts known names on arriving points, while mergePointNames renames the points already
 * held.
 */
#include "protocols/otp/FolioAssembly.h"

#include <algorithm>
#include <unordered_map>

namespace pelomar::otp {
namespace {

struct PointKeyHash {
    std::size_t operator()(const PointKey& key) const noexcept {
        return std::hash<OTPAddress>{}(key.address) * 31u + key.priority;
    }
};

PointKey keyOf(const ConsumerPoint& point) {
    return {point.address, point.priority};
}

// What a page costs in memory while it waits: its points with their modules and the
// allocations behind them, and the page's own entry.
constexpr std::size_t kPageBytes = 64;
// Charged once, when a folio's first page arrives, on top of what bytesOf counts for that page.
constexpr std::size_t kFolioBytes = sizeof(std::vector<ConsumerPoint>) + 128;

std::size_t bytesOf(const std::vector<ConsumerPoint>& points) {
    std::size_t bytes = kPageBytes;
    for (const ConsumerPoint& point : points) {
        bytes += sizeof(ConsumerPoint) + 32 + point.modules.size() * sizeof(OTPModule) + point.name.capacity();
    }
    return bytes;
}

bool hasModule(const ConsumerPoint& point, OTPModuleIdentifier identifier) {
    return std::any_of(point.modules.begin(), point.modules.end(),
                       [&](const OTPModule& m) { return moduleIdentifier(m) == identifier; });
}

// A producer carries a point whose modules overflow a page on the next page under a copy of
// its point layer: both halves belong to one point.
std::vector<ConsumerPoint> joinSplitPoints(std::vector<ConsumerPoint> points) {
    // Points listed in key order, as a producer mostly lists them, repeat no key.
    const auto unordered = std::adjacent_find(points.begin(), points.end(), [](const ConsumerPoint& a, const ConsumerPoint& b) {
        // Equal neighbours count as unordered too, so finding none means the keys rise strictly
        // and cannot repeat. A point split over two pages, or pages that came as 1 then 0, can
        // fail this test and go through the join below.
        return !(keyOf(a) < keyOf(b));
    });
    if (unordered == points.end()) return points;
    std::vector<ConsumerPoint> joined;
    joined.reserve(points.size());
    // Maps a key to its position in `joined`, which keeps the points in order of first appearance.
    std::unordered_map<PointKey, std::size_t, PointKeyHash> index;
    index.reserve(points.size());
    for (ConsumerPoint& point : points) {
        auto [it, inserted] = index.emplace(keyOf(point), joined.size());
        if (inserted) {
            joined.push_back(std::move(point));
            continue;
        }
        ConsumerPoint& whole = joined[it->second];
        // The half that came first keeps its fields and modules; the later one only adds modules
        // it lacks. Halves with modules {1, 2} and {2, 3} give {1, 2, 3}, with 2 from the first.
        for (OTPModule& module : point.modules) {
            if (!hasModule(whole, moduleIdentifier(module))) whole.modules.push_back(std::move(module));
        }
    }
    return joined;
}

}  // namespace

void FolioBudget::makeRoom() {
    while (bytes_ > maxBytes_ && !order_.empty()) {
        // A copy, because dropByBudget erases this list entry. Each pass removes one entry, from
        // whichever PendingFolios owns it, so the loop ends.
        const Entry oldest = order_.front();
        oldest.owner->dropByBudget(oldest.number);
    }
}

PendingFolios::~PendingFolios() {
    clear();
}

void PendingFolios::clear() {
    // On an object that never stored a folio the range is empty, so the null `budget_` is not
    // touched.
    erase(0, folios_.size());
}

void PendingFolios::erase(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        // The budget is settled before the folios go, since the byte count and the list iterator
        // are read from them. Every removal passes through here, which keeps `order_` and
        // `folios_` in step.
        budget_->bytes_ -= folios_[i].bytes;
        budget_->order_.erase(folios_[i].entry);
    }
    folios_.erase(folios_.begin() + static_cast<std::ptrdiff_t>(first),
                  folios_.begin() + static_cast<std::ptrdiff_t>(last));
}

// The number must belong to a waiting folio; this holds because a folio and its budget entry are
// created and erased together.
void PendingFolios::dropByBudget(std::uint32_t number) {
    auto it = std::find_if(folios_.begin(), folios_.end(), [&](const Pending& p) { return p.number == number; });
    const auto index = static_cast<std::size_t>(it - folios_.begin());
    erase(index, index + 1);
}

std::optional<FolioApplication> PendingFolios::add(Folio fragment, FolioBudget& budget) {
    // Remembered for erase, which also runs from the destructor, where no budget is passed in.
    budget_ = &budget;
    if (fragment.pages.empty()) return std::nullopt;
    const std::uint16_t page = fragment.pages.front();
    if (folios_.empty() && page == 0 && fragment.lastPage == 0) {
        // A folio of one page with none waiting, the usual case: complete as it comes.
        return FolioApplication{fragment.fullPointSet ? FolioApplication::Kind::fullPointSet
                                                      : FolioApplication::Kind::changes,
                                joinSplitPoints(std::move(fragment.points))};
    }
    // Measured while the fragment still owns its points; both branches below move them away.
    const std::size_t pageBytes = bytesOf(fragment.points);

    std::size_t touched = 0;
    auto same = std::find_if(folios_.begin(), folios_.end(),
                             [&](const Pending& pending) { return pending.number == fragment.number; });
    if (same != folios_.end()) {
        // The first page fixed the folio's size; a page past it cannot complete it.
        if (page > same->lastPage || !same->received.insert(page).second) return std::nullopt;
        same->points.insert(same->points.end(), std::make_move_iterator(fragment.points.begin()),
                            std::make_move_iterator(fragment.points.end()));
        // Both counts grow by the same amount, because erase later gives back exactly the folio's
        // own count.
        same->bytes += pageBytes;
        budget.bytes_ += pageBytes;
        touched = static_cast<std::size_t>(same - folios_.begin());
    } else {
        // The unsigned difference survives wraparound. With 10 as the newest waiting folio, 8
        // gives 2 and is dropped, while 11 gives 0xFFFFFFFF and is accepted.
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
        pending.bytes = kFolioBytes + pageBytes;
        // A list iterator stays valid while other entries come and go and while `folios_`
        // reallocates. The entry holds `this`, so the object must stay at its address.
        pending.entry = budget.order_.insert(budget.order_.end(), FolioBudget::Entry{this, fragment.number});
        budget.bytes_ += pending.bytes;
        folios_.push_back(std::move(pending));
        touched = folios_.size() - 1;
    }

    // Completing a folio also discards every older one still waiting, as take erases up to and
    // including its index.
    if (folios_[touched].complete()) {
        return take(touched, folios_[touched].fullPointSet ? FolioApplication::Kind::fullPointSet
                                                           : FolioApplication::Kind::changes);
    }
    // The sixth waiting folio triggers this, so at most five are left when add returns.
    if (folios_.size() >= kMaxPendingFolios) {
        // Too many wait: the oldest folio that only changes points is merged in, with every
        // full point set older than it dropped.
        std::size_t k = 0;
        if (folios_.front().fullPointSet) {
            auto changes = std::find_if(folios_.begin() + 1, folios_.end(),
                                        [](const Pending& pending) { return !pending.fullPointSet; });
            if (changes == folios_.end()) {
                // Only full point sets wait, none complete: drop the oldest so the list stays capped.
                erase(0, 1);
                budget.makeRoom();
                return std::nullopt;
            }
            k = static_cast<std::size_t>(changes - folios_.begin());
        }
        // If five full point sets wait and the sixth folio holds changes, k is 5: that folio is
        // handed out and all six leave the list.
        FolioApplication backlog = take(k, FolioApplication::Kind::backlog);
        budget.makeRoom();  // the page that came may outweigh the folio taken
        return backlog;
    }
    budget.makeRoom();
    return std::nullopt;
}

FolioApplication PendingFolios::take(std::size_t index, FolioApplication::Kind kind) {
    // The points can be moved out before the erase, because the refund uses the stored byte count
    // and not the points.
    FolioApplication application{kind, joinSplitPoints(std::move(folios_[index].points))};
    erase(0, index + 1);
    return application;
}

std::vector<std::uint32_t> PendingFolios::numbers() const {
    std::vector<std::uint32_t> result;
    result.reserve(folios_.size());
    for (const Pending& pending : folios_) result.push_back(pending.number);
    return result;
}

namespace {

// One search: an address mostly has one point, so its end is a step away.
template <typename Points>
auto pointRange(Points& points, OTPAddress address) {
    // Priorities sort in descending order, so 255 gives the lowest key an address can have and the
    // search lands on its first point.
    const auto first = points.lower_bound(PointKey{address, 255});
    auto last = first;
    while (last != points.end() && last->first.address == address) ++last;
    return std::pair{first, last};
}

}  // namespace

std::pair<ProducerPoints::iterator, ProducerPoints::iterator> pointsAt(ProducerPoints& points, OTPAddress address) {
    return pointRange(points, address);
}

std::pair<ProducerPoints::const_iterator, ProducerPoints::const_iterator> pointsAt(const ProducerPoints& points,
                                                                                   OTPAddress address) {
    return pointRange(points, address);
}

namespace {

// The static empty string lets a miss return a reference that stays valid after the call.
const std::string& nameOf(const PointNames& names, OTPAddress address) {
    static const std::string kNoName;
    auto it = names.find(address);
    return it != names.end() ? it->second : kNoName;
}

}  // namespace

// Removal runs before insertion, so points dropped by a full point set make room under `maxPoints`
// for new ones. The result can name an address twice, for example when priority 100 is removed
// there and priority 120 added.
std::vector<OTPAddress> applyFolio(ProducerPoints& points, FolioApplication& folio, std::uint8_t systemNumber,
                                   const PointNames& names, std::size_t maxPoints) {
    std::vector<OTPAddress> touched;
    touched.reserve(folio.points.size());
    if (folio.kind == FolioApplication::Kind::fullPointSet) {
        // The system's points that the folio does not list go.
        std::set<PointKey> listed;
        for (const ConsumerPoint& point : folio.points) listed.insert(keyOf(point));
        auto it = points.lower_bound(PointKey{{systemNumber, 0, 0}, 255});
        while (it != points.end() && it->first.address.systemNumber == systemNumber) {
            // A listed point stays for now; the loop below replaces it in place.
            if (listed.contains(it->first)) {
                ++it;
                continue;
            }
            touched.push_back(it->first.address);
            it = points.erase(it);
        }
    }
    // A folio mostly lists its points in key order, as they are held.
    auto next = points.begin();
    for (ConsumerPoint& point : folio.points) {
        const PointKey key = keyOf(point);
        auto it = findFrom(points, next, key);
        if (it != points.end() && folio.kind == FolioApplication::Kind::backlog) {
            next = std::next(it);
            continue;  // the held point wins
        }
        // The limit stops only new keys; a point already held is still replaced when the producer
        // is full.
        if (it == points.end() && points.size() >= maxPoints) continue;
        point.name = nameOf(names, key.address);
        touched.push_back(key.address);
        if (it != points.end()) {
            // The old modules are saved first, as the assignment that follows would overwrite
            // them.
            std::vector<OTPModule> replaced = std::move(it->second.modules);
            it->second = std::move(point);
            point.modules = std::move(replaced);
        } else {
            it = points.emplace(key, std::move(point)).first;
        }
        next = std::next(it);
    }
    return touched;
}

void AddressMarks::fold() {
    std::sort(marks_.begin(), marks_.end());
    marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
    // Waiting for the list to double keeps repeated sorting cheap: 3000 distinct marks set the
    // next fold at 6000, while 200 leave it at 1024.
    foldAt_ = std::max(kFirstFold, 2 * marks_.size());
}

// The reference is to a member that the next call refills, so read it before calling again.
const std::vector<OTPAddress>& AddressMarks::sorted() {
    fold();
    sorted_.clear();
    for (const std::uint64_t k : marks_) {
        // Undoes key(): system 1, group 2, point 3 is 0x0001000200000003. Shifted by 32 it is
        // 0x00010002, and the cast to 16 bits leaves group 2.
        sorted_.push_back({static_cast<std::uint8_t>(k >> 48), static_cast<std::uint16_t>(k >> 32),
                           static_cast<std::uint32_t>(k)});
    }
    return sorted_;
}

std::vector<OTPAddress> mergePointNames(PointNames& names, ProducerPoints& points,
                                        std::span<const AddressPointDescription> received, std::size_t maxNames) {
    std::vector<OTPAddress> renamed;
    std::set<OTPAddress> taken;
    for (const AddressPointDescription& description : received) {
        const OTPAddress address = description.address();
        // `names` cannot tell a repeat within this advertisement from a name known earlier, so the
        // addresses seen in this call are tracked separately.
        if (!taken.insert(address).second) continue;
        auto it = names.find(address);
        if (it == names.end()) {
            if (names.size() >= maxNames) continue;
            it = names.emplace(address, description.pointName).first;
        } else {
            it->second = description.pointName;
        }
        auto [first, last] = pointsAt(points, address);
        for (; first != last; ++first) {
            // Points that already carry the name are not reported, so repeating an unchanged
            // advertisement gives an empty result. An address with two renamed priorities appears
            // twice.
            if (first->second.name == it->second) continue;
            first->second.name = it->second;
            renamed.push_back(address);
        }
    }
    return renamed;
}

}  // namespace pelomar::otp
