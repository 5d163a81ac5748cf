/*
 * Checks that replaceFile swaps a file's contents whole or leaves the old ones, for a ready block
 * of bytes and for contents a callback hands over in pieces. The tests put a first version in
 * place, then make a second write succeed, throw or run out of space. Afterwards they look at the
 * contents and at what else lies in the folder.
 */
#include "app/FileIO.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/FullDisk.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

namespace fs = std::filesystem;

// The span borrows the string's storage, so a temporary string serves only until the end of the
// full call expression.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A leftover under another name fails this; an empty folder passes, so the contents are checked
// separately.
bool onlyTheFileIsLeft(const fs::path& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "show.pmf") return false;
    }
    return true;
}

TEST(FileIO, ContentsWrittenAsTheyAreMadeReplaceTheFileWhole) {
    test::TemporaryFolder folder;
    const fs::path file = folder / "show.pmf";
    ASSERT_TRUE(replaceFile(file, bytesOf("old")));

    const std::string piece(100000, 'x');
    ASSERT_TRUE(replaceFile(file, [&](const auto& write) {
        write(bytesOf("begin "));
        for (int i = 0; i < 5; ++i) write(bytesOf(piece));
        write(bytesOf(" end"));
    }));
    const std::string contents = test::readFile(file);
    // 6 + 5 * 100,000 + 4 = 500,010 bytes.
    EXPECT_EQ(contents.size(), 6 + 5 * piece.size() + 4);
    EXPECT_TRUE(contents.starts_with("begin x") && contents.ends_with("x end"));
    EXPECT_TRUE(onlyTheFileIsLeft(folder.path()));

    // Made half and then given up: the old file stays, and so does nothing else.
    EXPECT_THROW((void)replaceFile(file,
                                   [&](const auto& write) {
                                       write(bytesOf(piece));
                                       throw std::runtime_error("an encoder gave up");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(test::readFile(file), contents);
    EXPECT_TRUE(onlyTheFileIsLeft(folder.path()));

    // A folder that cannot be written: false, and nothing was made there.
    const auto missing = replaceFile(folder / "missing" / "show.pmf", [&](const auto& write) { write(bytesOf(piece)); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errorDescription(), "No such file or directory");
}

TEST(FileIO, AFullDiskFailsWithItsReasonAndLeavesTheOldFile) {
    test::TemporaryFolder folder;
    std::string why;
    auto disk = test::FullDisk::mountOver(folder.path(), why);
    if (!disk) GTEST_SKIP() << why;
    const fs::path file = folder / "show.pmf";
    ASSERT_TRUE(replaceFile(file, bytesOf("old")));
    disk->fill();
    const auto written = replaceFile(file, bytesOf(std::string(100000, 'x')));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, ENOSPC);
    EXPECT_EQ(written.error().errorDescription(), "No space left on device");
    EXPECT_EQ(test::readFile(file), "old");
    // The name "filler" would fail the check below, so it goes first.
    fs::remove(folder / "filler");
    EXPECT_TRUE(onlyTheFileIsLeft(folder.path()));
}

}  // namespace
}  // namespace pelomar
