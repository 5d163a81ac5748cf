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
#include "sacn_service/SACNEngine.h"

namespace pelomar {

// The hub's one packet shape: an E1.31 data packet of 512 slots, 638 bytes, assembled from
// three templates plus the bytes patched per packet.
inline constexpr std::size_t kHubPacketLength = 638;
inline constexpr std::uint16_t kAcnSdtPort = 5568;
inline constexpr std::uint8_t kNullStartCode = 0x00;
inline constexpr std::uint8_t kDDSlotPriorityStartCode = 0xDD;
inline constexpr std::uint8_t kStreamTerminatedOption = 0x40;
inline constexpr std::uint8_t kPreviewDataOption = 0x80;

inline constexpr std::size_t kRootLayerTemplateLength = 38;
inline constexpr std::size_t kFramingLayerTemplateLength = 73;
inline constexpr std::size_t kDMPLayerTemplateLength = 10;

// Offsets in the packet.
inline constexpr std::size_t kCIDOffset = 22;
inline constexpr std::size_t kSourceNameOffset = 44;
inline constexpr std::size_t kPriorityOffset = 108;
inline constexpr std::size_t kSequenceOffset = 111;
inline constexpr std::size_t kOptionsOffset = 112;
inline constexpr std::size_t kUniverseOffset = 113;
inline constexpr std::size_t kDMPOffset = 115;
inline constexpr std::size_t kStartCodeOffset = 125;
inline constexpr std::size_t kSlotsOffset = 126;

using HubPacket = std::array<std::uint8_t, kHubPacketLength>;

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
                    std::uint8_t startCode, const SACNLevels& values, HubPacket& packet);

// "239.255.<high>.<low>".
std::string multicastGroup(std::uint16_t universe);

struct HubFramingLayer {
    std::string sourceName;  // all 64 bytes, padding included; empty when not UTF-8
    std::uint8_t priority = 0;
    std::uint8_t sequence = 0;
    std::uint16_t universe = 0;
    friend bool operator==(const HubFramingLayer&, const HubFramingLayer&) = default;
};

// Each reads the fixed offsets of a whole 638-byte datagram; nothing when a check fails.
std::optional<Uuid> readRootLayer(std::span<const std::uint8_t> datagram);
std::optional<HubFramingLayer> readFramingLayer(std::span<const std::uint8_t> datagram);
// The 512 levels of a START code 0x00 packet (all of them active).
std::optional<SACNLevels> readDMPLayer(std::span<const std::uint8_t> datagram);

}  // namespace pelomar
