#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Uuid.h"
#include "protocols/sacn/DMPLayer.h"
#include "protocols/sacn/DMX.h"
#include "protocols/sacn/DataFramingLayer.h"
#include "protocols/sacn/RootLayer.h"
#include "sacn_service/SACNEngine.h"

namespace pelomar {

// The hub's one packet shape: an E1.31 data packet of 512 slots, 638 bytes, assembled from
// three templates (the layers up to the bytes patched per packet) plus those bytes.
inline constexpr std::size_t kRootLayerTemplateLength = sacn::kRootLayerLength;
inline constexpr std::size_t kFramingLayerTemplateLength = sacn::kDataFramingSequenceNumberOffset;
inline constexpr std::size_t kDMPLayerTemplateLength = sacn::kDMPStartCodeOffset;

using HubPacket = std::array<std::uint8_t, sacn::kDataPacketLength>;
// The 512 values close the packet.
inline constexpr std::size_t kHubValuesOffset = sacn::kDataPacketLength - kSACNSlotCount;

inline std::span<std::uint8_t, kSACNSlotCount> hubPacketValues(HubPacket& packet) {
    return std::span(packet).subspan<kHubValuesOffset, kSACNSlotCount>();
}
inline std::span<const std::uint8_t, kSACNSlotCount> hubPacketValues(const HubPacket& packet) {
    return std::span(packet).subspan<kHubValuesOffset, kSACNSlotCount>();
}

std::vector<std::uint8_t> buildRootLayerTemplate(const Uuid& cid);
// A priority above 200 is sent as 100.
std::vector<std::uint8_t> buildFramingLayerTemplate(std::string_view sourceName, std::uint8_t priority);
std::vector<std::uint8_t> buildDMPLayerTemplate();

// The three templates, rebuilt together.
struct HubTemplates {
    std::vector<std::uint8_t> rootLayerData;
    std::vector<std::uint8_t> framingLayerStartData;
    std::vector<std::uint8_t> dmpLayerStartData;
    static HubTemplates build(const Uuid& cid, std::string_view sourceName, std::uint8_t priority);
    bool isComplete() const;
};

// Fills `packet`; false (nothing written) when a template has the wrong length.
bool assemblePacket(const HubTemplates& templates, std::uint16_t universe, std::uint8_t sequence, bool terminated,
                    sacn::DMX::STARTCode startCode, std::span<const std::uint8_t, kSACNSlotCount> values,
                    HubPacket& packet);
// The same for a packet built in place: every byte but the 512 values, which it keeps.
bool assembleHeader(const HubTemplates& templates, std::uint16_t universe, std::uint8_t sequence, bool terminated,
                    sacn::DMX::STARTCode startCode, HubPacket& packet);
// The bytes that differ from one packet of a universe to the next, in a packet assembled
// before: the sequence number and the options.
void stampPacket(std::uint8_t sequence, bool terminated, HubPacket& packet);

// "239.255.<high>.<low>".
std::string multicastGroup(std::uint16_t universe);

struct HubFramingLayer {
    // All 64 bytes, padding included, in the datagram read; empty when not UTF-8.
    std::string_view sourceName;
    std::uint8_t priority = 0;
    std::uint8_t sequence = 0;
    std::uint16_t universe = 0;
    friend bool operator==(const HubFramingLayer&, const HubFramingLayer&) = default;
};

// Each reads the fixed offsets of a whole data packet: the hub's own shape, or a shorter one
// of fewer slots whose lengths and value count agree with the datagram's length; nothing
// when a check fails.
std::optional<Uuid> readRootLayer(std::span<const std::uint8_t> datagram);
std::optional<HubFramingLayer> readFramingLayer(std::span<const std::uint8_t> datagram);
// The 512 levels of a START code 0x00 packet (all of them active); slots the packet does
// not carry read as 0.
std::optional<SACNLevels> readDMPLayer(std::span<const std::uint8_t> datagram);

}  // namespace pelomar
