#include "protocols/otp/FolioAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "protocols/otp/FolioSequence.h"

namespace pelomar::otp {
namespace {

ConsumerPoint point(std::uint8_t system, std::uint32_t number, std::uint8_t priority = 100,
                    std::vector<OTPModule> modules = {OTPModulePosition{}}) {
    ConsumerPoint p;
    p.address = {system, 1, number};
    p.priority = priority;
    p.modules = std::move(modules);
    return p;
}

Folio fragment(std::uint32_t number, std::uint16_t page, std::uint16_t lastPage, bool full,
               std::vector<ConsumerPoint> points = {}) {
    Folio folio;
    folio.number = number;
    folio.pages = {page};
    folio.lastPage = lastPage;
    folio.fullPointSet = full;
    folio.points = std::move(points);
    return folio;
}

std::vector<std::uint32_t> pointNumbers(const std::vector<ConsumerPoint>& points) {
    std::vector<std::uint32_t> numbers;
    for (const auto& p : points) numbers.push_back(p.address.pointNumber);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

TEST(FolioSequence, AcceptsOnlyFoliosAheadOfTheLastOne) {
    struct Case {
        std::uint32_t stored;
        std::uint32_t received;
        bool accepted;
    };
    constexpr std::uint32_t S = 1'000'000;
    const Case cases[] = {
        {S, S + 1, true},            {S, S, false},
        {S, S - 1, false},           {S, S - 65535, false},
        {S, S - 65536, true},        {4294967295u, 0, true},
        {0, 4294967295u, false},     {0, 4294901760u, true},  // 65536 behind, modulo 2^32
        {S, S + 4294901760u, true},  {S, S + 4294901761u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " then " + std::to_string(c.received));
        EXPECT_EQ(!isFolioOutOfRange(c.stored, c.received), c.accepted);
        PagedFolio folio;
        folio.record(c.stored, 0);
        EXPECT_EQ(folio.accepts(c.received, 0), c.accepted);
    }
}

TEST(FolioSequence, PagesOfOneFolioAreEachTakenOnce) {
    PagedFolio folio;
    EXPECT_TRUE(folio.accepts(7, 0)) << "nothing stored yet";
    folio.record(7, 0);
    EXPECT_FALSE(folio.accepts(7, 0)) << "a repeat of the page";
    EXPECT_TRUE(folio.accepts(7, 1)) << "a further page of the same message";
    folio.record(7, 1);
    EXPECT_FALSE(folio.accepts(7, 1));
    EXPECT_TRUE(folio.accepts(8, 0));
    folio.record(8, 0);
    EXPECT_FALSE(folio.accepts(7, 2)) << "the folio before is old now";
    folio.reset();
    EXPECT_TRUE(folio.accepts(3, 0));
}

TEST(PendingFolios, ASinglePageFolioIsAppliedAtOnce) {
    PendingFolios pending;
    auto applied = pending.add(fragment(10, 0, 0, false, {point(1, 1)}));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->kind, FolioApplication::Kind::changes);
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingFolios, PagesCompleteAFolioOnceEachAndOnlyWithinItsLastPage) {
    PendingFolios pending;
    EXPECT_FALSE(pending.add(fragment(10, 0, 2, true, {point(1, 1)})));
    EXPECT_FALSE(pending.add(fragment(10, 2, 2, true, {point(1, 3)})));
    EXPECT_FALSE(pending.add(fragment(10, 2, 2, true, {point(1, 99)}))) << "a duplicate page is dropped";
    EXPECT_FALSE(pending.add(fragment(10, 3, 3, true, {point(1, 98)}))) << "a page past the last page";
    EXPECT_FALSE(pending.add(fragment(10, 7, 9, true, {point(1, 97)})));
    auto applied = pending.add(fragment(10, 1, 2, true, {point(1, 2)}));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->kind, FolioApplication::Kind::fullPointSet);
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingFolios, AFirstPagePastItsOwnLastPageStartsNothing) {
    PendingFolios pending;
    EXPECT_FALSE(pending.add(fragment(10, 5, 1, false, {point(1, 1)})));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingFolios, LatePagesOfOlderFoliosAreIgnoredAcrossTheWrap) {
    struct Case {
        std::uint32_t pendingFolio;
        std::uint32_t arriving;
        bool appended;
    };
    const Case cases[] = {
        {10, 5, false},
        {10, 70000, true},
        {4294967295u, 0, true},
        {0, 4294967295u, false},
        {10, 10u - 65535u, false},
        {10, 10u - 65536u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pendingFolio) + " then " + std::to_string(c.arriving));
        PendingFolios pending;
        pending.add(fragment(c.pendingFolio, 0, 1, false));
        pending.add(fragment(c.arriving, 0, 1, false));
        EXPECT_EQ(pending.size(), c.appended ? 2u : 1u);
    }
}

TEST(PendingFolios, ABacklogOfSixMergesTheOldestChangesOnly) {
    // The oldest only changes points: it alone is merged in and removed.
    PendingFolios pending;
    for (std::uint32_t f = 1; f <= 5; ++f) EXPECT_FALSE(pending.add(fragment(f, 0, 1, false, {point(1, f)})));
    auto applied = pending.add(fragment(6, 0, 1, false, {point(1, 6)}));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->kind, FolioApplication::Kind::backlog);
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(pending.numbers(), (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));

    // The oldest a full point set, the second not: both go, the second is merged.
    PendingFolios mixed;
    mixed.add(fragment(1, 0, 1, true, {point(1, 1)}));
    for (std::uint32_t f = 2; f <= 5; ++f) mixed.add(fragment(f, 0, 1, f != 2, {point(1, f)}));
    applied = mixed.add(fragment(6, 0, 1, true, {point(1, 6)}));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(mixed.numbers(), (std::vector<std::uint32_t>{3, 4, 5, 6}));
}

TEST(PendingFolios, IncompleteFullPointSetsStayCappedAtSix) {
    PendingFolios pending;
    for (std::uint32_t f = 1; f <= 20; ++f) {
        EXPECT_FALSE(pending.add(fragment(f, 0, 1, true, {point(1, f)})));
        EXPECT_LE(pending.size(), kMaxPendingFolios);
    }
    EXPECT_EQ(pending.numbers(), (std::vector<std::uint32_t>{16, 17, 18, 19, 20}));
    // A late page of a folio still held completes it.
    auto applied = pending.add(fragment(19, 1, 1, true, {point(1, 119)}));
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{19, 119}));
    EXPECT_EQ(pending.numbers(), (std::vector<std::uint32_t>{20}));
}

TEST(PendingFolios, APointSplitOverTwoPagesComesBackWhole) {
    PendingFolios pending;
    const OTPModulePosition position{OTPModulePosition::Scaling::mm, 1, 2, 3};
    const OTPModuleRotation rotation(10, 20, 30);
    pending.add(fragment(4, 0, 1, true, {point(1, 1), point(1, 2, 100, {position})}));
    auto applied = pending.add(fragment(4, 1, 1, true, {point(1, 2, 100, {rotation}), point(1, 3)}));
    ASSERT_TRUE(applied.has_value());
    ASSERT_EQ(applied->points.size(), 3u);
    EXPECT_EQ(applied->points[1].address.pointNumber, 2u);
    EXPECT_EQ(applied->points[1].modules, (std::vector<OTPModule>{position, rotation}));
}

TEST(ApplyFolio, AFullPointSetReplacesOnlyItsOwnSystem) {
    std::vector<ConsumerPoint> points{point(3, 1), point(3, 2), point(4, 1)};
    const std::vector<AddressPointDescription> names{{3, 1, 5, "Five"}, {3, 1, 5, "Shadowed"}, {4, 1, 1, "Four"}};
    applyFolio(points, {FolioApplication::Kind::fullPointSet, {point(3, 5)}}, 3, names);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].address, (OTPAddress{4, 1, 1}));
    EXPECT_EQ(points[0].name, "Four");
    EXPECT_EQ(points[1].address, (OTPAddress{3, 1, 5}));
    EXPECT_EQ(points[1].name, "Five") << "the first description of an address names it";
}

TEST(ApplyFolio, ChangesReplaceTheirOwnPointsAndKeepTheOthers) {
    const OTPModulePosition moved{OTPModulePosition::Scaling::mm, 9, 9, 9};
    std::vector<ConsumerPoint> points{point(1, 1), point(1, 2)};
    applyFolio(points, {FolioApplication::Kind::changes, {point(1, 1, 100, {moved}), point(1, 1, 50)}}, 1, {});
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].modules, (std::vector<OTPModule>{moved}));
    EXPECT_EQ(points[1].address.pointNumber, 2u);
    EXPECT_EQ(points[2].priority, 50) << "another priority stands beside the old point";
}

TEST(ApplyFolio, ABacklogOnlyAddsWhatThePointsLack) {
    const OTPModulePosition stale{OTPModulePosition::Scaling::mm, 7, 7, 7};
    std::vector<ConsumerPoint> points{point(1, 1)};
    applyFolio(points, {FolioApplication::Kind::backlog, {point(1, 1, 100, {stale}), point(1, 2)}}, 1, {});
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].modules, (std::vector<OTPModule>{OTPModulePosition{}})) << "the existing point wins";
}

}  // namespace
}  // namespace pelomar::otp
