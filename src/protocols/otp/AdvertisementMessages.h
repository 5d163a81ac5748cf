#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/base/Uuid.h"
#include "protocols/otp/AddressPointDescription.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/OTPIPMode.h"
#include "protocols/otp/OTPModuleIdentifier.h"

namespace pelomar::otp {

class ComponentSocketOps;

inline constexpr std::size_t kNameDescriptionsPerPage = 35;
inline constexpr std::size_t kModuleIdentifiersPerPage = 344;
inline constexpr std::size_t kMaxAdvertisementPages = 65535;

// Every message below is complete, lengths filled in and folio 0; a send stamps its folio.
Bytes buildSystemAdvertisementRequest(const Uuid& cid, ByteView nameData);
std::vector<Bytes> buildNameAdvertisementRequest(const Uuid& cid, ByteView nameData);
// No message without system numbers; else the numbers in the order given.
std::optional<Bytes> buildSystemAdvertisementReply(const Uuid& cid, ByteView nameData,
                                                   std::span<const std::uint8_t> systemNumbers);
// One page per 35 descriptions, at most 65535 pages; none without descriptions.
std::vector<Bytes> buildNameAdvertisementReply(const Uuid& cid, ByteView nameData,
                                               std::span<const AddressPointDescription> descriptions);
// One page per 344 identifiers, at most 65535 pages; none without identifiers.
std::vector<Bytes> buildModuleAdvertisements(const Uuid& cid, ByteView nameData,
                                             std::span<const OTPModuleIdentifier> identifiers);

// One host for a reply; absent for the advertisement groups.
struct AdvertisementTarget {
    std::string host;
    std::uint16_t port = 0;
    friend bool operator==(const AdvertisementTarget&, const AdvertisementTarget&) = default;
};

// Stamps `folio` into a copy of each message and sends it through `socket` to the target,
// or to "239.159.2.1" unless `ipMode` is IPv6 only and then to "ff18::9f:00:02:01" unless it
// is IPv4 only, port 5568. Without a socket nothing goes out.
void sendAdvertisementMessages(ComponentSocketOps* socket, std::span<const Bytes> messages, std::uint32_t folio,
                               const std::optional<AdvertisementTarget>& target, OTPIPMode ipMode);

// "0:1, 0:3": each identifier as manufacturer:module, joined by ", ".
std::string moduleIdentifiersText(std::span<const OTPModuleIdentifier> identifiers);

}  // namespace pelomar::otp
