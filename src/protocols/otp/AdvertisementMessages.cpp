/*
 * Builds complete OTP advertisement messages for system numbers, point names and module
 * identifiers, and sends them. The builders hand an inner layer to assemble, which wraps it in the
 * advertisement and OTP layers and sets the lengths; those that take long lists cut them into
 * pages first. Messages leave the builders with folio 0, and sendAdvertisementMessages writes the
 * real folio into copies, so one built set can go out again under another folio.
 */
#include "protocols/otp/AdvertisementMessages.h"

#include <algorithm>

#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/ComponentSocket.h"
#include "protocols/otp/ModuleAdvertisementLayer.h"
#include "protocols/otp/NameAdvertisementLayer.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/OTPMulticastGroups.h"
#include "protocols/otp/SystemAdvertisementLayer.h"

namespace pelomar::otp {
namespace {

// Joins the three layers and fills in the three lengths.
Bytes assemble(const Uuid& cid, ByteView nameData, std::uint16_t page, std::uint16_t lastPage,
               AdvertisementLayer::Vector kind, Bytes inner) {
    // Lengths can be set only once everything they cover is built. This field takes bytes 2 and 3
    // and counts what follows it, hence the 4 left out: an inner layer of 10 bytes gets length 6.
    writeUInt16(inner, 2, static_cast<std::uint16_t>(inner.size() - 4));
    Bytes advertisement = buildAdvertisementLayer(kind);
    writeUInt16(advertisement, kAdvertisementLayerLengthOffset,
                static_cast<std::uint16_t>(advertisement.size() + inner.size() - 4));
    Bytes message = buildOTPLayer(OTPLayer::Vector::advertisementMessage, cid, nameData, 0, page, lastPage);
    message.reserve(message.size() + advertisement.size() + inner.size());
    appendBytes(message, advertisement);
    appendBytes(message, inner);
    writeUInt16(message, kOTPLayerLengthOffset, static_cast<std::uint16_t>(message.size() - 16));
    return message;
}

std::size_t pageCount(std::size_t entries, std::size_t perPage) {
    // Rounds up: 36 entries at 35 a page give (36 + 34) / 35 = 2 pages, and 0 entries give 34 / 35
    // = 0. The cap keeps page numbers within 16 bits; entries past it get no page.
    return std::min((entries + perPage - 1) / perPage, kMaxAdvertisementPages);
}

}  // namespace

Bytes buildSystemAdvertisementRequest(const Uuid& cid, ByteView nameData) {
    return assemble(cid, nameData, 0, 0, AdvertisementLayer::Vector::system, buildSystemAdvertisementLayer({}));
}

std::vector<Bytes> buildNameAdvertisementRequest(const Uuid& cid, ByteView nameData) {
    return {assemble(cid, nameData, 0, 0, AdvertisementLayer::Vector::name, buildNameAdvertisementLayer({}))};
}

std::optional<Bytes> buildSystemAdvertisementReply(const Uuid& cid, ByteView nameData,
                                                   std::span<const std::uint8_t> systemNumbers) {
    // An empty list would hand assemble the same arguments as buildSystemAdvertisementRequest
    // does, making the reply a request.
    if (systemNumbers.empty()) return std::nullopt;
    return assemble(cid, nameData, 0, 0, AdvertisementLayer::Vector::system,
                    buildSystemAdvertisementLayer(systemNumbers));
}

std::vector<Bytes> buildNameAdvertisementReply(const Uuid& cid, ByteView nameData,
                                               std::span<const AddressPointDescription> descriptions) {
    const std::size_t pages = pageCount(descriptions.size(), kNameDescriptionsPerPage);
    std::vector<Bytes> messages;
    messages.reserve(pages);
    // Without pages the loop does not run, so pages - 1 is not evaluated at 0. For 80 descriptions
    // pages is 3, first runs 0, 35, 70 and count 35, 35, 10, each message naming 2 as the last
    // page.
    for (std::size_t i = 0; i < pages; ++i) {
        const std::size_t first = i * kNameDescriptionsPerPage;
        const std::size_t count = std::min(descriptions.size() - first, kNameDescriptionsPerPage);
        messages.push_back(assemble(cid, nameData, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(pages - 1),
                                    AdvertisementLayer::Vector::name,
                                    buildNameAdvertisementLayer(descriptions.subspan(first, count))));
    }
    return messages;
}

std::vector<Bytes> buildModuleAdvertisements(const Uuid& cid, ByteView nameData,
                                             std::span<const OTPModuleIdentifier> identifiers) {
    const std::size_t pages = pageCount(identifiers.size(), kModuleIdentifiersPerPage);
    std::vector<Bytes> messages;
    messages.reserve(pages);
    for (std::size_t i = 0; i < pages; ++i) {
        // Stays below the size, because pages is at most the size divided by the page size,
        // rounded up; the subtraction below cannot wrap. 345 identifiers give a second page with
        // first 344 and count 1.
        const std::size_t first = i * kModuleIdentifiersPerPage;
        const std::size_t count = std::min(identifiers.size() - first, kModuleIdentifiersPerPage);
        messages.push_back(assemble(cid, nameData, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(pages - 1),
                                    AdvertisementLayer::Vector::module,
                                    buildModuleAdvertisementLayer(identifiers.subspan(first, count))));
    }
    return messages;
}

void sendAdvertisementMessages(ComponentSocketOps* socket, std::span<const Bytes> messages, std::uint32_t folio,
                               const std::optional<AdvertisementTarget>& target, OTPIPMode ipMode) {
    if (!socket) return;
    static const std::string kGroupV4 = kAdvertisementGroupIPv4;
    static const std::string kGroupV6 = kAdvertisementGroupIPv6;
    for (const Bytes& message : messages) {
        // The caller's message keeps its folio 0; the pages of one call all get the same folio.
        Bytes stamped = message;
        writeUInt32(stamped, kOTPLayerFolioOffset, folio);
        if (target) {
            // An explicit target is used whatever ipMode says.
            socket->send(stamped, target->host, target->port);
            continue;
        }
        // Two separate tests, so a mode that is neither of the two sends to both groups.
        if (ipMode != OTPIPMode::ipv6Only) socket->send(stamped, kGroupV4, kOTPPort);
        if (ipMode != OTPIPMode::ipv4Only) socket->send(stamped, kGroupV6, kOTPPort);
    }
}

std::string moduleIdentifiersText(std::span<const OTPModuleIdentifier> identifiers) {
    std::string text;
    for (const OTPModuleIdentifier& identifier : identifiers) {
        if (!text.empty()) text += ", ";
        text += identifier.description();
    }
    return text;
}

}  // namespace pelomar::otp
