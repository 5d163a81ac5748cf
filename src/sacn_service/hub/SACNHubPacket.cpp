#include "sacn_service/hub/SACNHubPacket.h"

#include <algorithm>
#include <cstring>

#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar {

namespace {

constexpr std::array<std::uint8_t, 12> kACNPacketIdentifier{'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::uint16_t kRootFlagsAndLength = 0x726E;
constexpr std::uint16_t kFramingFlagsAndLength = 0x7258;
constexpr std::uint16_t kDMPFlagsAndLength = 0x720B;

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{read16(bytes, offset)} << 16 | read16(bytes, offset + 2);
}

bool isValidUTF8(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code = lead & 0x07u;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = code << 6 | (bytes[i + k] & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> buildRootLayerTemplate(const Uuid& cid) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRootLayerTemplateLength);
    sacn::appendUInt16(bytes, 0x0010);
    sacn::appendUInt16(bytes, 0x0000);
    bytes.insert(bytes.end(), kACNPacketIdentifier.begin(), kACNPacketIdentifier.end());
    sacn::appendUInt16(bytes, kRootFlagsAndLength);
    sacn::appendUInt32(bytes, 0x00000004);
    bytes.insert(bytes.end(), cid.bytes().begin(), cid.bytes().end());
    return bytes;
}

std::vector<std::uint8_t> buildFramingLayerTemplate(std::string_view sourceName, std::uint8_t priority) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kFramingLayerTemplateLength);
    sacn::appendUInt16(bytes, kFramingFlagsAndLength);
    sacn::appendUInt32(bytes, 0x00000002);
    const std::vector<std::uint8_t> name = sacn::paddedStringData(sourceName, sacn::kSourceNameFieldLength);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(priority <= 200 ? priority : 100);
    sacn::appendUInt16(bytes, 0x0000);  // synchronization address
    return bytes;
}

std::vector<std::uint8_t> buildDMPLayerTemplate() {
    return {0x72, 0x0B, 0x02, 0xA1, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01};
}

HubTemplates HubTemplates::build(const Uuid& cid, std::string_view sourceName, std::uint8_t priority) {
    return {buildRootLayerTemplate(cid), buildFramingLayerTemplate(sourceName, priority), buildDMPLayerTemplate()};
}

bool HubTemplates::isComplete() const {
    return rootLayerData.size() == kRootLayerTemplateLength &&
           framingLayerStartData.size() == kFramingLayerTemplateLength &&
           dmpLayerStartData.size() == kDMPLayerTemplateLength;
}

bool assemblePacket(const HubTemplates& templates, std::uint16_t universe, std::uint8_t sequence, bool terminated,
                    std::uint8_t startCode, const SACNLevels& values, HubPacket& packet) {
    if (!templates.isComplete()) return false;
    std::uint8_t* out = packet.data();
    std::memcpy(out, templates.rootLayerData.data(), kRootLayerTemplateLength);
    std::memcpy(out + kRootLayerTemplateLength, templates.framingLayerStartData.data(), kFramingLayerTemplateLength);
    out[kSequenceOffset] = sequence;
    out[kOptionsOffset] = terminated ? kStreamTerminatedOption : 0x00;
    out[kUniverseOffset] = static_cast<std::uint8_t>(universe >> 8);
    out[kUniverseOffset + 1] = static_cast<std::uint8_t>(universe & 0xFF);
    std::memcpy(out + kDMPOffset, templates.dmpLayerStartData.data(), kDMPLayerTemplateLength);
    out[kStartCodeOffset] = startCode;
    std::memcpy(out + kSlotsOffset, values.data(), values.size());
    return true;
}

std::string multicastGroup(std::uint16_t universe) {
    return sacn::ipv4MulticastAddress(universe);
}

std::optional<Uuid> readRootLayer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kHubPacketLength) return std::nullopt;
    if (read16(datagram, 0) != 0x0010 || read16(datagram, 2) != 0x0000) return std::nullopt;
    if (!std::equal(kACNPacketIdentifier.begin(), kACNPacketIdentifier.end(), datagram.begin() + 4)) {
        return std::nullopt;
    }
    if (read16(datagram, 16) != kRootFlagsAndLength || read32(datagram, 18) != 4) return std::nullopt;
    Uuid::Bytes cid{};
    std::copy_n(datagram.begin() + kCIDOffset, cid.size(), cid.begin());
    return Uuid(cid);
}

std::optional<HubFramingLayer> readFramingLayer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kHubPacketLength) return std::nullopt;
    if (read16(datagram, 38) != kFramingFlagsAndLength || read32(datagram, 40) != 2) return std::nullopt;
    HubFramingLayer framing;
    const auto name = datagram.subspan(kSourceNameOffset, sacn::kSourceNameFieldLength);
    if (isValidUTF8(name)) framing.sourceName = std::string(name.begin(), name.end());
    framing.priority = datagram[kPriorityOffset];
    framing.sequence = datagram[kSequenceOffset];
    if ((datagram[kOptionsOffset] & kPreviewDataOption) != 0) return std::nullopt;
    framing.universe = read16(datagram, kUniverseOffset);
    if (!isSACNUniverse(framing.universe)) return std::nullopt;
    return framing;
}

std::optional<SACNLevels> readDMPLayer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kHubPacketLength) return std::nullopt;
    if (read16(datagram, kDMPOffset) != kDMPFlagsAndLength || datagram[117] != 0x02 || datagram[118] != 0xA1 ||
        read16(datagram, 119) != 0 || read16(datagram, 121) != 1 || read16(datagram, 123) != 513 ||
        datagram[kStartCodeOffset] != kNullStartCode) {
        return std::nullopt;
    }
    SACNLevels levels;
    std::copy_n(datagram.begin() + kSlotsOffset, levels.size(), levels.begin());
    return levels;
}

}  // namespace pelomar
