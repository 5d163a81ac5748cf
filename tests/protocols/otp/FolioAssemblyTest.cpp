/*
 * Checks how point folios that arrive in pages become a producer's set of points. The tests follow
 * that path: a sequence check refuses repeated and old folios, PendingFolios collects pages until
 * a folio is complete or must make way, and applyFolio merges the result into the points held.
 * FolioBudget is shared by several PendingFolios and limits the bytes they hold together. Further
 * tests cover point names and the list of marked addresses. Helpers build points and one-page
 * fragments, and reduce results to sorted numbers or short texts.
 */
#include "protocols/otp/FolioAssembly.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "protocols/otp/FolioSequence.h"

namespace pelomar::otp {
namespace {

// The group is fixed at 1, so system, number and priority are what tell test points apart.
ConsumerPoint folioPoint(std::uint8_t system, std::uint32_t number, std::uint8_t priority = 100,
                         std::vector<OTPModule> modules = {OTPModulePosition{}}) {
    ConsumerPoint p;
    p.address = {system, 1, number};
    p.priority = priority;
    p.modules = std::move(modules);
    return p;
}

// One arriving page of a folio. The folio is complete when pages 0 to lastPage are all in, so
// lastPage 1 means two pages.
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

// Sorted, so the checks do not depend on the order in which pages were joined. Duplicates are kept
// and would show.
std::vector<std::uint32_t> pointNumbers(const std::vector<ConsumerPoint>& points) {
    std::vector<std::uint32_t> numbers;
    for (const auto& p : points) numbers.push_back(p.address.pointNumber);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A folio is refused when it is 0 to 65535 behind the stored one, counted modulo 2^32; anything
// further back counts as new. From 0, the number 4294967295 is 1 behind and refused, while
// 4294901760 is 65536 behind and accepted.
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
        // PagedFolio must agree with the bare function when the page is the same, including for an
        // equal folio number, which is then a repeat.
        PagedFolio folio;
        folio.record(c.stored, 0);
        EXPECT_EQ(folio.accepts(c.received, 0), c.accepted);
    }
}

// accepts only asks; nothing counts as taken until record is called.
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
    // Folio 3 is 5 behind folio 8 and would be refused if the reset had not forgotten it.
    folio.reset();
    EXPECT_TRUE(folio.accepts(3, 0));
}

TEST(PendingFolios, ASinglePageFolioIsAppliedAtOnce) {
    FolioBudget budget;
    PendingFolios pending;
    auto applied = pending.add(fragment(10, 0, 0, false, {folioPoint(1, 1)}), budget);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->kind, FolioApplication::Kind::changes);
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(pending.empty());
}

// The last page number from the first fragment, 2, holds for the whole folio. Points 99, 98 and 97
// arrive on a repeated page or on pages past 2, so the finished folio has only 1, 2 and 3.
TEST(PendingFolios, PagesCompleteAFolioOnceEachAndOnlyWithinItsLastPage) {
    FolioBudget budget;
    PendingFolios pending;
    EXPECT_FALSE(pending.add(fragment(10, 0, 2, true, {folioPoint(1, 1)}), budget));
    EXPECT_FALSE(pending.add(fragment(10, 2, 2, true, {folioPoint(1, 3)}), budget));
    EXPECT_FALSE(pending.add(fragment(10, 2, 2, true, {folioPoint(1, 99)}), budget)) << "a duplicate page is dropped";
    EXPECT_FALSE(pending.add(fragment(10, 3, 3, true, {folioPoint(1, 98)}), budget)) << "a page past the last page";
    EXPECT_FALSE(pending.add(fragment(10, 7, 9, true, {folioPoint(1, 97)}), budget));
    // Page 1 fills the gap between 0 and 2, which shows that pages may arrive in any order.
    auto applied = pending.add(fragment(10, 1, 2, true, {folioPoint(1, 2)}), budget);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->kind, FolioApplication::Kind::fullPointSet);
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(pending.empty());
}

TEST(PendingFolios, AFirstPagePastItsOwnLastPageStartsNothing) {
    FolioBudget budget;
    PendingFolios pending;
    EXPECT_FALSE(pending.add(fragment(10, 5, 1, false, {folioPoint(1, 1)}), budget));
    EXPECT_TRUE(pending.empty());
}

// Follows the same 65536 rule as the sequence check. The expression 10u - 65535u wraps to
// 4294901771, which is 65535 behind 10 and ignored; one further back is treated as a new folio.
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
        FolioBudget budget;
        PendingFolios pending;
        // Both fragments are the first of two pages, so neither completes and the size tells
        // whether the second was taken in.
        pending.add(fragment(c.pendingFolio, 0, 1, false), budget);
        pending.add(fragment(c.arriving, 0, 1, false), budget);
        EXPECT_EQ(pending.size(), c.appended ? 2u : 1u);
    }
}

TEST(PendingFolios, ABacklogOfSixMergesTheOldestChangesOnly) {
    // The oldest only changes points: it alone is merged in and removed.
    FolioBudget budget;
    PendingFolios pending;
    for (std::uint32_t f = 1; f <= 5; ++f) {
        EXPECT_FALSE(pending.add(fragment(f, 0, 1, false, {folioPoint(1, f)}), budget));
    }
    // The sixth incomplete folio sets off the merge. Folio 1 comes back as a backlog although its
    // second page never arrived, and 2 to 6 keep waiting.
    auto applied = pending.add(fragment(6, 0, 1, false, {folioPoint(1, 6)}), budget);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->kind, FolioApplication::Kind::backlog);
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(pending.numbers(), (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));

    // The oldest a full point set, the second not: both go, the second is merged.
    PendingFolios mixed;
    mixed.add(fragment(1, 0, 1, true, {folioPoint(1, 1)}), budget);
    // Only folio 2 carries changes; the rest are full point sets. An incomplete full set cannot be
    // applied, so point 1 is discarded and only point 2 comes back.
    for (std::uint32_t f = 2; f <= 5; ++f) mixed.add(fragment(f, 0, 1, f != 2, {folioPoint(1, f)}), budget);
    applied = mixed.add(fragment(6, 0, 1, true, {folioPoint(1, 6)}), budget);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(mixed.numbers(), (std::vector<std::uint32_t>{3, 4, 5, 6}));
}

// With full sets alone there is nothing to merge, so add returns nothing while the oldest folio
// goes. When folio 20 arrives, 15 to 19 are waiting, and 15 is dropped to leave five.
TEST(PendingFolios, IncompleteFullPointSetsStayCappedAtSix) {
    FolioBudget budget;
    PendingFolios pending;
    for (std::uint32_t f = 1; f <= 20; ++f) {
        EXPECT_FALSE(pending.add(fragment(f, 0, 1, true, {folioPoint(1, f)}), budget));
        EXPECT_LE(pending.size(), kMaxPendingFolios);
    }
    EXPECT_EQ(pending.numbers(), (std::vector<std::uint32_t>{16, 17, 18, 19, 20}));
    // A late page of a folio still held completes it.
    auto applied = pending.add(fragment(19, 1, 1, true, {folioPoint(1, 119)}), budget);
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(pointNumbers(applied->points), (std::vector<std::uint32_t>{19, 119}));
    // Completing folio 19 also discards the older 16, 17 and 18, while the newer 20 keeps waiting.
    EXPECT_EQ(pending.numbers(), (std::vector<std::uint32_t>{20}));
}

// Point 2 ends page 0 with its position and begins page 1 with its rotation. The result has three
// points rather than four, with both modules on point 2 in page order.
TEST(PendingFolios, APointSplitOverTwoPagesComesBackWhole) {
    FolioBudget budget;
    PendingFolios pending;
    const OTPModulePosition position{OTPModulePosition::Scaling::mm, 1, 2, 3};
    const OTPModuleRotation rotation(10, 20, 30);
    pending.add(fragment(4, 0, 1, true, {folioPoint(1, 1), folioPoint(1, 2, 100, {position})}), budget);
    auto applied = pending.add(fragment(4, 1, 1, true, {folioPoint(1, 2, 100, {rotation}), folioPoint(1, 3)}), budget);
    ASSERT_TRUE(applied.has_value());
    ASSERT_EQ(applied->points.size(), 3u);
    EXPECT_EQ(applied->points[1].address.pointNumber, 2u);
    EXPECT_EQ(applied->points[1].modules, (std::vector<OTPModule>{position, rotation}));
}

// Keys the points by address and priority, as applyFolio expects. std::move is only a cast here,
// so the key is still built from an intact p before emplace moves it.
ProducerPoints held(std::vector<ConsumerPoint> points) {
    ProducerPoints map;
    for (ConsumerPoint& p : points) map.emplace(PointKey{p.address, p.priority}, std::move(p));
    return map;
}

// Lists the points in map order, so the expected texts also fix the key order: ascending address,
// then higher priority first, as in 1/1/1@100 before 1/1/1@50.
std::vector<std::string> keysOf(const ProducerPoints& points) {
    std::vector<std::string> keys;
    for (const auto& [key, p] : points) {
        keys.push_back(key.address.description() + "@" + std::to_string(key.priority) +
                       (p.name.empty() ? "" : " " + p.name));
    }
    return keys;
}

TEST(FolioBudget, TheOldestIncompleteFolioOfAnyProducerMakesRoom) {
    // Room for two and a half one-point folios.
    FolioBudget probe;
    PendingFolios measured;
    measured.add(fragment(1, 0, 1, false, {folioPoint(1, 1)}), probe);
    // The probe holds one such folio, so its bytes give the unit without tying the test to a fixed
    // size. Multiplying before dividing keeps the half.
    FolioBudget budget(probe.bytes() * 5 / 2);
    PendingFolios first;
    PendingFolios second;
    first.add(fragment(1, 0, 1, false, {folioPoint(1, 1)}), budget);
    second.add(fragment(7, 0, 1, false, {folioPoint(1, 2)}), budget);
    EXPECT_EQ(budget.folioCount(), 2u);
    // A third folio would need three units where two and a half fit, so folio 1 is evicted
    // although its own record is the one adding.
    first.add(fragment(2, 0, 1, false, {folioPoint(1, 3)}), budget);
    EXPECT_LE(budget.bytes(), budget.maxBytes());
    EXPECT_EQ(first.numbers(), (std::vector<std::uint32_t>{2})) << "folio 1 was the oldest";
    EXPECT_EQ(second.numbers(), (std::vector<std::uint32_t>{7}));

    // A folio that completes gives its bytes back; so does a record that goes.
    EXPECT_TRUE(second.add(fragment(7, 1, 1, false, {folioPoint(1, 4)}), budget));
    {
        PendingFolios gone;
        gone.add(fragment(3, 0, 1, false), budget);
        // The two are folio 2 in first and folio 3 in gone; folio 7 left the budget when it
        // completed. A folio without points is counted too.
        EXPECT_EQ(budget.folioCount(), 2u);
    }
    // Destroying a PendingFolios releases its share of the budget, so the budget has to be
    // declared first and outlive it.
    EXPECT_EQ(budget.folioCount(), 1u);
    first.clear();
    EXPECT_EQ(budget.bytes(), 0u);
}

// With a last page of 65535 the folio cannot complete in 100 pages and only grows. The limit must
// hold after each add, even with no other folio to evict.
TEST(FolioBudget, AFolioTooBigForTheBudgetIsDroppedItself) {
    FolioBudget budget(4000);
    PendingFolios pending;
    std::vector<ConsumerPoint> many;
    for (std::uint32_t n = 1; n <= 40; ++n) many.push_back(folioPoint(1, n));
    for (std::uint16_t page = 0; page < 100; ++page) {
        EXPECT_FALSE(pending.add(fragment(5, page, 65535, false, many), budget));
        EXPECT_LE(budget.bytes(), budget.maxBytes());
    }
    EXPECT_LE(pending.size(), 1u);
}

// Takes the folio by value because applyFolio modifies the one it is given. This lets tests pass a
// temporary and ignore what is handed back.
std::vector<OTPAddress> apply(ProducerPoints& points, FolioApplication folio, std::uint8_t systemNumber,
                              const PointNames& names, std::size_t maxPoints) {
    return applyFolio(points, folio, systemNumber, names, maxPoints);
}

// System 3 loses points 1 and 2 and gains 5, while 4/1/1 stays. The touched list includes the
// removed addresses as well as the new one, so the caller learns of both.
TEST(ApplyFolio, AFullPointSetReplacesOnlyItsOwnSystem) {
    ProducerPoints points = held({folioPoint(3, 1), folioPoint(3, 2), folioPoint(4, 1)});
    const PointNames names{{{3, 1, 5}, "Five"}, {{4, 1, 1}, "Four"}};
    const auto touched = apply(points, {FolioApplication::Kind::fullPointSet, {folioPoint(3, 5)}}, 3, names, 100);
    EXPECT_EQ(keysOf(points), (std::vector<std::string>{"3/1/5@100 Five", "4/1/1@100"}))
        << "only the points the folio brought are named again";
    EXPECT_EQ(touched, (std::vector<OTPAddress>{{3, 1, 1}, {3, 1, 2}, {3, 1, 5}}));
}

TEST(ApplyFolio, ChangesReplaceTheirOwnPointsAndKeepTheOthers) {
    const OTPModulePosition moved{OTPModulePosition::Scaling::mm, 9, 9, 9};
    ProducerPoints points = held({folioPoint(1, 1), folioPoint(1, 2)});
    FolioApplication folio{FolioApplication::Kind::changes, {folioPoint(1, 1, 100, {moved}), folioPoint(1, 1, 50)}};
    // Called directly rather than through apply, because the test looks at the folio afterwards.
    applyFolio(points, folio, 1, {}, 100);
    EXPECT_EQ(keysOf(points), (std::vector<std::string>{"1/1/1@100", "1/1/1@50", "1/1/2@100"}))
        << "another priority stands beside the old point";
    EXPECT_EQ(points.at({{1, 1, 1}, 100}).modules, (std::vector<OTPModule>{moved}));
    EXPECT_EQ(folio.points.front().modules, (std::vector<OTPModule>{OTPModulePosition{}}))
        << "the replaced point's modules are handed back";
}

TEST(ApplyFolio, EachPointReplacesItsOwnWhateverOrderTheFolioListsThem) {
    // In key order, with a new point, a second priority and a step back between them.
    ProducerPoints points = held({folioPoint(1, 1), folioPoint(1, 2), folioPoint(1, 3), folioPoint(1, 5)});
    std::vector<ConsumerPoint> listed;
    for (const auto& [number, priority] : std::vector<std::pair<std::uint32_t, std::uint8_t>>{
             {1, 100}, {2, 100}, {4, 100}, {5, 100}, {3, 100}, {3, 50}, {1, 100}}) {
        // Encodes point number and list position in x, so each value names its source. Point 3 at
        // position 4 gives 34, and the second listing of point 1, at position 6, gives 16 where
        // the first gave 10.
        const auto value = static_cast<std::int32_t>(number * 10 + listed.size());
        listed.push_back(
            folioPoint(1, number, priority, {OTPModulePosition{OTPModulePosition::Scaling::mm, value, 0, 0}}));
    }
    apply(points, {FolioApplication::Kind::changes, listed}, 1, {}, 100);
    EXPECT_EQ(keysOf(points),
              (std::vector<std::string>{"1/1/1@100", "1/1/2@100", "1/1/3@100", "1/1/3@50", "1/1/4@100", "1/1/5@100"}));
    const auto x = [&](std::uint32_t number, std::uint8_t priority) {
        return std::get<OTPModulePosition>(points.at({{1, 1, number}, priority}).modules.front()).x;
    };
    EXPECT_EQ(x(1, 100), 16) << "the later listing of a point wins";
    EXPECT_EQ(x(2, 100), 21);
    EXPECT_EQ(x(3, 100), 34);
    EXPECT_EQ(x(3, 50), 35);
    EXPECT_EQ(x(4, 100), 42);
    EXPECT_EQ(x(5, 100), 53);
    // The range covers an address across all its priorities, here 100 and 50.
    const auto [first, last] = pointsAt(points, {1, 1, 3});
    EXPECT_EQ(std::distance(first, last), 2) << "both priorities of the address";
}

// Backlog points come from an older folio, so they may fill gaps but not overwrite. The held 1/1/1
// is left alone and is therefore missing from the touched list.
TEST(ApplyFolio, ABacklogOnlyAddsWhatThePointsLack) {
    const OTPModulePosition stale{OTPModulePosition::Scaling::mm, 7, 7, 7};
    ProducerPoints points = held({folioPoint(1, 1)});
    const auto touched = apply(
        points, {FolioApplication::Kind::backlog, {folioPoint(1, 1, 100, {stale}), folioPoint(1, 2)}}, 1, {}, 100);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points.at({{1, 1, 1}, 100}).modules, (std::vector<OTPModule>{OTPModulePosition{}}))
        << "the existing point wins";
    EXPECT_EQ(touched, (std::vector<OTPAddress>{{1, 1, 2}}));
}

// Two points are held and the cap is 3, so point 3 takes the last place and point 4 is refused.
// The change to point 1 adds no entry and goes through with the map full.
TEST(ApplyFolio, NewPointsPastTheCapAreRefusedAndHeldOnesStillChange) {
    const OTPModulePosition moved{OTPModulePosition::Scaling::mm, 3, 3, 3};
    ProducerPoints points = held({folioPoint(1, 1), folioPoint(1, 2)});
    apply(points,
          {FolioApplication::Kind::changes, {folioPoint(1, 3), folioPoint(1, 1, 100, {moved}), folioPoint(1, 4)}}, 1,
          {}, 3);
    EXPECT_EQ(keysOf(points), (std::vector<std::string>{"1/1/1@100", "1/1/2@100", "1/1/3@100"}));
    EXPECT_EQ(points.at({{1, 1, 1}, 100}).modules, (std::vector<OTPModule>{moved}));
}

// For an address listed twice the first name counts, so "Shadowed" is ignored. The result has one
// entry per renamed point, which is why 1/1/1 appears twice. 1/1/9 gets its new name but has no
// point, and 1/1/2 was not in the received list.
TEST(MergePointNames, TheReceivedNamesWinAndOnlyTheirPointsAreRenamed) {
    ProducerPoints points = held({folioPoint(1, 1), folioPoint(1, 1, 50), folioPoint(1, 2)});
    PointNames names{{{1, 1, 2}, "Two"}, {{1, 1, 9}, "Nine"}};
    const std::vector<AddressPointDescription> received{{1, 1, 1, "One"}, {1, 1, 1, "Shadowed"}, {1, 1, 9, "New"}};
    const auto renamed = mergePointNames(names, points, received, 100);
    EXPECT_EQ(names, (PointNames{{{1, 1, 1}, "One"}, {{1, 1, 2}, "Two"}, {{1, 1, 9}, "New"}}));
    EXPECT_EQ(renamed, (std::vector<OTPAddress>{{1, 1, 1}, {1, 1, 1}})) << "both priorities of 1/1/1";
    EXPECT_EQ(points.at({{1, 1, 1}, 50}).name, "One");

    // Three names are stored and the cap is 3, so a fourth address is refused.
    const auto refused = mergePointNames(names, points, std::vector<AddressPointDescription>{{1, 1, 3, "Over"}}, 3);
    EXPECT_TRUE(refused.empty());
    EXPECT_FALSE(names.contains({1, 1, 3})) << "a new name past the cap";
}

// The addresses are listed in sorted order: system counts before group and group before point, so
// 1/1/70000 comes ahead of 1/2/1. The value 70000 also needs more than 16 bits, so a shortened
// point number would show.
TEST(AddressMarks, GiveEachMarkedAddressOnceInAddressOrder) {
    AddressMarks marks;
    const std::vector<OTPAddress> distinct{{1, 1, 1}, {1, 1, 70'000}, {1, 2, 1}, {2, 1, 1}, {200, 0, 5}};
    // Enough rounds to fold while marking, in an order unlike the addresses'.
    for (int round = 0; round < 1000; ++round) {
        // Marks in reverse, 5000 marks in all for five addresses, so the result must be both
        // sorted and free of repeats.
        for (auto it = distinct.rbegin(); it != distinct.rend(); ++it) marks.mark(*it);
    }
    EXPECT_EQ(marks.sorted(), distinct);
    marks.mark({1, 1, 2});
    EXPECT_EQ(marks.sorted().size(), distinct.size() + 1) << "a mark after reading is kept";
    marks.clear();
    EXPECT_TRUE(marks.sorted().empty());
}

}  // namespace
}  // namespace pelomar::otp
