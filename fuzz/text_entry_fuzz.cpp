// The operator's text entries on arbitrary text: numeric entry in its three types, DMX
// address text and address checks. Results must stay inside their documented ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "model/Formatting.h"
#include "model/TextEntry.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace pelomar;

    // The 10.0 passed in is the value to fall back on, which the check on invalid entries below
    // relies on.
    const double value = parseNumericEntry(text, 10.0);
    check(std::isfinite(value), "numeric entry gave a non-finite value");
    // Reads as "if the entry is invalid, the value is still exactly 10.0". A valid entry may give
    // 10.0 as well, so the reverse is not checked.
    check(isValidNumericEntry(text) || value == 10.0, "an invalid entry changed the value");
    check(std::isfinite(parseNumericEntryFloat(text, 10.0f)), "float entry gave a non-finite value");
    (void)parseNumericEntryInt(text, INT64_MAX);
    (void)parseNumericEntryInt(text, INT64_MIN);

    // Called without a policy, the parser must keep to universes 1 to 255; the loop below passes
    // policies that reach up to kLargestSACNUniverse.
    if (auto address = parseDMXAddress(text)) {
        check(address->universe >= 1 && address->universe <= 255, "universe out of range");
        check(address->address >= 1 && address->address <= 512, "address out of range");
    }
    // The outline's address cells: sACN-wide absolute slots, the override's 0/0, 16-bit.
    for (const DMXAddressPolicy policy : {DMXAddressPolicy{kLargestSACNUniverse, false, false},
                                          DMXAddressPolicy{kLargestSACNUniverse, true, false},
                                          DMXAddressPolicy{kLargestSACNUniverse, false, true}}) {
        const auto address = parseDMXAddress(text, policy);
        if (!address) continue;
        // Under zeroOverride a zero universe is allowed, but only with a zero address; the
        // continue keeps 0/0 from the range checks below, which it would fail. Under the other
        // policies a zero universe does reach them and aborts.
        if (policy.zeroOverride && address->universe == 0) {
            check(address->address == 0, "a zero universe with a slot");
            continue;
        }
        check(address->universe >= 1 && address->universe <= kLargestSACNUniverse, "sACN universe out of range");
        // A 16-bit value takes two neighbouring slots, so its first can be at most 511, with the
        // second at 512.
        check(address->address >= 1 && address->address <= (policy.bit16 ? 511 : 512), "slot out of range");
    }
    if (auto ip = isValidIPAddress(text)) check(*ip == text, "address text changed");
    if (auto number = readDouble(text)) (void)formatNumber(*number);
    return 0;
}
