#include "app/FreedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"
#include "support/Sanitized.h"

namespace pelomar {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// What a flood leaves: 96 MiB of small blocks made and freed on a thread of their own, every
// 64th kept, so the free space lies between blocks in use and no arena shrinks by itself.
std::vector<std::unique_ptr<char[]>> floodAndFree() {
    std::vector<std::unique_ptr<char[]>> kept;
    std::thread flood([&kept] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (std::size_t i = 0; i < 96 * 1024; ++i) {
            blocks.emplace_back(new char[1024]);
            std::memset(blocks.back().get(), 1, 1024);
        }
        for (std::size_t i = 0; i < blocks.size(); i += 64) kept.push_back(std::move(blocks[i]));
    });
    flood.join();
    return kept;
}

TEST(FreedMemory, WhatAFloodLeftFreeGoesBackToTheSystemOnce) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizers bring an allocator of their own";
    dispatch::ManualQueue queue("memory");
    FreedMemoryRelease release(queue);
    const std::vector<std::unique_ptr<char[]>> kept = floodAndFree();
    const std::size_t before = residentBytes();
    ASSERT_GT(before, 64 * kMiB);
    release.check();
    const std::size_t after = residentBytes();
    EXPECT_LT(after + 48 * kMiB, before) << before / kMiB << " MiB before, " << after / kMiB << " MiB after";
    EXPECT_FALSE(kept.empty());
}

TEST(FreedMemory, LittleFreeMemoryIsLeftAlone) {
    EXPECT_FALSE(releaseFreedMemory(std::size_t{1} << 40));
}

}  // namespace
}  // namespace pelomar
