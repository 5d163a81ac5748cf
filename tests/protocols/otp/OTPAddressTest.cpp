/*
 * Checks the system/group/point address and the named point built on it: text, ordering, ranges,
 * equality and wire form. An address can be range-checked in two ways, by validateOTPAddress on an
 * existing value or by OTPAddress::make, which returns the address when it is good. Both accept
 * the same ranges but can report different errors for an address with several faults.
 */
#include "protocols/otp/OTPAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "protocols/otp/AddressPointDescription.h"

namespace pelomar::otp {
namespace {

using PointErrorKind = OTPPointValidationError::Kind;

TEST(OTPAddress, TextIsPlainDecimalJoinedBySlashes) {
    EXPECT_EQ((OTPAddress{1, 1, 1}).description(), "1/1/1");
    EXPECT_EQ((OTPAddress{200, 60000, 4'000'000'000}).description(), "200/60000/4000000000");
}

TEST(OTPAddress, OrdersBySystemThenGroupThenPointAsNumbers) {
    // Sorting the texts instead would put 1/10/1 ahead of 1/2/9.
    std::vector<OTPAddress> addresses = {{2, 1, 1}, {1, 60000, 4'000'000'000}, {1, 10, 1}, {1, 2, 9}};
    std::sort(addresses.begin(), addresses.end());
    const std::vector<OTPAddress> expected = {{1, 2, 9}, {1, 10, 1}, {1, 60000, 4'000'000'000}, {2, 1, 1}};
    EXPECT_EQ(addresses, expected);
}

TEST(OTPAddress, ValidationAndTheValidatingConstructorTestInOppositeOrders) {
    // validateOTPAddress tests point, group, system; make tests system, group, point. With several
    // numbers wrong, the first one tested names the error, so callers see a different kind
    // depending on which they use.
    EXPECT_EQ(validateOTPAddress({0, 0, 0}).error().kind, PointErrorKind::invalidPointNumber);
    EXPECT_EQ(OTPAddress::make(0, 0, 0).error().kind, PointErrorKind::invalidSystemNumber);
    EXPECT_EQ(validateOTPAddress({0, 0, 1}).error().kind, PointErrorKind::invalidGroupNumber);
    EXPECT_EQ(OTPAddress::make(1, 0, 0).error().kind, PointErrorKind::invalidGroupNumber);
}

TEST(OTPAddress, AcceptsTheRangeEndsAndRejectsOnePastThem) {
    struct Case {
        OTPAddress address;
        bool valid;
        PointErrorKind kind;
    };
    // Each bad row has a single number out of range, so both functions must name the same kind
    // despite their orders. The kind of a valid row is not read.
    const Case cases[] = {
        {{1, 1, 1}, true, {}},
        {{200, 60000, 4'000'000'000}, true, {}},
        {{201, 60000, 4'000'000'000}, false, PointErrorKind::invalidSystemNumber},
        {{200, 60001, 4'000'000'000}, false, PointErrorKind::invalidGroupNumber},
        {{200, 60000, 4'000'000'001}, false, PointErrorKind::invalidPointNumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.description());
        const auto validated = validateOTPAddress(c.address);
        const auto made = OTPAddress::make(c.address.systemNumber, c.address.groupNumber, c.address.pointNumber);
        // Asserts rather than expects, because the branch below reads value() or error() on the
        // strength of c.valid.
        ASSERT_EQ(validated.ok(), c.valid);
        ASSERT_EQ(made.ok(), c.valid);
        if (c.valid) {
            EXPECT_EQ(made.value(), c.address);
        } else {
            EXPECT_EQ(validated.error().kind, c.kind);
            EXPECT_EQ(made.error().kind, c.kind);
        }
    }
}

TEST(AddressPointDescription, EqualityAndHashIgnoreTheName) {
    const AddressPointDescription left{1, 2, 3, "Left"};
    const AddressPointDescription right{1, 2, 3, "Right"};
    EXPECT_EQ(left, right);
    EXPECT_EQ(std::hash<AddressPointDescription>{}(left), std::hash<AddressPointDescription>{}(right));
    // The point number decides, 3 before 4; by name "A" would come before "Left".
    EXPECT_LT(left, (AddressPointDescription{1, 2, 4, "A"}));

    std::unordered_set<AddressPointDescription> set;
    set.insert(left);
    set.insert(right);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->pointName, "Left");  // the first one stays
}

TEST(AddressPointDescription, WireFormIsThirtyNineBytes) {
    Bytes bytes;
    appendAddressPointDescription(bytes, {1, 2, 3, "Spot"});
    // Big-endian numbers: one byte of system, two of group, four of point, then the name padded
    // with zeros.
    Bytes expected = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 'S', 'p', 'o', 't'};
    expected.resize(kAddressPointDescriptionSize, 0);
    EXPECT_EQ(bytes, expected);

    const auto read = readAddressPointDescription(bytes, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->address(), (OTPAddress{1, 2, 3}));
    EXPECT_EQ(read->pointName, "Spot");
    // From offset 1 only 38 bytes are left, one short of an entry.
    EXPECT_EQ(readAddressPointDescription(bytes, 1), std::nullopt);
}

}  // namespace
}  // namespace pelomar::otp
