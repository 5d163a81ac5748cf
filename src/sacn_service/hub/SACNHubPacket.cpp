/*
 * Builds and reads E1.31 data packets at fixed byte offsets. For sending, three templates hold the
 * bytes that stay the same. assembleHeader copies them into a packet and adds universe, sequence
 * number, options and START code; after that stampPacket is enough for the next packet of the same
 * universe. For receiving, readRootLayer, readFramingLayer and readDMPLayer each check the
 * datagram's length and their own layer only, so a caller that wants a fully checked packet has to
 * call all three.
 */
#include "sacn_service/hub/SACNHubPacket.h"

#include <algorithm>
#include <cstring>

#include "app/base/ByteOrder.h"
#include "app/base/UTF8Text.h"
#include "protocols/sacn/ByteFields.h"
#include "protocols/sacn/MulticastAddress.h"

namespace pelomar {

using namespace sacn;

namespace {

// Where each layer starts in the 638-byte packet, and the fields the hub reads or patches.
constexpr std::size_t kFramingOffset = kRootLayerLength;
constexpr std::size_t kDMPOffset = kFramingOffset + kDataFramingLayerLength;
constexpr std::size_t kSourceNameOffset = kFramingOffset + kDataFramingSourceNameOffset;
constexpr std::size_t kPriorityOffset = kFramingOffset + kDataFramingPriorityOffset;
constexpr std::size_t kUniverseOffset = kFramingOffset + kDataFramingUniverseOffset;
constexpr std::size_t kStartCodeOffset = kDMPOffset + kDMPStartCodeOffset;
constexpr std::size_t kSlotsOffset = kDMPOffset + kDMPValuesOffset;
constexpr std::size_t kPacketIdentifierOffset = 4;

// Each flags-and-length field counts to the end of the datagram.
constexpr std::uint16_t flagsAndLengthAt(std::size_t offset, std::size_t length) {
    // The top four bits hold 0x7 and the low twelve the length. In a full packet the framing layer
    // starts at byte 38, so its field is 0x7000 | (638 - 38) = 0x7258.
    return static_cast<std::uint16_t>(0x7000u | (length - offset));
}
constexpr std::uint16_t kPreambleSize = 0x0010;

// A received packet carries the START code and 0 to 512 slots: sources may send only the
// slots they have.
bool isDataPacketLength(std::size_t length) {
    // Accepts 126 to 638 bytes. The readers index the datagram directly after this check, so it
    // must come first: the START code is the last byte they read at a fixed offset.
    return length > kStartCodeOffset && length <= kDataPacketLength;
}

}  // namespace

std::vector<std::uint8_t> buildRootLayerTemplate(const Uuid& cid) {
    return buildRootLayer(RootLayer::Vector::data, cid);
}

std::vector<std::uint8_t> buildFramingLayerTemplate(std::string_view sourceName, std::uint8_t priority) {
    std::vector<std::uint8_t> bytes = buildDataFramingLayer(paddedStringData(sourceName, kSourceNameFieldLength),
                                                            priority <= kMaximumPriority ? priority : 100, 0);
    // Cuts the layer just before its sequence number. That byte, the options and the universe
    // follow it and are written by assembleHeader.
    bytes.resize(kFramingLayerTemplateLength);
    return bytes;
}

std::vector<std::uint8_t> buildDMPLayerTemplate() {
    // Built from a full set of levels, so the lengths and the value count in the kept bytes
    // describe a 512-slot packet. The cut drops the START code and the levels.
    std::vector<std::uint8_t> bytes = buildDMPLayer(DMX::STARTCode::null, SACNLevels{});
    bytes.resize(kDMPLayerTemplateLength);
    return bytes;
}

HubTemplates HubTemplates::build(const Uuid& cid, std::string_view sourceName, std::uint8_t priority) {
    return {buildRootLayerTemplate(cid), buildFramingLayerTemplate(sourceName, priority), buildDMPLayerTemplate()};
}

bool HubTemplates::isComplete() const {
    // assembleHeader copies exactly these lengths, so a shorter vector would be read past its end.
    // Only sizes are compared, not contents.
    return rootLayerData.size() == kRootLayerTemplateLength &&
           framingLayerStartData.size() == kFramingLayerTemplateLength &&
           dmpLayerStartData.size() == kDMPLayerTemplateLength;
}

bool assemblePacket(const HubTemplates& templates, std::uint16_t universe, std::uint8_t sequence, bool terminated,
                    DMX::STARTCode startCode, std::span<const std::uint8_t, kSACNSlotCount> values, HubPacket& packet) {
    // The header goes first because it can fail; the values are copied only after it succeeded,
    // which leaves the packet untouched on false.
    if (!assembleHeader(templates, universe, sequence, terminated, startCode, packet)) return false;
    std::memcpy(packet.data() + kSlotsOffset, values.data(), values.size());
    return true;
}

bool assembleHeader(const HubTemplates& templates, std::uint16_t universe, std::uint8_t sequence, bool terminated,
                    DMX::STARTCode startCode, HubPacket& packet) {
    // Ties the offset added up from the layers here to the one hubPacketValues counts back from
    // the packet's end.
    static_assert(kSlotsOffset == kHubValuesOffset);
    if (!templates.isComplete()) return false;
    std::uint8_t* out = packet.data();
    std::memcpy(out, templates.rootLayerData.data(), kRootLayerTemplateLength);
    std::memcpy(out + kFramingOffset, templates.framingLayerStartData.data(), kFramingLayerTemplateLength);
    // Fills the gap between the framing template and the DMP layer: sequence number and options
    // here, the two universe bytes next.
    stampPacket(sequence, terminated, packet);
    writeUInt16(packet, kUniverseOffset, universe);
    std::memcpy(out + kDMPOffset, templates.dmpLayerStartData.data(), kDMPLayerTemplateLength);
    out[kStartCodeOffset] = DMX::rawValue(startCode);
    return true;
}

void stampPacket(std::uint8_t sequence, bool terminated, HubPacket& packet) {
    packet[kDataPacketSequenceNumberOffset] = sequence;
    // Overwrites the whole options byte, so a reused packet loses a termination flag set earlier.
    packet[kDataPacketOptionsOffset] = terminated ? kOptionsStreamTerminated : 0x00;
}

std::string multicastGroup(std::uint16_t universe) {
    return ipv4MulticastAddress(universe);
}

std::optional<Uuid> readRootLayer(std::span<const std::uint8_t> datagram) {
    if (!isDataPacketLength(datagram.size())) return std::nullopt;
    // A read that yields nothing compares unequal to any number, so it rejects the datagram too.
    if (readUInt16(datagram, 0) != kPreambleSize || readUInt16(datagram, 2) != 0x0000) return std::nullopt;
    if (!std::equal(kACNPacketIdentifier.begin(), kACNPacketIdentifier.end(),
                    datagram.begin() + kPacketIdentifierOffset)) {
        return std::nullopt;
    }
    // The length must match the datagram exactly: one cut short or with extra bytes at the end is
    // rejected.
    if (readUInt16(datagram, kRootFlagsAndLengthOffset) != flagsAndLengthAt(kRootFlagsAndLengthOffset, datagram.size()) ||
        readUInt32(datagram, kRootVectorOffset) != static_cast<std::uint32_t>(RootLayer::Vector::data)) {
        return std::nullopt;
    }
    return readUUID(datagram, kRootCIDOffset);
}

std::optional<HubFramingLayer> readFramingLayer(std::span<const std::uint8_t> datagram) {
    if (!isDataPacketLength(datagram.size())) return std::nullopt;
    if (readUInt16(datagram, kFramingOffset) != flagsAndLengthAt(kFramingOffset, datagram.size()) ||
        readUInt32(datagram, kFramingOffset + kDataFramingVectorOffset) != kDataFramingVector) {
        return std::nullopt;
    }
    HubFramingLayer framing;
    // The name stays a view into the datagram, so the result must not outlive that buffer. Invalid
    // UTF-8 leaves it empty but does not reject the packet.
    const std::string_view name = readText(datagram, kSourceNameOffset, kSourceNameFieldLength).value_or("");
    if (isValidUTF8(name)) framing.sourceName = name;
    framing.priority = datagram[kPriorityOffset];
    framing.sequence = datagram[kDataPacketSequenceNumberOffset];
    if ((datagram[kDataPacketOptionsOffset] & kOptionsPreviewData) != 0) return std::nullopt;
    // A failed read becomes 0, which the range check below turns away.
    framing.universe = readUInt16(datagram, kUniverseOffset).value_or(0);
    if (!isSACNUniverse(framing.universe)) return std::nullopt;
    return framing;
}

std::optional<SACNLevels> readDMPLayer(std::span<const std::uint8_t> datagram) {
    if (!isDataPacketLength(datagram.size())) return std::nullopt;
    // The value count includes the START code. A datagram of 129 bytes carries 3 slots and must
    // state 129 - 125 = 4; a full one states 513.
    if (readUInt16(datagram, kDMPOffset) != flagsAndLengthAt(kDMPOffset, datagram.size()) ||
        datagram[kDMPOffset + kDMPVectorOffset] != kDMPVector ||
        !std::equal(kDMPAddressPropertyBlock.begin(), kDMPAddressPropertyBlock.end(),
                    datagram.begin() + kDMPOffset + kDMPAddressTypeOffset) ||
        readUInt16(datagram, kDMPOffset + kDMPPropertyValueCountOffset) != static_cast<std::uint16_t>(datagram.size() - kStartCodeOffset) ||
        datagram[kStartCodeOffset] != DMX::rawValue(DMX::STARTCode::null)) {
        return std::nullopt;
    }
    // Slots past those sent read as 0. Filled where it is returned: a copy of 512 bytes
    // costs as much as the checks.
    std::optional<SACNLevels> levels(std::in_place);
    // The length check bounds this copy to 0 to 512 bytes; a packet with only a START code copies
    // none.
    std::memcpy(levels->data(), datagram.data() + kSlotsOffset, datagram.size() - kSlotsOffset);
    return levels;
}

}  // namespace pelomar
