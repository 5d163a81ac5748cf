#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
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

// The transform folios of one producer for one system that still wait for pages, oldest first.
class PendingFolios {
public:
    // Takes one page; gives the folio to apply when this page completes it or when too many
    // wait. Duplicate pages, pages past the folio's last page and late pages of older folios
    // are dropped.
    std::optional<FolioApplication> add(Folio fragment);

    std::size_t size() const { return folios_.size(); }
    bool empty() const { return folios_.empty(); }
    void clear() { folios_.clear(); }
    std::vector<std::uint32_t> numbers() const;

private:
    struct Pending {
        std::uint32_t number = 0;
        std::uint16_t lastPage = 0;
        bool fullPointSet = false;
        std::set<std::uint16_t> received;  // grows with the pages that came, whatever lastPage claims
        std::vector<ConsumerPoint> points;

        bool complete() const { return received.size() == std::size_t{lastPage} + 1; }
    };

    FolioApplication take(std::size_t index, FolioApplication::Kind kind);

    std::vector<Pending> folios_;
};

// Rewrites one producer's points with a folio of `systemNumber`, then names every point from
// the producer's name advertisements (empty when it has none for the address).
void applyFolio(std::vector<ConsumerPoint>& points, const FolioApplication& folio, std::uint8_t systemNumber,
                std::span<const AddressPointDescription> descriptions);

// Gives each point the name its address has in `descriptions` (the first entry wins).
void namePoints(std::vector<ConsumerPoint>& points, std::span<const AddressPointDescription> descriptions);

}  // namespace pelomar::otp
