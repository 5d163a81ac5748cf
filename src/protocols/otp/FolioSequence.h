#pragma once

#include <cstdint>
#include <optional>
#include <set>

namespace pelomar::otp {

// A folio equal to the last accepted one or up to 65535 behind it (modulo 2^32) is not part
// of the current communication.
constexpr bool isFolioOutOfRange(std::uint32_t stored, std::uint32_t received) {
    return static_cast<std::uint32_t>(stored - received) < 0x10000u;
}

// The folio of the last accepted advertisement of one kind from one peer, with the pages
// taken under it. A sender gives every page of one message the same folio, so a further
// page of that folio is accepted once and only a page seen before counts as out of sequence.
class PagedFolio {
public:
    bool accepts(std::uint32_t folio, std::uint16_t page) const {
        if (!folio_) return true;
        if (folio == *folio_) return !pages_.contains(page);
        return !isFolioOutOfRange(*folio_, folio);
    }
    // True when `folio` is the one stored, so the page adds to the message taken before.
    bool isCurrent(std::uint32_t folio) const { return folio_ && *folio_ == folio; }
    void record(std::uint32_t folio, std::uint16_t page) {
        if (!isCurrent(folio)) {
            folio_ = folio;
            pages_.clear();
        }
        pages_.insert(page);
    }
    void reset() {
        folio_.reset();
        pages_.clear();
    }
    std::optional<std::uint32_t> folio() const { return folio_; }

private:
    std::optional<std::uint32_t> folio_;
    std::set<std::uint16_t> pages_;
};

}  // namespace pelomar::otp
