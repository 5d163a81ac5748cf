#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pelomar::sacn::DMX {

// Slots of one universe. Nothing ever changes it, and the DMP builder's fixed header is
// only right for 512, so it is a constant.
inline constexpr std::size_t addressCount = 512;

enum class STARTCode : std::uint8_t {
    null = 0x00,                // the DMP layer carries slot levels
    perAddressPriority = 0xDD,  // the DMP layer carries per-slot priorities
};

constexpr std::uint8_t rawValue(STARTCode code) { return static_cast<std::uint8_t>(code); }

// Any byte other than the two known START codes gives no value.
constexpr std::optional<STARTCode> startCode(std::uint8_t raw) {
    switch (raw) {
        case 0x00: return STARTCode::null;
        case 0xDD: return STARTCode::perAddressPriority;
        default: return std::nullopt;
    }
}

}  // namespace pelomar::sacn::DMX
