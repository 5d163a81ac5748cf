#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "protocols/otp/AddressPointDescription.h"
#include "protocols/otp/Folio.h"
#include "protocols/otp/OTPPoint.h"

namespace pelomar::otp {

// Incomplete folios kept per producer and system; one more forces the oldest out.
inline constexpr std::size_t kMaxPendingFolios = 6;

// A folio taken from the pending ones, ready to rewrite the producer's points. Its points are
// one per address and priority: a point the producer split over pages is whole again.
struct FolioApplication {
    enum class Kind {
        fullPointSet,  // replaces every point of the system
        changes,       // its points replace those of the same address and priority
        backlog,       // forced out incomplete: only adds points the producer lacks
    };
    Kind kind = Kind::changes;
    std::vector<ConsumerPoint> points;
};

class PendingFolios;

// The memory that the incomplete folios of every producer of one consumer may hold together,
// counted as an estimate of their heap use. A folio that would pass it drops the oldest ones,
// itself included when it alone is too big. Used on the consumer's queue.
class FolioBudget {
public:
    static constexpr std::size_t kDefaultMaxBytes = 8u << 20;

    explicit FolioBudget(std::size_t maxBytes = kDefaultMaxBytes) : maxBytes_(maxBytes) {}
    FolioBudget(const FolioBudget&) = delete;
    FolioBudget& operator=(const FolioBudget&) = delete;

    std::size_t bytes() const { return bytes_; }
    std::size_t maxBytes() const { return maxBytes_; }
    std::size_t folioCount() const { return order_.size(); }

private:
    friend class PendingFolios;
    struct Entry {
        PendingFolios* owner;
        std::uint32_t number;
    };

    void makeRoom();

    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::list<Entry> order_;  // oldest first
};

// The transform folios of one producer for one system that still wait for pages, oldest first.
// Each is charged to the budget of its first page until it completes or is dropped.
class PendingFolios {
public:
    PendingFolios() = default;
    ~PendingFolios();
    PendingFolios(const PendingFolios&) = delete;
    PendingFolios& operator=(const PendingFolios&) = delete;

    // Takes one page; gives the folio to apply when this page completes it or when too many
    // wait. Duplicate pages, pages past the folio's last page and late pages of older folios
    // are dropped. `budget` must be the same on every call and outlive this object.
    std::optional<FolioApplication> add(Folio fragment, FolioBudget& budget);

    std::size_t size() const { return folios_.size(); }
    bool empty() const { return folios_.empty(); }
    void clear();
    std::vector<std::uint32_t> numbers() const;

private:
    friend class FolioBudget;
    struct Pending {
        std::uint32_t number = 0;
        std::uint16_t lastPage = 0;
        bool fullPointSet = false;
        std::set<std::uint16_t> received;  // grows with the pages that came, whatever lastPage claims
        std::vector<ConsumerPoint> points;
        std::size_t bytes = 0;
        std::list<FolioBudget::Entry>::iterator entry;

        bool complete() const { return received.size() == std::size_t{lastPage} + 1; }
    };

    FolioApplication take(std::size_t index, FolioApplication::Kind kind);
    // Erases folios [first, last), giving their bytes back to the budget.
    void erase(std::size_t first, std::size_t last);
    void dropByBudget(std::uint32_t number);

    std::vector<Pending> folios_;
    FolioBudget* budget_ = nullptr;
};

// Point order within one producer: address ascending, then priority descending.
struct PointKey {
    OTPAddress address;
    std::uint8_t priority = 0;

    friend bool operator==(const PointKey&, const PointKey&) = default;
    friend bool operator<(const PointKey& a, const PointKey& b) {
        if (a.address != b.address) return a.address < b.address;
        return a.priority > b.priority;
    }
};

// The entry of `key` in an ordered map or set, tried at `at` first and searched for only
// when that is another key: keys taken in order mostly follow the one found before, so a
// caller passing the entry just past it mostly finds the key there.
template <typename Container, typename Key>
auto findFrom(Container& container, decltype(container.begin()) at, const Key& key) -> decltype(container.begin()) {
    if (at != container.end()) {
        if constexpr (requires { at->first; }) {
            if (at->first == key) return at;
        } else if (*at == key) {
            return at;
        }
    }
    return container.find(key);
}

// One producer's points, one per address and priority.
using ProducerPoints = std::map<PointKey, ConsumerPoint>;
// One producer's point names by address, from its name advertisements.
using PointNames = std::map<OTPAddress, std::string>;

// The points of `points` at one address, highest priority first.
std::pair<ProducerPoints::iterator, ProducerPoints::iterator> pointsAt(ProducerPoints& points, OTPAddress address);
std::pair<ProducerPoints::const_iterator, ProducerPoints::const_iterator> pointsAt(const ProducerPoints& points,
                                                                                   OTPAddress address);

// Rewrites one producer's points with a folio of `systemNumber` and names the points it
// brought (empty when `names` has none for the address). A new point is refused once the
// producer holds `maxPoints`. Gives the addresses whose points were added, replaced or
// removed; the cost follows the folio and the points it removes, not all points held. The
// folio's points are taken; a point it replaced leaves its module list in the folio's entry.
std::vector<OTPAddress> applyFolio(ProducerPoints& points, FolioApplication& folio, std::uint8_t systemNumber,
                                   const PointNames& names, std::size_t maxPoints);

// Addresses marked between a consumer's ticks. Marks are appended as they come and sorted
// when read, so marking a folio's points writes one run of memory instead of walking a
// tree. Duplicates are folded as the list grows, so it holds at most about twice the
// distinct addresses.
class AddressMarks {
public:
    void mark(OTPAddress address) {
        marks_.push_back(key(address));
        if (marks_.size() >= foldAt_) fold();
    }
    // In address order, each once.
    const std::vector<OTPAddress>& sorted();
    void clear() { marks_.clear(); }

private:
    // As one number, in the order OTPAddress compares: system, group, point.
    static std::uint64_t key(OTPAddress a) {
        return std::uint64_t{a.systemNumber} << 48 | std::uint64_t{a.groupNumber} << 32 | a.pointNumber;
    }
    void fold();

    static constexpr std::size_t kFirstFold = 1024;
    std::vector<std::uint64_t> marks_;
    std::size_t foldAt_ = kFirstFold;
    std::vector<OTPAddress> sorted_;
};

// Takes the names of a name advertisement into `names` (the first entry of an address in
// `received` wins, addresses it lacks keep theirs; a new address is refused once `maxNames`
// are held) and renames the points concerned. Gives the addresses of renamed points.
std::vector<OTPAddress> mergePointNames(PointNames& names, ProducerPoints& points,
                                        std::span<const AddressPointDescription> received, std::size_t maxNames);

}  // namespace pelomar::otp
