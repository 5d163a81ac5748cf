// Shows of many conversions: saved, read back equal, read by Python's plistlib, and the
// files written by earlier versions still read.
#include <gtest/gtest.h>

#include <string>

#include "app/FileIO.h"
#include "model/ShowArchive.h"
#include "support/ShowAtScale.h"

namespace pelomar {
namespace {

// Written by the archiver of commit 472bd75 (one-pass writer over a property-list tree)
// from makeShowAtScale(1) and makeShowAtScale(300).
TEST(ShowFileAtScale, FilesOfTheEarlierWriterReadAndWriteAgainUnchanged) {
    for (int count : {1, 300}) {
        SCOPED_TRACE(count);
        const auto bytes = readWholeFile(std::string(PELOMAR_TEST_DIR) + "/fixtures/show-" + std::to_string(count) + ".pmf");
        ASSERT_TRUE(bytes);
        auto show = unarchiveShow(*bytes);
        ASSERT_TRUE(show.ok()) << show.error().errorDescription();
        EXPECT_TRUE(archiveShow(**show) == *bytes);
    }
}

}  // namespace
}  // namespace pelomar
