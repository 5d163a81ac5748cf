#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/base/Result.h"

namespace pelomar::osc {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct OSCBlob {
    Bytes bytes;
    friend bool operator==(const OSCBlob&, const OSCBlob&) = default;
};

struct OSCNil {
    friend bool operator==(OSCNil, OSCNil) = default;
};

// One typed argument; the alternative decides the type tag:
// i int32, f float32, s string, h int64, d float64, T/F bool, b blob, N nil.
using OSCArgument = std::variant<std::int32_t, float, std::string, std::int64_t, double, bool, OSCBlob, OSCNil>;

char typeTag(const OSCArgument& argument);

struct OSCMessage {
    std::string address;
    std::vector<OSCArgument> arguments;
    // Decoded with ArgumentsNotKept::dropped: the message had arguments of a type not kept
    // (char, colour, MIDI, time tag, infinitum, array), and `arguments` is empty.
    bool argumentsDropped = false;

    // The type-tag string as sent, "," first.
    std::string typeTags() const;

    friend bool operator==(const OSCMessage&, const OSCMessage&) = default;
};

struct OSCError {
    std::string description;

    const std::string& logDescription() const { return description; }
    friend bool operator==(const OSCError&, const OSCError&) = default;
};

// Nested bundles deeper than this are refused rather than followed.
inline constexpr int kMaxBundleDepth = 8;

// One OSC 1.0 message. Fails for an address or string argument holding a NUL, which the
// wire form cannot carry.
Result<Bytes, OSCError> encodeOSCMessage(const OSCMessage& message);

// What becomes of a well-formed message whose arguments include a type not kept: the
// packet is refused, or the message keeps its address and loses its arguments.
enum class ArgumentsNotKept { refused, dropped };

// The messages of one packet in order: a message alone, or every message of a bundle and
// of the bundles inside it, depth first. Time tags are not kept; a bundle is taken at once.
Result<std::vector<OSCMessage>, OSCError> decodeOSCPacket(ByteView bytes,
                                                          ArgumentsNotKept notKept = ArgumentsNotKept::refused);

}  // namespace pelomar::osc
