/*
 * Writes a universe number as the two closing bytes of a multicast address, high byte first, after
 * the address family's prefix.
 */
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar::sacn {

namespace {

void appendHexByte(std::string& out, unsigned byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[(byte >> 4) & 0xF]);
    out.push_back(kDigits[byte & 0xF]);
}

}  // namespace

std::string ipv4MulticastAddress(std::uint16_t universe) {
    std::string out(ipv4MulticastPrefix);
    // Universe 258 is 0x0102, so 1.2 is appended.
    out += std::to_string(universe >> 8);
    out += '.';
    out += std::to_string(universe & 0xFF);
    return out;
}

std::string ipv6MulticastAddress(std::uint16_t universe) {
    std::string out(ipv6MulticastPrefix);
    // Each byte keeps its leading zero: universe 258 ends in 01:02.
    appendHexByte(out, universe >> 8);
    out += ':';
    appendHexByte(out, universe & 0xFF);
    return out;
}

}  // namespace pelomar::sacn
