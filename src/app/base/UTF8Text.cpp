/*
 * Decodes UTF-8 one code point at a time and builds validation, repair and cutting at character
 * boundaries on that. decodeUTF8 reports a size of at least one byte even for malformed input, so
 * every loop that advances by it ends. The boundary search turns code points into break classes
 * through a range table, then judges each neighbouring pair, carrying a little state for rules
 * that look further back. Nothing is kept between calls, and returned views point into the
 * caller's bytes.
 */
#include "app/base/UTF8Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pelomar {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Values must stay below 0x10: the table packs the class into the low bits and kPictographic into
// the bit above them.
enum Break : std::uint8_t {
    kOther,
    kCR,
    kLF,
    kControl,
    kExtend,
    kZWJ,
    kRegionalIndicator,
    kPrepend,
    kSpacingMark,
    kL,
    kV,
    kT,
    kLV,
    kLVT,
};
// Extended_Pictographic code points are all of break class Other.
constexpr std::uint8_t kPictographic = 0x10;

struct Range {
    char32_t first;
    char32_t last;
    std::uint8_t property;
};

// Must be sorted by first code point without overlaps, because propertyOf searches it by halving.
constexpr Range kRanges[] = {
#include "app/base/GraphemeBreakTable.inc"
};

std::uint8_t propertyOf(char32_t codePoint) {
    // Hangul syllables are computed: each block of 28 starts with the LV form, so U+AC00 gives kLV
    // and U+AC01 gives kLVT.
    if (codePoint >= 0xAC00 && codePoint <= 0xD7A3) {
        return (codePoint - 0xAC00) % 28 == 0 ? std::uint8_t{kLV} : std::uint8_t{kLVT};
    }
    // Finds the first range starting after the code point; the one before it is the only range
    // that can contain it.
    const auto* it = std::upper_bound(std::begin(kRanges), std::end(kRanges), codePoint,
                                      [](char32_t c, const Range& r) { return c < r.first; });
    if (it == std::begin(kRanges)) return kOther;
    --it;
    return codePoint <= it->last ? it->property : std::uint8_t{kOther};
}

bool isControl(std::uint8_t b) { return b == kCR || b == kLF || b == kControl; }

// The boundary rules of the extended grapheme cluster, in their standard order.
bool breaksBetween(std::uint8_t previous, std::uint8_t current, std::size_t regionalIndicatorRun,
                   bool joinerAfterPictograph) {
    const std::uint8_t prev = previous & ~kPictographic;
    const std::uint8_t cur = current & ~kPictographic;
    // Has to precede the control test, which would otherwise split CR LF.
    if (prev == kCR && cur == kLF) return false;
    if (isControl(prev) || isControl(cur)) return true;
    if (prev == kL && (cur == kL || cur == kV || cur == kLV || cur == kLVT)) return false;
    if ((prev == kLV || prev == kV) && (cur == kV || cur == kT)) return false;
    if ((prev == kLVT || prev == kT) && cur == kT) return false;
    if (cur == kExtend || cur == kZWJ || cur == kSpacingMark) return false;
    if (prev == kPrepend) return false;
    if (prev == kZWJ && (current & kPictographic) != 0 && joinerAfterPictograph) return false;
    // The run counts indicators up to and including the previous one. An odd run leaves one
    // unpaired, so the second joins the first (run 1) and the third starts a new cluster (run 2).
    if (prev == kRegionalIndicator && cur == kRegionalIndicator) return regionalIndicatorRun % 2 == 0;
    return true;
}

}  // namespace

// The offset must lie inside the text, since the lead byte is read before any length check.
UTF8CodePoint decodeUTF8(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[offset + i]); };
    const std::size_t available = text.size() - offset;
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};

    std::size_t size = 0;
    char32_t codePoint = 0;
    // These bounds apply to the second byte only; E0 80 80 fails because 0x80 is below 0xA0.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};
    }
    if (available < size) return {kReplacementCharacter, 1, false};
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t next = byte(i);
        const std::uint8_t min = i == 1 ? low : 0x80;
        const std::uint8_t max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return {kReplacementCharacter, 1, false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    return {codePoint, size, true};
}

bool isValidUTF8(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Names and fields are mostly ASCII, checked here eight bytes at a time.
        std::uint64_t word = 0;
        if (text.size() - offset >= sizeof word) {
            std::memcpy(&word, text.data() + offset, sizeof word);
            // A set top bit in any byte means non-ASCII; the mask is the same for each byte, so
            // byte order does not matter.
            if ((word & 0x8080808080808080ULL) == 0) {
                offset += sizeof word;
                continue;
            }
        }
        const UTF8CodePoint d = decodeUTF8(text, offset);
        if (!d.wellFormed) return false;
        offset += d.size;
    }
    return true;
}

// Empty input gives an empty view, not nullopt.
std::optional<std::string_view> utf8Text(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

std::string repairedUTF8(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const UTF8CodePoint d = decodeUTF8(text, offset);
        if (d.wellFormed) {
            repaired.append(text.substr(offset, d.size));
        } else {
            // Three bytes replace one, so the result can outgrow the reserved size.
            repaired.append("\xEF\xBF\xBD");
        }
        offset += d.size;
    }
    return repaired;
}

// The offset should be a cluster boundary, as the state starts fresh there and earlier text is not
// consulted.
std::size_t nextGraphemeClusterBoundary(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    const UTF8CodePoint first = decodeUTF8(text, offset);
    std::uint8_t previous = first.wellFormed ? propertyOf(first.value) : std::uint8_t{kOther};
    std::size_t regionalIndicatorRun = (previous == kRegionalIndicator) ? 1 : 0;
    bool inPictograph = (previous & kPictographic) != 0;  // pictograph, then Extend*
    bool joinerAfterPictograph = false;

    std::size_t position = offset + first.size;
    while (position < text.size()) {
        const UTF8CodePoint d = decodeUTF8(text, position);
        const std::uint8_t current = d.wellFormed ? propertyOf(d.value) : std::uint8_t{kControl};
        // A malformed byte on either side ends the cluster.
        if (!d.wellFormed || !first.wellFormed) return position;
        if (breaksBetween(previous, current, regionalIndicatorRun, joinerAfterPictograph)) return position;

        // The state is updated only after the break decision, so that decision sees the text up to
        // the previous code point. For pictograph, ZWJ, pictograph, the joiner sets
        // joinerAfterPictograph and the second pictograph then stays attached. Extend marks before
        // the joiner leave inPictograph set; one after it clears the joiner flag.
        const std::uint8_t cls = current & ~kPictographic;
        if ((current & kPictographic) != 0) {
            inPictograph = true;
            joinerAfterPictograph = false;
        } else if (cls == kExtend) {
            joinerAfterPictograph = false;
        } else if (cls == kZWJ) {
            joinerAfterPictograph = inPictograph;
            inPictograph = false;
        } else {
            inPictograph = false;
            joinerAfterPictograph = false;
        }
        regionalIndicatorRun = cls == kRegionalIndicator ? regionalIndicatorRun + 1 : 0;
        previous = current;
        position += d.size;
    }
    return text.size();
}

std::string_view truncatedToUTF8Length(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = nextGraphemeClusterBoundary(text, end);
        // Clusters are taken whole or not at all: "e" with a two-byte combining accent and a limit
        // of 2 gives an empty view.
        if (next > maxBytes) break;
        end = next;
    }
    return text.substr(0, end);
}

std::string_view trimmedNULs(std::string_view text) {
    const std::size_t first = text.find_first_not_of('\0');
    if (first == std::string_view::npos) return {};
    // For NUL, a, b, NUL the first index is 1 and the last 2, giving length 2.
    return text.substr(first, text.find_last_not_of('\0') - first + 1);
}

}  // namespace pelomar
