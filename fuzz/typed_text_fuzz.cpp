// The texts an operator types or pastes, on arbitrary text: channel numbers, zone-action
// commands, OTP degree and scale entries, identifiers from the pasteboard and addresses.
// Results must keep what their readers promise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/base/Uuid.h"
#include "model/CaptureSet.h"
#include "model/TextEntry.h"
#include "protocols/otp/OTPModule.h"
#include "shell/ports/Pasteboard.h"
#include "spatial/ZoneAction.h"

namespace {

// Ends the process on a broken promise, so the fuzzer keeps the input that caused it.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace pelomar;

    if (parseChannelNumber(text)) {
        // Drops a single leading sign before the digit test: "+12" is checked as "12", while "+"
        // alone leaves nothing and must not have been accepted.
        const std::string_view digits = text.substr(!text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0);
        check(!digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit), "a channel number of other characters");
    }

    const ZoneCommandParts parts = zoneCommandParts(text);
    check(!(parts.value && parts.text), "a command with both a number and a text");
    if (parts.value || parts.text) {
        // The address must be an exact prefix, with the sign right behind it: for "a=5" the
        // address is "a" and text[1] is '='.
        check(text.substr(0, parts.address.size()) == parts.address && text[parts.address.size()] == '=',
              "the address is not the text before the sign");
    } else {
        check(parts.address == text, "a command without an argument lost text");
    }

    (void)otp::OTPModuleRotation::valueFromDegrees(text);
    (void)otp::OTPModuleRotationVelAccel::valueFromDegrees(text);
    (void)otp::OTPModuleScale::valueFromScale(text);

    // Compares the identifiers rather than the texts, since toString need not repeat the spelling
    // that was typed; only the value has to survive the round trip.
    if (const std::optional<Uuid> uuid = Uuid::fromString(text))
        check(Uuid::fromString(uuid->toString()) == uuid, "an identifier does not read back");
    Pasteboard pasteboard("fuzz");
    pasteboard.setString(std::string(text));
    // Commas separate the parts, so n commas make n + 1 of them: "x,y" may give two identifiers at
    // most. Fewer is fine, as arbitrary parts need not be identifiers.
    const std::size_t pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1;
    check(pasteboard.readIdentifiers().size() <= pieces, "more identifiers than parts");

    // The ranges are checked only on an accepted address; a refused text has nothing to hold to.
    if (auto address = parseDMXAddress(text)) {
        check(address->universe >= 1 && address->universe <= 255, "universe out of range");
        check(address->address >= 1 && address->address <= 512, "address out of range");
    }
    if (auto ip = isValidIPAddress(text)) check(*ip == text, "address text changed");
    return 0;
}
