/*
 * Checks the OTP layer header in both directions: building it, parsing it, and refusing bad
 * datagrams with exact errors. The builder returns a 79-byte header whose Length is zero, so a
 * test that parses its output must first add the payload and then write Length. The parser takes a
 * whole datagram, tests its size first and the vector before Length, and hands back the bytes
 * between header and footer. Refusal tests often patch a golden transform packet, so the untouched
 * fields stay valid and the patched one decides the error.
 */
#include "protocols/otp/OTPLayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "GoldenPackets.h"
#include "support/FieldCases.h"
#include "support/NameFieldCases.h"

namespace pelomar::otp {
namespace {

using OTPLayerKind = OTPLayerValidationError::Kind;

// Must equal the CID inside the golden transform packet, because the golden header tests compare
// against it.
const Uuid kCid = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");

Bytes goldenTransform() { return Bytes(golden::kSinglePointTransform.begin(), golden::kSinglePointTransform.end()); }

// A header-only datagram of `size` bytes whose Length and Footer Length are consistent.
Bytes datagramOfSize(std::size_t size, std::uint8_t footerLength = 0) {
    Bytes bytes = buildOTPLayer(OTPLayer::Vector::advertisementMessage, kCid, fixedWidthData("x", 32), 0, 0, 0);
    // Sizes below 79 would cut into the header itself, so callers pass 79 or more.
    bytes.resize(size, 0xEE);
    // Length counts from byte 16 onward and leaves the footer out: 100 bytes with a 5-byte footer
    // give 100 - 16 - 5 = 79.
    writeUInt16(bytes, kOTPLayerLengthOffset, static_cast<std::uint16_t>(size - 16 - footerLength));
    bytes[17] = footerLength;
    return bytes;
}

TEST(OTPLayer, BuildsTheGoldenHeader) {
    const Bytes header = buildOTPLayer(OTPLayer::Vector::transformMessage, kCid, fixedWidthData("Stage Tracker", 32),
                                       7, 0, 0);
    // The header ends at 79 because the 32-byte component name starts at offset 47.
    Bytes expected(golden::kSinglePointTransform.begin(), golden::kSinglePointTransform.begin() + 79);
    expected[14] = 0;  // the builder leaves Length to the assembler
    expected[15] = 0;
    EXPECT_EQ(header, expected);
}

TEST(OTPLayer, ParsesTheGoldenHeaderAndHandsBackThePayload) {
    const auto layer = parseOTPLayer(goldenTransform());
    ASSERT_TRUE(layer.ok()) << layer.error().logDescription();
    EXPECT_EQ(layer->vector, OTPLayer::Vector::transformMessage);
    EXPECT_EQ(layer->cid, kCid);
    EXPECT_EQ(layer->folio, 7u);
    EXPECT_EQ(layer->page, 0);
    EXPECT_EQ(layer->lastPage, 0);
    EXPECT_EQ(layer->componentName, "Stage Tracker");
    EXPECT_EQ(layer->data, Bytes(golden::kSinglePointTransform.begin() + 79, golden::kSinglePointTransform.end()));
}

// The device name is the consumer's component name in every message it sends; a name of
// the field's whole width arrives whole.
TEST(OTPLayer, ComponentNamesAtTheFieldsEdgeFillItAndReadBack) {
    for (const test::NameFieldCase& c : test::nameFieldCases(kNameFieldWidth, kNameFieldWidth)) {
        SCOPED_TRACE(c.name);
        Bytes bytes = buildOTPLayer(OTPLayer::Vector::advertisementMessage, kCid, fixedWidthData(c.text, kNameFieldWidth),
                                    0, 0, 0);
        ASSERT_EQ(bytes.size(), 79u);
        // `kept` is how many leading bytes of the text the field holds. The rest is filled with
        // zeros, which must not show up in the parsed name.
        Bytes expected(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(c.kept));
        expected.resize(kNameFieldWidth, 0);
        EXPECT_EQ(Bytes(bytes.begin() + 47, bytes.end()), expected);
        // 63 is the 79-byte header minus the 16 bytes that Length does not count, so this
        // describes an empty payload.
        writeUInt16(bytes, kOTPLayerLengthOffset, 63);
        const auto layer = parseOTPLayer(bytes);
        ASSERT_TRUE(layer.ok());
        EXPECT_EQ(layer->componentName, c.text.substr(0, c.kept));
    }
}

TEST(OTPLayer, BuiltAdvertisementHeaderParsesBack) {
    Bytes bytes = buildOTPLayer(OTPLayer::Vector::advertisementMessage, kCid, fixedWidthData("Desk", 32), 7, 0, 0);
    const Bytes payload = {1, 2, 3};
    appendBytes(bytes, payload);
    // Written after the payload is appended: 63 for the header plus 3 payload bytes gives 66.
    writeUInt16(bytes, kOTPLayerLengthOffset, static_cast<std::uint16_t>(63 + payload.size()));
    const auto layer = parseOTPLayer(bytes);
    ASSERT_TRUE(layer.ok());
    const OTPLayer expected{OTPLayer::Vector::advertisementMessage, kCid, 7, 0, 0, "Desk", payload};
    EXPECT_EQ(layer.value(), expected);
}

TEST(OTPLayer, BadFieldsGiveTheirErrorsInCheckOrder) {
    // Rows hold a name, a byte offset, the bytes written there and the expected log text. The
    // golden Length is 124 with no footer, so 123 falls one short of the datagram, a footer of 5
    // claims bytes that are not there, and 62 is one less than the header alone needs.
    const test::FieldCase cases[] = {
        {"identifier tail", 9, {0x01}, "Invalid Packet Identifier in OTP Layer."},
        {"identifier head", 0, {'o'}, "Invalid Packet Identifier in OTP Layer."},
        {"vector 3", 13, {0x03}, "Invalid Vector 3 in OTP Layer."},
        {"vector 0", 13, {0x00}, "Invalid Vector 0 in OTP Layer."},
        {"length one short", 15, {0x7B}, "Invalid Length 123 or Footer Length 0 in OTP Layer."},
        {"length 62", 15, {0x3E}, "Invalid Length 62 or Footer Length 0 in OTP Layer."},
        {"footer not there", 17, {0x05}, "Invalid Length 124 or Footer Length 5 in OTP Layer."},
        {"name not UTF-8", 47, {0xFF}, "Unable to parse Component Name in OTP Layer."},
    };
    test::expectEachFieldRefused(goldenTransform(), cases, [](ByteView bytes) { return parseOTPLayer(bytes); });
}

TEST(OTPLayer, VectorIsCheckedBeforeLength) {
    Bytes bytes = goldenTransform();
    bytes[13] = 3;
    // Length becomes 0, which is wrong too, so the result shows which of the two checks runs
    // first.
    bytes[15] = 0;
    EXPECT_EQ(parseOTPLayer(bytes).error(), (OTPLayerValidationError{OTPLayerKind::invalidVector, 0, 0, 3}));
}

TEST(OTPLayer, SizeIsCheckedBeforeAnythingElse) {
    // 78 and 1473 lie just outside the accepted range of 79 to 1472 bytes.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{12}, std::size_t{78}, std::size_t{1473}}) {
        SCOPED_TRACE(size);
        Bytes bytes(size, 0xFF);  // not even the identifier is right
        EXPECT_EQ(parseOTPLayer(bytes).error().kind, OTPLayerKind::lengthOutOfRange);
    }
    const Bytes golden = goldenTransform();
    // These prefixes carry correct leading bytes, so only the size can be the reason for refusal.
    for (std::size_t size = 0; size < kMinimumDatagramSize; ++size) {
        SCOPED_TRACE(size);
        const auto layer = parseOTPLayer(ByteView(golden).first(size));
        ASSERT_FALSE(layer.ok());
        EXPECT_EQ(layer.error().logDescription(), "Length out of range for OTP Layer.");
    }
}

TEST(OTPLayer, SizeLimitsAreInclusive) {
    EXPECT_TRUE(parseOTPLayer(datagramOfSize(79)).ok());
    EXPECT_TRUE(parseOTPLayer(datagramOfSize(79)).value().data.empty());
    EXPECT_EQ(parseOTPLayer(datagramOfSize(1472)).value().data.size(), 1472u - 79u);
}

TEST(OTPLayer, FooterIsSkipped) {
    const Bytes bytes = datagramOfSize(100, 5);
    // Confirms the helper's arithmetic before the parser result is judged: 79 + 5 + 16 = 100.
    ASSERT_EQ(readUInt16(bytes, kOTPLayerLengthOffset), 79);
    const auto layer = parseOTPLayer(bytes);
    ASSERT_TRUE(layer.ok());
    // The payload stops at 95, where the 5 footer bytes begin. Footer and payload share the filler
    // 0xEE, so it is the length of the data that shows the footer was left out.
    EXPECT_EQ(layer->data, Bytes(bytes.begin() + 79, bytes.begin() + 95));
}

TEST(OTPLayer, LengthPlusFooterIsSummedWithoutWrapping) {
    Bytes bytes = datagramOfSize(100);
    writeUInt16(bytes, kOTPLayerLengthOffset, 65535);
    bytes[17] = 1;  // 65535 + 1 would wrap to 0 in 16 bits
    // The error carries both raw values, not their sum.
    EXPECT_EQ(parseOTPLayer(bytes).error(), (OTPLayerValidationError{OTPLayerKind::invalidLength, 65535, 1}));
}

TEST(OTPLayer, IgnoresOptionsReservedCIDAndPageOrder) {
    Bytes bytes = datagramOfSize(90);
    bytes[16] = 0xFF;                                  // footer options
    bytes[42] = 0xFF;                                  // options
    std::fill(bytes.begin() + 43, bytes.begin() + 47, 0xFF);  // reserved
    std::fill(bytes.begin() + 18, bytes.begin() + 34, 0x00);  // nil CID
    // Page 5 lies past last page 2, yet the layer passes both numbers on unchanged, so a caller
    // cannot rely on their order.
    writeUInt16(bytes, kOTPLayerPageOffset, 5);
    writeUInt16(bytes, kOTPLayerLastPageOffset, 2);
    const auto layer = parseOTPLayer(bytes);
    ASSERT_TRUE(layer.ok());
    EXPECT_TRUE(layer->cid.isNil());
    EXPECT_EQ(layer->page, 5);
    EXPECT_EQ(layer->lastPage, 2);
}

TEST(OTPLayerValidationError, Texts) {
    EXPECT_EQ((OTPLayerValidationError{OTPLayerKind::folioOutOfRange, 0, 0, 0, kCid}).logDescription(),
              "Folio Number not 'part of current communication' for 00112233-4455-6677-8899-AABBCCDDEEFF");
    EXPECT_EQ((OTPLayerValidationError{OTPLayerKind::unableToParse, 0, 0, 0, {}, "CID"}).logDescription(),
              "Unable to parse CID in OTP Layer.");
    EXPECT_EQ(otpLayerVector(1), OTPLayer::Vector::transformMessage);
    EXPECT_EQ(otpLayerVector(2), OTPLayer::Vector::advertisementMessage);
    EXPECT_EQ(otpLayerVector(3), std::nullopt);
}

TEST(OTPLayer, FuzzSeedsHoldTheGoldenPackets) {
    const auto seed = [](const char* name) {
        // Binary mode keeps the bytes from being translated on platforms that convert line ends. A
        // seed that cannot be opened reads as empty and fails its comparison.
        std::ifstream in(std::filesystem::path(PELOMAR_SOURCE_DIR) / "fuzz/corpus/otp_packet_fuzz" / name,
                         std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(seed("single_point_transform.bin"), goldenTransform());
    EXPECT_EQ(seed("system_advertisement_request.bin"),
              Bytes(golden::kSystemAdvertisementRequest.begin(), golden::kSystemAdvertisementRequest.end()));
    EXPECT_EQ(seed("system_advertisement_reply.bin"),
              Bytes(golden::kSystemAdvertisementReply.begin(), golden::kSystemAdvertisementReply.end()));
    EXPECT_EQ(seed("module_advertisement.bin"),
              Bytes(golden::kModuleAdvertisement.begin(), golden::kModuleAdvertisement.end()));
    EXPECT_EQ(seed("name_advertisement_reply.bin"),
              Bytes(golden::kNameAdvertisementReply.begin(), golden::kNameAdvertisementReply.end()));
}

}  // namespace
}  // namespace pelomar::otp
