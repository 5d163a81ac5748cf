#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "model/Console.h"

namespace pelomar {

// SLIP (RFC 1055, with an END before and after each packet, as OSC 1.1 sends it).
inline constexpr std::uint8_t kSLIPEnd = 0xC0;
inline constexpr std::uint8_t kSLIPEsc = 0xDB;
inline constexpr std::uint8_t kSLIPEscEnd = 0xDC;
inline constexpr std::uint8_t kSLIPEscEsc = 0xDD;

// What ends a console stream: a peer that is not speaking framed OSC.
struct OSCStreamError {
    enum class Kind { packetTooLarge, invalidEscape };
    Kind kind;
    std::uint64_t size = 0;    // packetTooLarge: the announced or gathered size
    std::uint8_t byte = 0;     // invalidEscape: the byte after the escape

    std::string errorDescription() const;
    friend bool operator==(const OSCStreamError&, const OSCStreamError&) = default;
};

// One packet framed for the stream: a 4-byte big-endian length before it (PLH), or SLIP.
std::vector<std::uint8_t> frameOSCPacket(std::span<const std::uint8_t> packet, OSCStreamFraming framing);

// Cuts a TCP byte stream into OSC packets, whatever the reads' boundaries. After an error
// the stream cannot be trusted again: the decoder refuses further bytes until reset.
class OSCStreamDecoder {
public:
    using PacketHandler = std::function<void(std::span<const std::uint8_t> packet)>;

    // Larger than any reply a console sends; a stream announcing more is not ours.
    static constexpr std::size_t kMaxPacketSize = 256 * 1024;

    explicit OSCStreamDecoder(OSCStreamFraming framing, std::size_t maxPacketSize = kMaxPacketSize);

    // Hands every packet completed by `bytes` to `onPacket`, in order. Empty packets are
    // skipped.
    Status<OSCStreamError> feed(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket);
    void reset(OSCStreamFraming framing);
    OSCStreamFraming framing() const { return framing_; }

private:
    Status<OSCStreamError> feedPLH(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket);
    Status<OSCStreamError> feedSLIP(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket);

    OSCStreamFraming framing_;
    std::size_t maxPacketSize_;
    std::vector<std::uint8_t> pending_;
    bool escaped_ = false;                 // SLIP: the last byte was an escape
    std::optional<OSCStreamError> failed_;
};

}  // namespace pelomar
