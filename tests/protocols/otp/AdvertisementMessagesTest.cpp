/*
 * Covers the functions that turn system, name and module lists into complete datagrams, split them
 * into pages and send them. Expected values are read straight from the finished bytes: the OTP
 * Length at 14, the folio at 34, the advertisement layer from 79 and the list layer from 87.
 * Messages are built with folio 0, and the send step writes the real folio into a copy for each
 * destination. A fake socket records host, port and bytes, so nothing here touches a real network.
 */
#include "protocols/otp/AdvertisementMessages.h"

#include <gtest/gtest.h>

#include "ComponentTestSupport.h"
#include "GoldenPackets.h"
#include "protocols/otp/OTPLayer.h"

namespace pelomar::otp {
namespace {

using testing::FakeComponentSocket;
using testing::FakeNetwork;

const Uuid kCid = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
// The builders take the component name as field bytes already padded to full width, not as text.
const Bytes kName = fixedWidthData("Stage Tracker", kNameFieldWidth);

template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& golden) {
    return Bytes(golden.begin(), golden.end());
}

// Reads a big-endian number. Using at() means that a message shorter than expected throws and
// fails the test instead of reading past its end.
std::uint16_t u16(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}

// The upper half is widened to 32 bits before the shift, since 0xFFFF << 16 does not fit in a
// signed int. For 0xFFFFFFFE the halves are 0xFFFF and 0xFFFE.
std::uint32_t folioOf(const Bytes& bytes) {
    return static_cast<std::uint32_t>(u16(bytes, 34)) << 16 | u16(bytes, 36);
}

// Point numbers run from 1 to count, so the number in the last entry of the last page tells
// whether the whole list went out in order.
std::vector<AddressPointDescription> descriptions(std::size_t count) {
    std::vector<AddressPointDescription> list;
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back({1, 1, static_cast<std::uint32_t>(i + 1), "Point " + std::to_string(i + 1)});
    }
    return list;
}

TEST(AdvertisementMessages, BuildsTheGoldenMessages) {
    const std::vector<std::uint8_t> systems{1, 0, 200, 201, 7};
    const std::vector<AddressPointDescription> spot{{1, 2, 3, "Spot"}};
    // These identifiers have to come out as 0:1 and 0:3, the pairs from which the layer test
    // builds the same golden message.
    const std::vector<OTPModuleIdentifier> modules{OTPModulePosition::identifier, OTPModuleRotation::identifier};

    Bytes request = bytesOf(golden::kSystemAdvertisementRequest);
    writeUInt32(request, kOTPLayerFolioOffset, 0);  // built with folio 0; a send stamps its own
    EXPECT_EQ(buildSystemAdvertisementRequest(kCid, kName), request);
    EXPECT_EQ(buildSystemAdvertisementReply(kCid, kName, systems), bytesOf(golden::kSystemAdvertisementReply));
    EXPECT_EQ(buildNameAdvertisementReply(kCid, kName, spot),
              std::vector<Bytes>{bytesOf(golden::kNameAdvertisementReply)});
    EXPECT_EQ(buildModuleAdvertisements(kCid, kName, modules), std::vector<Bytes>{bytesOf(golden::kModuleAdvertisement)});
}

TEST(AdvertisementMessages, NameRequestIsOneMessageOfNinetySixBytesWithAnEmptyList) {
    const std::vector<Bytes> request = buildNameAdvertisementRequest(kCid, kName);
    ASSERT_EQ(request.size(), 1u);
    // The size is 79 bytes of OTP layer, 8 of advertisement header and 9 of name layer without
    // entries. Each Length below is 96 minus the offset just past its field: 96 - 16 = 80, 96 - 83
    // = 13 and 96 - 91 = 5.
    EXPECT_EQ(request[0].size(), 96u);
    EXPECT_EQ(u16(request[0], 14), 80);   // OTP layer length
    EXPECT_EQ(u16(request[0], 81), 13);   // advertisement layer length
    EXPECT_EQ(u16(request[0], 79), 2);    // name kind
    EXPECT_EQ(u16(request[0], 89), 5);    // name advertisement layer length
    EXPECT_EQ(request[0][91], 0x00);      // options: a request
}

TEST(AdvertisementMessages, NothingToAdvertiseBuildsNoMessage) {
    // A system reply is a single optional message, while the paged kinds return a list, so
    // "nothing to send" is an empty optional in one case and an empty vector in the others.
    EXPECT_FALSE(buildSystemAdvertisementReply(kCid, kName, {}).has_value());
    EXPECT_TRUE(buildNameAdvertisementReply(kCid, kName, {}).empty());
    EXPECT_TRUE(buildModuleAdvertisements(kCid, kName, {}).empty());
}

TEST(AdvertisementMessages, NameRepliesArePagedByThirtyFive) {
    struct Case {
        std::size_t descriptions;
        std::vector<std::size_t> sizes;
    };
    // A description takes 39 bytes on top of the 96 fixed ones: 96 + 35 * 39 = 1461 for a full
    // page and 96 + 39 = 135 for a single entry. The counts sit on both sides of each page
    // boundary, and exactly 70 must not produce an empty third page.
    const Case cases[] = {
        {35, {1461}},
        {36, {1461, 135}},
        {70, {1461, 1461}},
        {71, {1461, 1461, 135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptions);
        const std::vector<Bytes> pages = buildNameAdvertisementReply(kCid, kName, descriptions(c.descriptions));
        ASSERT_EQ(pages.size(), c.sizes.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].size(), c.sizes[i]);
            EXPECT_EQ(u16(pages[i], 14), c.sizes[i] - 16);
            EXPECT_EQ(u16(pages[i], kOTPLayerPageOffset), i);
            // Pages are numbered from 0, so the last page is one less than their count, and every
            // page carries it.
            EXPECT_EQ(u16(pages[i], kOTPLayerLastPageOffset), pages.size() - 1);
            EXPECT_EQ(u16(pages[i], 81), c.sizes[i] - 83);   // advertisement layer
            EXPECT_EQ(u16(pages[i], 89), c.sizes[i] - 91);   // name advertisement layer
        }
        // The descriptions go out in list order, page after page.
        const auto lastEntry = readAddressPointDescription(pages.back(), pages.back().size() - 39);
        ASSERT_TRUE(lastEntry.has_value());
        EXPECT_EQ(lastEntry->pointNumber, c.descriptions);
    }
}

TEST(AdvertisementMessages, ModuleAdvertisementsArePagedBy344) {
    std::vector<OTPModuleIdentifier> identifiers;
    // One identifier more than a page holds. An identifier takes 4 bytes after 95 fixed ones, so
    // the full page has 95 + 344 * 4 = 1471 bytes and the second page just 99.
    for (std::uint16_t i = 0; i < 345; ++i) identifiers.push_back({7, i});
    const std::vector<Bytes> pages = buildModuleAdvertisements(kCid, kName, identifiers);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 1471u);
    EXPECT_EQ(pages[1].size(), 79u + 8 + 8 + 4);
    EXPECT_EQ(u16(pages[1], kOTPLayerPageOffset), 1);
    EXPECT_EQ(u16(pages[0], kOTPLayerLastPageOffset), 1);
    EXPECT_EQ(u16(pages[1], pages[1].size() - 2), 344);  // the 345th identifier's module number
}

// Without a target the IP mode picks the multicast groups. A target replaces them with its single
// host and port, even when the mode allows both families.
struct SendCase {
    const char* name;
    OTPIPMode ipMode;
    std::optional<AdvertisementTarget> target;
    std::vector<std::string> hosts;  // per message, in order
};

TEST(AdvertisementMessages, ASendStampsOneFolioIntoCopiesAndGoesWhereTheModeSays) {
    const SendCase cases[] = {
        {"both families", OTPIPMode::ipv4And6, std::nullopt, {"239.159.2.1", "ff18::9f:00:02:01"}},
        {"IPv4 only", OTPIPMode::ipv4Only, std::nullopt, {"239.159.2.1"}},
        {"IPv6 only", OTPIPMode::ipv6Only, std::nullopt, {"ff18::9f:00:02:01"}},
        {"one host", OTPIPMode::ipv4And6, AdvertisementTarget{"127.0.0.9", 40001}, {"127.0.0.9"}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::ManualClock clock;
        FakeNetwork network(clock);
        FakeComponentSocket socket(network, {kCid, ComponentSocketType::unicast, 0, "lo", c.ipMode}, "127.0.0.2",
                                   40000);
        // Eighty descriptions split into 35, 35 and 10, which gives three pages to tell apart in
        // the send order.
        const std::vector<Bytes> pages = buildNameAdvertisementReply(kCid, kName, descriptions(80));
        ASSERT_EQ(pages.size(), 3u);

        sendAdvertisementMessages(&socket, pages, 0xFFFFFFFE, c.target, c.ipMode);

        ASSERT_EQ(socket.sent.size(), 3 * c.hosts.size());
        // A page goes to all its hosts before the next page follows. With two hosts, datagram 3 is
        // page 3 / 2 = 1 to host 3 % 2 = 1, the IPv6 group.
        for (std::size_t i = 0; i < socket.sent.size(); ++i) {
            const auto& datagram = socket.sent[i];
            EXPECT_EQ(datagram.host, c.hosts[i % c.hosts.size()]);
            EXPECT_EQ(datagram.port, c.target ? 40001 : 5568);
            EXPECT_EQ(folioOf(datagram.bytes), 0xFFFFFFFEu);
            Bytes unstamped = datagram.bytes;
            writeUInt32(unstamped, kOTPLayerFolioOffset, 0);
            EXPECT_EQ(unstamped, pages[i / c.hosts.size()]) << "only the folio differs";
        }
        EXPECT_EQ(folioOf(pages[0]), 0u) << "the stored message keeps folio 0";
    }
}

TEST(AdvertisementMessages, IdentifierTextListsManufacturerAndModule) {
    // The separator stands only between entries, so an empty list gives an empty text.
    EXPECT_EQ(moduleIdentifiersText(std::vector<OTPModuleIdentifier>{{0, 1}, {0, 3}}), "0:1, 0:3");
    EXPECT_EQ(moduleIdentifiersText({}), "");
}

}  // namespace
}  // namespace pelomar::otp
