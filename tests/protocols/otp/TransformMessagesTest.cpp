/*
 * Checks how producer points are packed into the pages of a transform folio. assemble builds the
 * two outer headers and lets assembleTransformFolio spread the points over pages, keeping just the
 * modules that were requested; readPage parses a page back and checks its numbering. The size
 * tests sit right at the edge of a full page, so they depend on the exact byte counts of the
 * layers.
 */
#include "protocols/otp/TransformMessages.h"

#include <gtest/gtest.h>

#include "GoldenPackets.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/TransformLayer.h"

namespace pelomar::otp {
namespace {

const Uuid kTransformCid = *Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
const Bytes kTransformName = fixedWidthData("Stage Tracker", kNameFieldWidth);
// Scale is not in this list, and the last test relies on that: a point with nothing but a scale
// has nothing to send.
const std::vector<OTPModuleIdentifier> kAllRequested{OTPModulePosition::identifier,
                                                     OTPModulePositionVelAccel::identifier,
                                                     OTPModuleRotation::identifier};

ProducerPoint transformPoint(std::uint32_t number, std::vector<OTPModule> modules, std::uint64_t sampled = 1) {
    ProducerPoint p({1, 1, number}, 100, "");
    p.modules = std::move(modules);
    p.sampled = sampled;
    return p;
}

std::vector<Bytes> assemble(const std::vector<ProducerPoint>& points,
                            const std::vector<OTPModuleIdentifier>& requested = kAllRequested) {
    // Page and last page are passed as 0 here. The assembler has to put in the real numbers for
    // each page, which readPage then checks.
    const Bytes otp = buildOTPLayer(OTPLayer::Vector::transformMessage, kTransformCid, kTransformName, 7, 0, 0);
    const Bytes transform = buildTransformLayer(1, 12345678, true);
    return assembleTransformFolio(otp, transform, points, requested);
}

// The points of one page as a consumer reads them.
std::vector<PointLayer> readPage(const Bytes& page, std::uint16_t expectedPage, std::uint16_t expectedLast) {
    auto otp = parseOTPLayer(page);
    EXPECT_TRUE(otp.ok());
    // EXPECT does not leave the function, and ASSERT would need one that returns void. This return
    // keeps a failed result from being dereferenced below.
    if (!otp.ok()) return {};
    EXPECT_EQ(otp->page, expectedPage);
    EXPECT_EQ(otp->lastPage, expectedLast);
    std::vector<std::string> reported;
    auto transform = parseTransformLayer(otp->data, standardModuleTypes(),
                                         [&](const std::string& text) { reported.push_back(text); });
    EXPECT_TRUE(transform.ok());
    // The streamed part is evaluated only if the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(reported.empty()) << reported.front();
    return transform.ok() ? transform->pointLayers : std::vector<PointLayer>{};
}

TEST(TransformMessages, OnePointWithOnePositionIsTheGoldenMessage) {
    const OTPModulePosition position{OTPModulePosition::Scaling::mm, 1500, -20, 0};
    const auto pages = assemble({transformPoint(1, {position}, 12345678)});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], Bytes(golden::kSinglePointTransform.begin(), golden::kSinglePointTransform.end()));
}

TEST(TransformMessages, ThirtyOnePositionsFillOnePageAndAThirtySecondStartsTheNext) {
    std::vector<ProducerPoint> points;
    for (std::uint32_t i = 1; i <= 31; ++i) points.push_back(transformPoint(i, {OTPModulePosition{}}));
    auto pages = assemble(points);
    ASSERT_EQ(pages.size(), 1u);
    // 97 bytes of headers and 31 points of 43 bytes make 1430. One more point would make 1473, a
    // single byte over the 1472 that fit.
    EXPECT_EQ(pages[0].size(), 1430u);

    points.push_back(transformPoint(32, {OTPModulePosition{}}));
    pages = assemble(points);
    ASSERT_EQ(pages.size(), 2u);
    // Pages count from 0, so with two of them both pages name 1 as the last.
    EXPECT_EQ(readPage(pages[0], 0, 1).size(), 31u);
    const auto second = readPage(pages[1], 1, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].pointNumber, 32u);
}

TEST(TransformMessages, APointWhoseModulesOverflowGoesOnUnderACopyOfItsPointLayer) {
    std::vector<ProducerPoint> points;
    for (std::uint32_t i = 1; i <= 30; ++i) points.push_back(transformPoint(i, {OTPModulePosition{}}));
    // 85 bytes are left: the point layer with position and rotation fits, the velocity does not.
    const OTPModulePositionVelAccel velocity{1, 2, 3, 4, 5, 6};
    points.push_back(transformPoint(31, {OTPModulePosition{}, OTPModuleRotation(5, 6, 7), velocity}));
    const auto pages = assemble(points);
    ASSERT_EQ(pages.size(), 2u);
    // Headers and 30 points take 1387 bytes; point 31 adds 24 for its layer, 19 for the position
    // and 18 for the rotation, which makes 1448. The velocity needs 30 more and would reach 1478.
    // On the second page it stands behind 97 bytes of headers and a 24-byte point layer, 151 in
    // all.
    EXPECT_EQ(pages[0].size(), 1448u);
    EXPECT_EQ(pages[1].size(), 151u);

    const auto first = readPage(pages[0], 0, 1);
    ASSERT_EQ(first.size(), 31u);
    EXPECT_EQ(first.back().modules, (std::vector<OTPModule>{OTPModulePosition{}, OTPModuleRotation(5, 6, 7)}));
    // Point 31 appears on both pages, with its modules divided between them and none sent twice.
    const auto second = readPage(pages[1], 1, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].pointNumber, 31u);
    EXPECT_EQ(second[0].modules, (std::vector<OTPModule>{velocity}));
}

TEST(TransformMessages, OnlyRequestedModulesAreCarried) {
    const OTPModuleRotation rotation(1, 2, 3);
    const auto pages =
        assemble({transformPoint(1, {OTPModulePosition{}, rotation}), transformPoint(2, {OTPModuleScale{}})},
                 {OTPModuleRotation::identifier});
    ASSERT_EQ(pages.size(), 1u);
    const auto read = readPage(pages[0], 0, 0);
    ASSERT_EQ(read.size(), 1u) << "a point without a requested module is left out";
    EXPECT_EQ(read[0].modules, (std::vector<OTPModule>{rotation}));

    // With no module left to carry there is no page at all, not a page with an empty transform
    // layer.
    EXPECT_TRUE(assemble({transformPoint(1, {OTPModuleScale{}})}).empty());
}

}  // namespace
}  // namespace pelomar::otp
