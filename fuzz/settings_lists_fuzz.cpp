// The settings window's list entries on arbitrary text: an input system's ports, an output
// system's destinations and the OTP input's system numbers. Each keeps only what its field
// allows, in range.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "inputs/types/InputSystem.h"
#include "model/InputOutputSetting.h"
#include "model/OutputSystem.h"
#include "model/TextEntry.h"

namespace {

// Aborting is what makes the fuzzer record the input as a failure; the message on standard error
// tells which promise was broken.
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Searches for a neighbouring pair whose left number is greater than or equal to its right one;
// finding none means strictly ascending. {1, 2, 2} fails at the pair 2, 2, while an empty list or
// a single number passes.
bool ascendingOnce(const std::vector<std::int64_t>& numbers) {
    return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<>()) == numbers.end();
}

// Four octets of one to three digits, each at most 255.
bool isDottedAddress(std::string_view text) {
    int octets = 0;
    while (true) {
        // Without a further dot find gives npos, which min turns into the text's length, so the
        // last octet is the whole rest.
        const std::size_t dot = std::min(text.find('.'), text.size());
        const std::string_view octet = text.substr(0, dot);
        // The length and digit tests must stay before std::stoi: they leave it one to three
        // digits, on which it cannot throw.
        if (octet.empty() || octet.size() > 3 || octet.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(octet)) > 255)
            return false;
        ++octets;
        // "1.2.3" ends here with three octets and fails. "1.2.3.4." goes round once more with an
        // empty text and fails on the empty octet.
        if (dot == text.size()) return octets == 4;
        text.remove_prefix(dot + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace pelomar;

    const std::vector<std::int64_t> ports = parsePortList(text);
    check(ascendingOnce(ports), "ports out of order or repeated");
    // The first and last port bound the whole list only because its order was checked just before.
    check(ports.empty() || (ports.front() >= 1 && ports.back() <= 65535), "a port out of range");
    check(ports.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1,
          "more ports than pieces");

    const std::vector<OutputSystem::Destination> destinations = OutputSystem::parseDestinations(text);
    check(destinations.size() <= size / 7, "more destinations than the text holds");
    for (const OutputSystem::Destination& destination : destinations) {
        check(isDottedAddress(destination.hostname), "a destination that is no dotted address");
        in_addr parsed{};
        check(inet_pton(AF_INET, destination.hostname.c_str(), &parsed) == 1,
              "a destination the socket layer cannot read");
        check(!destination.interface || (*destination.interface >= 1 && *destination.interface <= 5),
              "an interface out of range");
        check(!destination.port || (*destination.port >= 1 && *destination.port <= 65535), "a port out of range");
    }

    // One system for every input: each starts a queue of its own.
    static InputSystem_OTP otp;
    // The static system keeps its numbers from one input to the next, so the state to compare with
    // is the one just before this entry, not a default.
    const std::vector<std::int64_t> before = otp.systemNumbers();
    otp.applySetting("Systems (1>200)", InputOutputSetting::Value{std::string(text)});
    const std::vector<std::int64_t> after = otp.systemNumbers();
    check(!after.empty() && ascendingOnce(after), "system numbers empty, out of order or repeated");
    check(after.front() >= 1 && after.back() <= 200, "a system number out of range");
    // Checks one direction only: a change needs a digit in the text, but a text with digits may
    // leave the numbers as they were.
    check(after == before || std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }),
          "a text without digits changed the systems");
    return 0;
}
