/*
 * Converts IP modes to text and back, with each spelling held once because the reverse look-up
 * compares against the forward one.
 */
#include "protocols/sacn/IPMode.h"

namespace pelomar::sacn {

std::string_view rawValue(sACNIPMode mode) {
    switch (mode) {
        case sACNIPMode::ipv4Only: return "IPv4";
        case sACNIPMode::ipv6Only: return "IPv6";
        case sACNIPMode::ipv4And6: return "IPv4/IPv6";
    }
    return {};
}

std::optional<sACNIPMode> ipModeFromRawValue(std::string_view text) {
    for (sACNIPMode mode : kAllIPModes) {
        // The match is exact, so "ipv4" finds no mode.
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

}  // namespace pelomar::sacn
