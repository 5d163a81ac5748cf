#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelomar {

// The kind of position source an input system listens to. Stored in show files by raw value
// (input systems, coordinate axes, user input systems); the raw values leave gaps.
enum class InputSystemType : int {
    foy = 0,
    enNet14 = 1,
    sts = 2,
    stageTech = 3,
    psn1 = 4,
    psn2 = 5,
    mardeck = 6,
    prg = 7,
    spikemark = 8,
    osc = 101,
    sAcn = 102,
    otp = 103,
    user = 1000,
    none = 9999,
};

struct InputSystemTypeRow {
    std::string_view displayName;
    InputSystemType type;
    std::string_view code;
};

// The fourteen rows in the order every menu of input types lists them and a new show
// receives its default input systems; neither raw values nor the alphabet.
const std::array<InputSystemTypeRow, 14>& inputSystemTypeTable();

// The strict reading: no type for a value that is none of the raw values.
std::optional<InputSystemType> inputSystemType(std::int64_t rawValue);
// The lenient reading of stored values: none for a value that no type has.
InputSystemType inputSystemTypeFromRawValue(std::int64_t rawValue);

std::string_view displayName(InputSystemType type);
// The short code the main window's indicators show ("PSN2").
std::string_view code(InputSystemType type);
// The case name as written in code ("enNet14", "sAcn"); the input caches' queue labels end with it.
std::string_view caseName(InputSystemType type);
// The type's position in the table, and so in every menu of input types.
std::size_t tableIndex(InputSystemType type);
// 0 for sACN, OTP, user and none.
std::uint16_t defaultPort(InputSystemType type);
// The input identifier a source of the type starts with when an axis or a user input is
// switched to it: "101" for Mardeck, "1/1/1" for OTP, "0" for OSC, sACN, user and none,
// else "1".
std::string_view defaultInputIdentifier(InputSystemType type);
// Only Simotion and PosiStageNet 1 name a world beside an input's identifier.
constexpr bool usesWorld(InputSystemType type) {
    return type == InputSystemType::stageTech || type == InputSystemType::psn1;
}

}  // namespace pelomar
