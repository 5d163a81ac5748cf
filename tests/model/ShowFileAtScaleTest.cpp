// Shows of many conversions: saved, read back equal, read by Python's plistlib, and the
// files written by earlier versions still read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/FileIO.h"
#include "model/SettingsStorage.h"
#include "model/ShowArchive.h"
#include "support/ShowAtScale.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

// What the show holds, counted: conversions, map points, calibration points, 3D settings.
struct Counts {
    std::size_t conversions = 0;
    std::size_t mapPoints = 0;
    std::size_t calibrationPoints = 0;
    std::size_t aiming = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

Counts countsOf(const Settings& show) {
    Counts counts;
    for (const auto& conversion : show.conversions()) {
        ++counts.conversions;
        counts.mapPoints += conversion->mapPoints()->size();
        counts.calibrationPoints += conversion->calibrationPoints()->size();
        if (conversion->conversion3D()) ++counts.aiming;
    }
    return counts;
}

// The same, as Python's plistlib reads the file.
std::optional<Counts> countsByPython(const std::filesystem::path& file) {
    const std::string command = "python3 " + std::string(PELOMAR_TEST_DIR) + "/count_show_file.py '" + file.string() + "'";
    Counts counts;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    const int read = std::fscanf(pipe, "%zu %zu %zu %zu", &counts.conversions, &counts.mapPoints,
                                 &counts.calibrationPoints, &counts.aiming);
    const int status = ::pclose(pipe);
    if (read != 4 || status != 0) return std::nullopt;
    return counts;
}

// Written by the archiver of commit 472bd75 (one-pass writer over a property-list tree)
// from makeShowAtScale(1) and makeShowAtScale(300).
TEST(ShowFileAtScale, FilesOfTheEarlierWriterReadAndWriteBackEqual) {
    for (int count : {1, 300}) {
        SCOPED_TRACE(count);
        const auto bytes =
            readWholeFile(std::string(PELOMAR_TEST_DIR) + "/fixtures/show-" + std::to_string(count) + ".pmf", kMaxShowFileSize);
        ASSERT_TRUE(bytes);
        auto show = unarchiveShow(*bytes);
        ASSERT_TRUE(show.ok()) << show.error().errorDescription();
        EXPECT_EQ(countsOf(**show), countsOf(*test::makeShowAtScale(count)));
        // The input systems have gained keys since these files were written, so the bytes
        // written now differ; what was read must write and read back as one show.
        const auto again = archiveShow(**show);
        auto reread = unarchiveShow(again);
        ASSERT_TRUE(reread.ok()) << reread.error().errorDescription();
        EXPECT_EQ(countsOf(**reread), countsOf(**show));
        EXPECT_TRUE(archiveShow(**reread) == again) << "read back unequal";
    }
}

// One size each, so that the sizes run side by side. Past 23,000 conversions the earlier
// reader refused what its own writer had saved.
class ShowFileOfSize : public testing::TestWithParam<int> {};

TEST_P(ShowFileOfSize, SavesReadsBackEqualAndReadsInPython) {
    const int count = GetParam();
    test::TemporaryFolder folder;
    SettingsStorage storage([&folder] { return std::optional<std::filesystem::path>(folder.path()); });
    const auto show = test::makeShowAtScale(count);
    storage.save(*show, false);
    const auto saved = readWholeFile(folder / SettingsStorage::kFileName, kMaxShowFileSize);
    ASSERT_TRUE(saved);

    const std::shared_ptr<Settings> loaded = storage.load();
    const Counts expected = countsOf(*show);
    ASSERT_GE(expected.conversions, static_cast<std::size_t>(count));
    EXPECT_EQ(countsOf(*loaded), expected);
    EXPECT_EQ(loaded->console()->channels().size(), show->console()->channels().size());
    EXPECT_EQ(loaded->conversionGroups().size(), show->conversionGroups().size());
    // Archiving is a function of the contents: equal bytes, equal show.
    EXPECT_TRUE(archiveShow(*loaded) == *saved) << "read back unequal";
    EXPECT_EQ(countsByPython(folder / SettingsStorage::kFileName), expected);
}

INSTANTIATE_TEST_SUITE_P(Conversions, ShowFileOfSize, testing::Values(1, 500, 5000, 25000, 60000),
                         [](const testing::TestParamInfo<int>& size) { return std::to_string(size.param); });

}  // namespace
}  // namespace pelomar
