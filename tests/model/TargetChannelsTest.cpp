/*
 * Archives a target with its channel list, reads it back and compares both, along with the
 * description text built from them.
 */
#include "model/TargetChannels.h"

#include <gtest/gtest.h>

#include "model/ArchiveRecord.h"

namespace pelomar {
namespace {

TEST(TargetChannels, RoundTripsInStoredOrder) {
    struct Case {
        std::string target;
        std::vector<std::int64_t> channels;
        std::string description;
    };
    // The empty record keeps both labels and their spaces. The channels 5,3,9 are out of numeric
    // order on purpose, so sorting them anywhere on the way would fail.
    const Case cases[] = {
        {"", {}, "Target:  Channels: "},
        {"4", {10, 11}, "Target: 4 Channels: 10,11"},
        {"3.5", {5, 3, 9}, "Target: 3.5 Channels: 5,3,9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        TargetChannels record(c.target, c.channels);
        EXPECT_EQ(record.description(), c.description);
        auto read = test::roundTrip<TargetChannels>(record);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ((*read)->target(), c.target);
        EXPECT_EQ((*read)->channels(), c.channels);
    }
}

}  // namespace
}  // namespace pelomar
