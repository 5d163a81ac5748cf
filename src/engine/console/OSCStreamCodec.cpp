/*
 * Turns single OSC packets into bytes for a TCP stream and cuts such a stream back into packets.
 * The decoder gathers bytes in one buffer across reads, so a packet may arrive split anywhere, and
 * hands over each finished one before feed returns. The first error is kept and returned by every
 * later feed until a reset, which also drops any half-read packet.
 */
#include "engine/console/OSCStreamCodec.h"

#include <cstdio>

namespace pelomar {

std::string OSCStreamError::errorDescription() const {
    switch (kind) {
        case Kind::packetTooLarge:
            return "A packet of " + std::to_string(size) + " bytes is too large for the console stream.";
        case Kind::invalidEscape: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", byte);
            return std::string("Invalid SLIP escape ") + hex + " in the console stream.";
        }
    }
    return {};
}

std::vector<std::uint8_t> frameOSCPacket(std::span<const std::uint8_t> packet, OSCStreamFraming framing) {
    std::vector<std::uint8_t> framed;
    switch (framing) {
        case OSCStreamFraming::PLH: {
            // A 300-byte packet gets the header 00 00 01 2C; the length leaves out these four
            // bytes.
            const auto size = static_cast<std::uint32_t>(packet.size());
            framed.reserve(packet.size() + 4);
            framed.push_back(static_cast<std::uint8_t>(size >> 24));
            framed.push_back(static_cast<std::uint8_t>(size >> 16));
            framed.push_back(static_cast<std::uint8_t>(size >> 8));
            framed.push_back(static_cast<std::uint8_t>(size));
            framed.insert(framed.end(), packet.begin(), packet.end());
            break;
        }
        case OSCStreamFraming::SLIP:
            framed.reserve(packet.size() + 8);
            framed.push_back(kSLIPEnd);
            // Escaping keeps END out of the payload, so a receiver can take each END as a
            // boundary: 01 C0 02 goes out as C0 01 DB DC 02 C0.
            for (std::uint8_t byte : packet) {
                if (byte == kSLIPEnd) {
                    framed.push_back(kSLIPEsc);
                    framed.push_back(kSLIPEscEnd);
                } else if (byte == kSLIPEsc) {
                    framed.push_back(kSLIPEsc);
                    framed.push_back(kSLIPEscEsc);
                } else {
                    framed.push_back(byte);
                }
            }
            framed.push_back(kSLIPEnd);
            break;
    }
    return framed;
}

OSCStreamDecoder::OSCStreamDecoder(OSCStreamFraming framing, std::size_t maxPacketSize)
    : framing_(framing), maxPacketSize_(maxPacketSize) {}

void OSCStreamDecoder::reset(OSCStreamFraming framing) {
    framing_ = framing;
    pending_.clear();
    escaped_ = false;
    failed_.reset();
}

Status<OSCStreamError> OSCStreamDecoder::feed(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket) {
    if (failed_) return fail(*failed_);
    Status<OSCStreamError> status =
        framing_ == OSCStreamFraming::PLH ? feedPLH(bytes, onPacket) : feedSLIP(bytes, onPacket);
    if (!status.ok()) {
        failed_ = status.error();
        pending_.clear();
    }
    return status;
}

Status<OSCStreamError> OSCStreamDecoder::feedPLH(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Moves past finished packets while the buffer stays put; the one erase after the loop then
    // shifts the unfinished tail once per read.
    std::size_t start = 0;
    while (pending_.size() - start >= 4) {
        const std::uint8_t* header = pending_.data() + start;
        const std::uint64_t size = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                                   (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
        // Checked before the body has arrived, so a huge announced length fails at once instead of
        // letting the buffer grow towards it.
        if (size > maxPacketSize_) return fail(OSCStreamError{OSCStreamError::Kind::packetTooLarge, size, 0});
        // With a length of 8 and 11 bytes left, only 7 body bytes are there; all 11 stay for the
        // next feed.
        if (pending_.size() - start - 4 < size) break;
        // The span points into pending_, so the handler must use or copy it during the call and
        // must not call feed or reset.
        if (size > 0) onPacket(std::span<const std::uint8_t>(header + 4, static_cast<std::size_t>(size)));
        start += 4 + static_cast<std::size_t>(size);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    return Ok{};
}

Status<OSCStreamError> OSCStreamDecoder::feedSLIP(std::span<const std::uint8_t> bytes, const PacketHandler& onPacket) {
    for (std::uint8_t byte : bytes) {
        if (escaped_) {
            // The flag outlives the call, so an escape ending one read still applies to the first
            // byte of the next.
            escaped_ = false;
            if (byte == kSLIPEscEnd) {
                pending_.push_back(kSLIPEnd);
            } else if (byte == kSLIPEscEsc) {
                pending_.push_back(kSLIPEsc);
            } else {
                return fail(OSCStreamError{OSCStreamError::Kind::invalidEscape, 0, byte});
            }
        } else if (byte == kSLIPEnd) {
            // Back-to-back ENDs (one closing a packet, one opening the next) frame nothing.
            if (!pending_.empty()) onPacket(pending_);
            pending_.clear();
            continue;
        } else if (byte == kSLIPEsc) {
            escaped_ = true;
            continue;
        } else {
            pending_.push_back(byte);
        }
        // Counts unescaped bytes after each append, so the reported size is the limit plus one.
        if (pending_.size() > maxPacketSize_)
            return fail(OSCStreamError{OSCStreamError::Kind::packetTooLarge, pending_.size(), 0});
    }
    return Ok{};
}

}  // namespace pelomar
