/*
 * Checks building and parsing of the transform layer together with the point and module layers
 * nested in it. The helpers assemble messages from the inside out, modules into point layers and
 * point layers into a transform layer, and write each length once the content is in. The parse
 * tests then separate three outcomes: a bad header fails the whole message, a bad point is skipped
 * and reported, and a point whose size cannot be known ends the list. Texts given to the reporter
 * are collected and compared in order.
 */
#include "protocols/otp/TransformLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GoldenPackets.h"
#include "protocols/otp/ModuleLayer.h"
#include "protocols/otp/OTPLayer.h"
#include "support/FieldCases.h"

namespace pelomar::otp {
namespace {

using TransformError = TransformLayerValidationError;

const std::vector<OTPModuleType> kTransformModuleTypes(standardModuleTypes().begin(), standardModuleTypes().end());
const Uuid kTransformCid = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");

// Collects the reported texts in the order they come. The callback holds a pointer to this object,
// so the object has to stay alive and in place for as long as the callback may be called.
struct TransformLayerReports {
    std::vector<std::string> texts;
    LayerErrorReporter reporter() {
        return [this](const std::string& text) { texts.push_back(text); };
    }
};

OTPModulePosition goldenPointPosition() {
    OTPModulePosition p;
    p.scaling = OTPModulePosition::Scaling::mm;
    p.x = 1500;
    p.y = -20;
    return p;
}

// The length is written last because it depends on the modules: it is the size of the layer
// without its first four bytes. With one position the layer has 43 bytes and the length is 39.
Bytes pointLayerWith(std::uint8_t priority, std::uint32_t point, const std::vector<OTPModule>& modules) {
    Bytes bytes = buildPointLayer(priority, 1, point, 12345678);
    for (const OTPModule& m : modules) appendBytes(bytes, buildModuleLayer(m));
    writeUInt16(bytes, kPointLayerLengthOffset, static_cast<std::uint16_t>(bytes.size() - 4));
    return bytes;
}

// Point layers are appended as raw bytes without a check, so a test can also pass in damaged
// layers or stray bytes. The transform length is still right for whatever was put in.
Bytes transformLayer(std::initializer_list<Bytes> pointLayers, std::uint8_t system = 1) {
    Bytes bytes = buildTransformLayer(system, 12345678, true);
    for (const Bytes& p : pointLayers) appendBytes(bytes, p);
    writeUInt16(bytes, kTransformLayerLengthOffset, static_cast<std::uint16_t>(bytes.size() - 4));
    return bytes;
}

Bytes concatenated(Bytes first, const Bytes& second) {
    appendBytes(first, second);
    return first;
}

TEST(TransformLayer, SinglePointFolioBuildsToTheGoldenBytes) {
    // The way a producer assembles it: headers first, lengths once the sizes are known.
    Bytes message =
        buildOTPLayer(OTPLayer::Vector::transformMessage, kTransformCid, fixedWidthData("Stage Tracker", 32), 7, 0, 0);
    // The helpers have already set the point and transform lengths. The OTP length stays open
    // until the message is whole, and leaves out the first 16 bytes.
    appendBytes(message, transformLayer({pointLayerWith(100, 1, {goldenPointPosition()})}));
    writeUInt16(message, kOTPLayerLengthOffset, static_cast<std::uint16_t>(message.size() - 16));
    EXPECT_EQ(message, Bytes(golden::kSinglePointTransform.begin(), golden::kSinglePointTransform.end()));
}

TEST(TransformLayer, SinglePointFolioParsesBack) {
    const auto otp = parseOTPLayer(golden::kSinglePointTransform);
    ASSERT_TRUE(otp.ok());
    TransformLayerReports reports;
    const auto transform = parseTransformLayer(otp->data, kTransformModuleTypes, reports.reporter());
    ASSERT_TRUE(transform.ok()) << transform.error().logDescription();
    // The reader must get back the values that went into the golden message, with the full point
    // set flag among them.
    const TransformLayer expected{1, 12345678, {PointLayer{100, 1, 1, 12345678, {goldenPointPosition()}}}, true};
    EXPECT_EQ(transform.value(), expected);
    EXPECT_TRUE(reports.texts.empty());
}

TEST(TransformLayer, HeaderErrorsFailTheWholeMessage) {
    const Bytes valid = transformLayer({pointLayerWith(100, 1, {goldenPointPosition()})});
    // Each case overwrites bytes of the valid layer at the offset given. That layer has 61 bytes
    // and so a length of 57; size - 5 puts 56 into the low byte of the length field.
    const test::FieldCase cases[] = {
        {"vector 2", 1, {0x02}, "Invalid Vector 2 in Transform Layer."},
        {"length one short", 3, {static_cast<std::uint8_t>(valid.size() - 5)}, "Invalid Length 56 in Transform Layer."},
        {"system 0", 4, {0}, "Invalid System Number 0 in Transform Layer."},
        {"system 201", 4, {201}, "Invalid System Number 201 in Transform Layer."},
    };
    // One object serves all the cases, so a text from an earlier case would show up in the later
    // ones as well.
    TransformLayerReports reports;
    test::expectEachFieldRefused(
        valid, cases,
        [&](ByteView bytes) { return parseTransformLayer(bytes, kTransformModuleTypes, reports.reporter()); },
        [&](const test::FieldCase&, const TransformError&) {
            EXPECT_TRUE(reports.texts.empty());  // nothing of the points was read
        });
}

TEST(TransformLayer, PrefixesShorterThanTheHeaderAreInsufficient) {
    const Bytes valid = transformLayer({});
    // From zero bytes up to one short of the header, the size is judged before the fields, so each
    // prefix gives the same text.
    for (std::size_t size = 0; size < kTransformLayerHeaderSize; ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(parseTransformLayer(ByteView(valid).first(size), kTransformModuleTypes).error().logDescription(),
                  "Insufficient length for Transform Layer.");
    }
}

TEST(TransformLayer, HeaderAloneAndSystemRangeEnds) {
    const Bytes empty = transformLayer({});
    // A header without points is a valid layer: 18 bytes in all, with a length of 18 - 4 = 14.
    ASSERT_EQ(empty.size(), 18u);
    ASSERT_EQ(readUInt16(empty, 2), 14);
    EXPECT_TRUE(parseTransformLayer(empty, kTransformModuleTypes).value().pointLayers.empty());
    // 200 is the highest system number accepted; the header cases above refuse 201.
    EXPECT_EQ(parseTransformLayer(transformLayer({}, 200), kTransformModuleTypes).value().systemNumber, 200);
}

TEST(TransformLayer, FullPointSetIsBitSeven) {
    // 0x7F sets all bits but bit 7 and 0x80 sets just that one, so the pair shows that the other
    // bits have no say in the flag.
    for (auto [options, full] : {std::pair{0x7F, false}, std::pair{0x80, true}, std::pair{0xFF, true},
                                 std::pair{0x00, false}}) {
        Bytes bytes = transformLayer({});
        bytes[13] = static_cast<std::uint8_t>(options);
        EXPECT_EQ(parseTransformLayer(bytes, kTransformModuleTypes).value().fullPointSet, full) << options;
    }
    EXPECT_EQ(buildTransformLayer(1, 0, false)[13], 0x00);
    EXPECT_EQ(buildTransformLayer(1, 0, true)[13], 0x80);
}

TEST(TransformLayer, AnOutOfRangeMiddlePointIsReportedAndTheOthersKept) {
    // Priority 201 is out of range, but the length of that layer is right, so the parser still
    // finds where the third point starts.
    const Bytes bytes = transformLayer({pointLayerWith(100, 1, {goldenPointPosition()}),
                                        pointLayerWith(201, 2, {goldenPointPosition()}),
                                        pointLayerWith(50, 3, {goldenPointPosition()})});
    TransformLayerReports reports;
    const auto parsed = parseTransformLayer(bytes, kTransformModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->pointLayers.size(), 2u);
    EXPECT_EQ(parsed->pointLayers[0].pointNumber, 1u);
    EXPECT_EQ(parsed->pointLayers[1].pointNumber, 3u);
    EXPECT_EQ(parsed->pointLayers[1].modules, (std::vector<OTPModule>{goldenPointPosition()}));
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"Invalid Priority 201 in Point Layer."}));
}

TEST(TransformLayer, APointWithABadVectorIsSteppedOver) {
    Bytes bad = pointLayerWith(100, 2, {OTPModuleRotation(1, 2, 3)});
    // Only the vector is spoiled. The length still covers the rotation, which lets the parser land
    // on the start of the next point.
    bad[1] = 2;
    const Bytes bytes = transformLayer({bad, pointLayerWith(100, 3, {})});
    TransformLayerReports reports;
    const auto parsed = parseTransformLayer(bytes, kTransformModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    ASSERT_EQ(parsed->pointLayers.size(), 1u);
    EXPECT_EQ(parsed->pointLayers[0].pointNumber, 3u);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{"Invalid Vector 2 in Point Layer."}));
}

TEST(TransformLayer, PointListEndsAtAnUnknownSize) {
    struct Case { std::string_view name; Bytes tail; std::string text; };
    // 19 is one less than the length of a point layer without modules, which is 24 - 4 = 20, so no
    // real layer can have it.
    Bytes length19 = pointLayerWith(100, 2, {});
    writeUInt16(length19, kPointLayerLengthOffset, 19);
    const Case cases[] = {
        {"ten stray bytes", Bytes(10, 0), "Insufficient length 10 for Point Layer."},
        {"length 19", concatenated(length19, pointLayerWith(100, 3, {})), "Invalid Length 19 in Point Layer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a usable size there is no telling where the next layer starts. Point 1 is kept,
        // but in the second case the intact point 3 behind the bad length is not read. One text is
        // reported for the end of the list.
        Bytes bytes = transformLayer({pointLayerWith(100, 1, {goldenPointPosition()}), c.tail});
        TransformLayerReports reports;
        const auto parsed = parseTransformLayer(bytes, kTransformModuleTypes, reports.reporter());
        ASSERT_TRUE(parsed.ok());
        ASSERT_EQ(parsed->pointLayers.size(), 1u);
        EXPECT_EQ(parsed->pointLayers[0].pointNumber, 1u);
        EXPECT_EQ(reports.texts, std::vector<std::string>{c.text});
    }
}

TEST(TransformLayer, ModuleReportsComeInTheOrderFound) {
    Bytes badRotation = buildModuleLayer(OTPModuleRotation(1, 2, 3));
    // The values of a module start at byte 6, behind its header. Here the four bytes from there on
    // are the X rotation; in the reference frame below, byte 6 is the system number.
    writeUInt32(badRotation, 6, 360'000'000);
    Bytes badFrame = buildModuleLayer(OTPModuleReferenceFrame{});
    badFrame[6] = 0;
    // pointLayerWith takes modules as values and builds their bytes itself, so it cannot carry
    // these altered ones. The layers are put together by hand, again with the length last.
    Bytes first = buildPointLayer(100, 1, 1, 0);
    appendBytes(first, badRotation);
    writeUInt16(first, kPointLayerLengthOffset, static_cast<std::uint16_t>(first.size() - 4));
    Bytes second = buildPointLayer(100, 1, 2, 0);
    appendBytes(second, badFrame);
    writeUInt16(second, kPointLayerLengthOffset, static_cast<std::uint16_t>(second.size() - 4));

    TransformLayerReports reports;
    // The texts follow the order of the points in the message. A bad module does not cost its
    // point: both point layers are kept.
    const auto parsed = parseTransformLayer(transformLayer({first, second}), kTransformModuleTypes, reports.reporter());
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayers.size(), 2u);
    EXPECT_EQ(reports.texts, (std::vector<std::string>{
                                 "Invalid value 360000000 for Rotation X in Module [0: 3] in Module Layer.",
                                 "Invalid value 0 for System Number in Module [0: 6] in Module Layer.",
                             }));
}

TEST(TransformLayer, WithoutAReporterBadPointsAreSkippedAlike) {
    // Point 2 has priority 201 and is dropped, as it would be with a reporter. Leaving the
    // reporter out changes what is told, not what is parsed.
    const Bytes bytes =
        transformLayer({pointLayerWith(100, 1, {}), pointLayerWith(201, 2, {}), pointLayerWith(50, 3, {})});
    const auto parsed = parseTransformLayer(bytes, kTransformModuleTypes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->pointLayers.size(), 2u);
}

}  // namespace
}  // namespace pelomar::otp
