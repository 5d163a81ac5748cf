/*
 * Checks the advertisement layer, the eight-byte header between the OTP layer and a system, module
 * or name list. One path builds the three layers separately, fills in their Length fields in
 * assemble and compares the result byte for byte with the golden packets. The other goes back down
 * through advertisementOf, which peels off the OTP layer and then the advertisement header, and
 * leaves the lower bytes to the parser of the matching kind. The remaining tests feed broken
 * headers, a header with nothing behind it and shortened messages, and expect a specific error
 * text or a failed parse.
 */
#include "protocols/otp/AdvertisementLayer.h"

#include <gtest/gtest.h>

#include <string_view>

#include "GoldenPackets.h"
#include "protocols/otp/ModuleAdvertisementLayer.h"
#include "protocols/otp/NameAdvertisementLayer.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/SystemAdvertisementLayer.h"

namespace pelomar::otp {
namespace {

using AdvertisementError = AdvertisementLayerValidationError;

const Uuid kAdvertiserCid = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");

// Copies the fixed-size golden array into Bytes, so that it can be compared directly with what the
// builders return.
template <std::size_t N>
Bytes bytesOf(const std::array<std::uint8_t, N>& golden) {
    return Bytes(golden.begin(), golden.end());
}

// Joins the three layers and fills in their lengths, as the message assembler does.
Bytes assemble(std::uint32_t folio, AdvertisementLayer::Vector kind, Bytes lower) {
    // Each Length counts the bytes after its own field. With one name description the lower layer
    // has 48 bytes and stores 44, the advertisement layer stores 8 + 48 - 4 = 52, and the 135-byte
    // message stores 135 - 16 = 119.
    writeUInt16(lower, 2, static_cast<std::uint16_t>(lower.size() - 4));
    Bytes advertisement = buildAdvertisementLayer(kind);
    writeUInt16(advertisement, kAdvertisementLayerLengthOffset,
                static_cast<std::uint16_t>(advertisement.size() + lower.size() - 4));
    Bytes message = buildOTPLayer(OTPLayer::Vector::advertisementMessage, kAdvertiserCid,
                                  fixedWidthData("Stage Tracker", 32), folio, 0, 0);
    appendBytes(message, advertisement);
    appendBytes(message, lower);
    writeUInt16(message, kOTPLayerLengthOffset, static_cast<std::uint16_t>(message.size() - 16));
    return message;
}

// Uses EXPECT throughout because the ASSERT macros need a function that returns void, and this one
// returns the parsed layer.
AdvertisementLayer advertisementOf(ByteView datagram) {
    const auto otp = parseOTPLayer(datagram);
    EXPECT_TRUE(otp.ok());
    EXPECT_EQ(otp->vector, OTPLayer::Vector::advertisementMessage);
    const auto advertisement = parseAdvertisementLayer(otp->data);
    EXPECT_TRUE(advertisement.ok());
    return advertisement.value();
}

TEST(AdvertisementLayer, GoldenMessagesBuildExactly) {
    const std::uint8_t systems[] = {1, 0, 200, 201, 7};
    const OTPModuleIdentifier modules[] = {{0, 1}, {0, 3}};
    const AddressPointDescription names[] = {{1, 2, 3, "Spot"}};
    // An empty system list builds the request, while a filled list builds a reply. The folio
    // passed in must match the one in the golden bytes, which is 3 for the request and 0 for the
    // others.
    EXPECT_EQ(assemble(3, AdvertisementLayer::Vector::system, buildSystemAdvertisementLayer({})),
              bytesOf(golden::kSystemAdvertisementRequest));
    EXPECT_EQ(assemble(0, AdvertisementLayer::Vector::system, buildSystemAdvertisementLayer(systems)),
              bytesOf(golden::kSystemAdvertisementReply));
    EXPECT_EQ(assemble(0, AdvertisementLayer::Vector::module, buildModuleAdvertisementLayer(modules)),
              bytesOf(golden::kModuleAdvertisement));
    EXPECT_EQ(assemble(0, AdvertisementLayer::Vector::name, buildNameAdvertisementLayer(names)),
              bytesOf(golden::kNameAdvertisementReply));
}

TEST(AdvertisementLayer, GoldenMessagesParseBack) {
    const AdvertisementLayer request = advertisementOf(golden::kSystemAdvertisementRequest);
    EXPECT_EQ(request.vector, AdvertisementLayer::Vector::system);
    EXPECT_TRUE(parseSystemAdvertisementLayer(request.data).value().isRequest);

    const AdvertisementLayer modules = advertisementOf(golden::kModuleAdvertisement);
    EXPECT_EQ(modules.vector, AdvertisementLayer::Vector::module);
    EXPECT_EQ(parseModuleAdvertisementLayer(modules.data).value(),
              (std::vector<OTPModuleIdentifier>{{0, 1}, {0, 3}}));

    const AdvertisementLayer names = advertisementOf(golden::kNameAdvertisementReply);
    EXPECT_EQ(names.vector, AdvertisementLayer::Vector::name);
    const auto reply = parseNameAdvertisementLayer(names.data);
    // The checks on the result and on the list size are ASSERTs because the lines after them
    // dereference the reply and index its first entry.
    ASSERT_TRUE(reply.ok());
    EXPECT_FALSE(reply->isRequest);
    ASSERT_EQ(reply->addressPointDescriptions.size(), 1u);
    EXPECT_EQ(reply->addressPointDescriptions[0].address(), (OTPAddress{1, 2, 3}));
    EXPECT_EQ(reply->addressPointDescriptions[0].pointName, "Spot");
}

TEST(AdvertisementLayer, BadHeadersGiveTheirTexts) {
    struct Case { std::string_view name; Bytes bytes; std::string_view text; };
    // The third and fourth bytes hold the Length, which must equal the total size minus 4. Eight
    // bytes therefore need 4, so 5 is too long, and nine bytes with 4 leave one over. The
    // seven-byte case carries a matching Length of 3, so only the minimum header size can reject
    // it.
    const Case cases[] = {
        {"vector 0", {0, 0, 0, 4, 0, 0, 0, 0}, "Invalid Vector 0 in Advertisement Layer."},
        {"vector 4", {0, 4, 0, 4, 0, 0, 0, 0}, "Invalid Vector 4 in Advertisement Layer."},
        {"length too long", {0, 1, 0, 5, 0, 0, 0, 0}, "Invalid Length in Advertisement Layer."},
        {"trailing byte", {0, 1, 0, 4, 0, 0, 0, 0, 9}, "Invalid Length in Advertisement Layer."},
        {"seven bytes", {0, 1, 0, 3, 0, 0, 0}, "Insufficient length for Advertisement Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseAdvertisementLayer(c.bytes).error().logDescription(), c.text);
    }
    // None of the byte strings above leads to this kind, so the error is put together by hand to
    // check its text.
    EXPECT_EQ((AdvertisementError{AdvertisementError::Kind::unableToParse, 0, "Vector"}).logDescription(),
              "Unable to parse Vector in Advertisement Layer.");
}

TEST(AdvertisementLayer, HeaderAloneLeavesTheLowerLayerItsOwnLengthError) {
    // Length 4 is right for eight bytes in total, so the header parses and hands down an empty
    // view. The missing name layer is then reported by the name parser, in its own words.
    const Bytes header = {0, 2, 0, 4, 0, 0, 0, 0};
    const auto parsed = parseAdvertisementLayer(header);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->vector, AdvertisementLayer::Vector::name);
    EXPECT_TRUE(parsed->data.empty());
    EXPECT_EQ(parseNameAdvertisementLayer(parsed->data).error().logDescription(),
              "Insufficient length for Name Advertisement Layer.");
}

TEST(AdvertisementLayer, EveryPrefixOfAGoldenMessageFailsCleanly) {
    // Each cut either leaves too few bytes for the OTP layer or breaks a Length.
    const Bytes message = bytesOf(golden::kNameAdvertisementReply);
    for (std::size_t size = 0; size < message.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(parseOTPLayer(ByteView(message).first(size)).ok());
        const ByteView payload = ByteView(message).subspan(79);
        // The advertisement payload starts at byte 79, after the OTP layer. Capping the cut at one
        // byte less than the payload keeps it a true prefix even when size, which runs over the
        // whole message, grows past the payload.
        const ByteView cut = payload.first(std::min(size, payload.size() - 1));
        EXPECT_FALSE(parseAdvertisementLayer(cut).ok());
    }
}

}  // namespace
}  // namespace pelomar::otp
