#include "sacn_service/hub/SACNHubPacket.h"

#include <algorithm>
#include <cstring>

#include "app/base/ByteOrder.h"
#include "app/base/UTF8Text.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar {

namespace {

constexpr std::array<std::uint8_t, 12> kACNPacketIdentifier{'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr std::uint16_t kRootFlagsAndLength = 0x726E;
constexpr std::uint16_t kFramingFlagsAndLength = 0x7258;
constexpr std::uint16_t kDMPFlagsAndLength = 0x720B;

}  // namespace

std::vector<std::uint8_t> buildRootLayerTemplate(const Uuid& cid) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRootLayerTemplateLength);
    appendUInt16(bytes, 0x0010);
    appendUInt16(bytes, 0x0000);
    bytes.insert(bytes.end(), kACNPacketIdentifier.begin(), kACNPacketIdentifier.end());
    appendUInt16(bytes, kRootFlagsAndLength);
    appendUInt32(bytes, 0x00000004);
    bytes.insert(bytes.end(), cid.bytes().begin(), cid.bytes().end());
    return bytes;
}

std::vector<std::uint8_t> buildFramingLayerTemplate(std::string_view sourceName, std::uint8_t priority) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kFramingLayerTemplateLength);
    appendUInt16(bytes, kFramingFlagsAndLength);
    appendUInt32(bytes, 0x00000002);
    const std::vector<std::uint8_t> name = sacn::paddedStringData(sourceName, sacn::kSourceNameFieldLength);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(priority <= 200 ? priority : 100);
    appendUInt16(bytes, 0x0000);  // synchronization address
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
    writeUInt16(packet, kUniverseOffset, universe);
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
    if (readUInt16(datagram, 0) != 0x0010 || readUInt16(datagram, 2) != 0x0000) return std::nullopt;
    if (!std::equal(kACNPacketIdentifier.begin(), kACNPacketIdentifier.end(), datagram.begin() + 4)) {
        return std::nullopt;
    }
    if (readUInt16(datagram, 16) != kRootFlagsAndLength || readUInt32(datagram, 18) != 4u) return std::nullopt;
    return readUUID(datagram, kCIDOffset);
}

std::optional<HubFramingLayer> readFramingLayer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kHubPacketLength) return std::nullopt;
    if (readUInt16(datagram, 38) != kFramingFlagsAndLength || readUInt32(datagram, 40) != 2u) return std::nullopt;
    HubFramingLayer framing;
    const std::string_view name = readText(datagram, kSourceNameOffset, sacn::kSourceNameFieldLength).value_or("");
    if (isValidUTF8(name)) framing.sourceName = name;
    framing.priority = datagram[kPriorityOffset];
    framing.sequence = datagram[kSequenceOffset];
    if ((datagram[kOptionsOffset] & kPreviewDataOption) != 0) return std::nullopt;
    framing.universe = readUInt16(datagram, kUniverseOffset).value_or(0);
    if (!isSACNUniverse(framing.universe)) return std::nullopt;
    return framing;
}

std::optional<SACNLevels> readDMPLayer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != kHubPacketLength) return std::nullopt;
    if (readUInt16(datagram, kDMPOffset) != kDMPFlagsAndLength || datagram[117] != 0x02 || datagram[118] != 0xA1 ||
        readUInt16(datagram, 119) != 0 || readUInt16(datagram, 121) != 1 || readUInt16(datagram, 123) != 513 ||
        datagram[kStartCodeOffset] != kNullStartCode) {
        return std::nullopt;
    }
    SACNLevels levels;
    std::copy_n(datagram.begin() + kSlotsOffset, levels.size(), levels.begin());
    return levels;
}

}  // namespace pelomar
