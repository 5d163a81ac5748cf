#pragma once

#include <cstdint>
#include <string>

namespace pelomar::net {

// A UDP peer: numeric address text ("127.0.0.1", "::1") and port.
struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

}  // namespace pelomar::net
