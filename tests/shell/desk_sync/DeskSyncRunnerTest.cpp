/*
 * Runs desk sync captures against fakes and compares the transcript of console commands, level
 * reads and progress texts with the expected times. A test lists conversions, offers capture sets
 * where it needs them, calls beginCapture() with the points to take, and then lets time pass with
 * run(). An automatic run with a usable set recalls each point's number, waits, reads the level
 * and releases the channels at the end; other runs just read levels. Results are checked in the
 * conversions, the interface fake and the count of saves.
 */
#include "shell/desk_sync/DeskSyncRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/desk_sync/CaptureSetsFixture.h"
#include "shell/desk_sync/DeskSyncFakes.h"

namespace pelomar {
namespace {

using test::listedConversion;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class DeskSyncRunnerTest : public test::CaptureSetsFixture {
protected:
    DeskSyncRunnerTest() {
        // Progress texts go through desk into the shared transcript, so their order against
        // commands and reads can be checked as well.
        ui.note = [this](std::string text) { desk.note(std::move(text)); };
        runner->setUi(&ui);
    }
    void run(long ms) { dispatch::runFor(clock, {&main, &queue}, std::chrono::milliseconds(ms)); }
    // An array set of kind Preset whose points 0, 1, 2 recall 1, 2, 3 on channels 5 and 6.
    std::shared_ptr<CaptureSet> presetSet(Dimensions dimensions = Dimensions::oneX) {
        // All 27 entries hold channels 5, 6 and 7, but listOne() lists a conversion on channel 5
        // alone, which is why the transcripts say on 5. Entry i has number i + 1.
        auto set = addSet(ConversionTypeGroup::array, "presets", CaptureSetTarget::all);
        set->setDimensions(dimensions);
        for (int i = 0; i < 27; ++i) setEntry(*set, static_cast<std::size_t>(i), std::to_string(i + 1), {5, 6, 7});
        return set;
    }
    std::shared_ptr<Conversion> listOne(ConversionType type = ConversionType::array) {
        auto conversion = listedConversion(type, 5, 1, 10, Dimensions::oneX);
        runner->setConversions({conversion});
        return conversion;
    }

    dispatch::ManualQueue queue{"com.brenholt.Pelomar.deskSyncQueue", clock};
    test::Transcript transcript;
    test::RecordingDesk desk{clock, transcript};
    test::TableLevels levels{clock, transcript};
    test::RecordingRunUi ui;
    // Declared last so that it is destroyed first, before the queue, fakes and interface it was
    // given.
    std::shared_ptr<DeskSyncRunner> runner = DeskSyncRunner::make({
        .variant = DeskSyncVariant::array,
        .queue = queue,
        .main = main,
        .commands = desk,
        .levels = levels,
        .store = store,
        .show = [this]() -> Settings& { return show; },
    });
};

// A point takes 500 ms plus the sneak time, here 1000, and the first one has another 1000 ms ahead
// of it: reads at 2000, 3000 and 4000. The next recall goes out at the instant of the read, and
// the last read is followed at once by the release.
TEST_F(DeskSyncRunnerTest, AnAutoRunKeepsTheSneakTimeBetweenPoints) {
    console().setSneakTime(500);
    const auto set = presetSet();
    const auto conversion = listOne();
    runner->setOfferedSets({set});
    ASSERT_TRUE(runner->beginCapture(true, {0, 1, 2}, 0));
    EXPECT_TRUE(runner->capturing());
    run(6000);
    EXPECT_THAT(
        transcript,
        ElementsAre(Pair(0, "Live 99"), Pair(0, "Sneak 1 on 5 over 0.5"), Pair(1000, "1/3: Moving to Preset 1"),
                    Pair(2000, "Read 1/10"), Pair(2000, "Sneak 2 on 5 over 0.5"), Pair(2000, "2/3: Moving to Preset 2"),
                    Pair(3000, "Read 1/10"), Pair(3000, "Sneak 3 on 5 over 0.5"), Pair(3000, "3/3: Moving to Preset 3"),
                    Pair(4000, "Read 1/10"), Pair(4000, "Release 5 over 0.5")));
    EXPECT_EQ(ui.texts.front(), "1/3: Beginning capture");
    EXPECT_THAT(ui.captured, ElementsAre(0, 1, 2));
    EXPECT_EQ(ui.finishes, 1);
    EXPECT_EQ(store.taken(), 1u);  // once, at the end
    EXPECT_FALSE(runner->capturing());
}

// With no set to recall from, nothing is sent beyond the first Live and no release follows, and
// the points are read one after the other with no wait between. An automatic run still keeps its
// first 1000 ms; a manual one reads at 0.
TEST_F(DeskSyncRunnerTest, WithoutASetOrManuallyTheConsoleIsNotDriven) {
    struct Case {
        const char* name;
        bool autoRun;
        std::optional<std::size_t> setIndex;
        std::vector<std::pair<long, std::string>> transcript;
    } cases[] = {
        {"auto without an offered set", true, 0, {{0, "Live 99"}, {1000, "Read 1/10"}, {1000, "Read 1/10"}}},
        {"a pop-up index past the sets", true, 3, {{0, "Live 99"}, {1000, "Read 1/10"}, {1000, "Read 1/10"}}},
        {"manual", false, 0, {{0, "Live 99"}, {0, "Read 1/10"}, {0, "Read 1/10"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        transcript.clear();
        // Time runs on from case to case, so both start marks are moved to now and each case
        // counts from 0.
        desk.start_ = levels.start_ = clock.now();
        listOne();
        runner->setOfferedSets(std::string(row.name) == "a pop-up index past the sets"
                                   ? std::vector<std::shared_ptr<CaptureSet>>{presetSet()}
                                   : std::vector<std::shared_ptr<CaptureSet>>{});
        ASSERT_TRUE(runner->beginCapture(row.autoRun, {0, 9}, row.setIndex));
        run(3000);
        EXPECT_EQ(transcript, row.transcript);
        EXPECT_EQ(store.taken(), 1u);
    }
}

// Intensity types store a rounded percentage: 128 of 255 is 50.2 and gives 50, 1 is 0.39 and gives
// 0, 2 is 0.78 and gives 1, and 32768 counts against 65535 in 16 bit. A plain array type stores
// the raw level, and a map conversion gives 0 in the array variant.
TEST_F(DeskSyncRunnerTest, LevelsAreScaledByTheConversionsType) {
    struct Case {
        ConversionType type;
        bool bit16;
        int level;
        double stored;
    } cases[] = {
        {ConversionType::arrayIntensity, false, 128, 50},
        {ConversionType::arrayIntensity, false, 255, 100},
        {ConversionType::arrayIntensity, false, 1, 0},
        {ConversionType::arrayIntensity, false, 2, 1},
        {ConversionType::arrayIntensity, true, 32768, 50},
        {ConversionType::arrayIntensity, false, 0, 0},
        {ConversionType::array, false, 200, 200},
        {ConversionType::array, true, 300, 300},
        {ConversionType::map, false, 200, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.level);
        auto conversion = listedConversion(row.type, 5, 2, 20, Dimensions::oneX, row.bit16);
        EXPECT_EQ(DeskSyncRunner::scaledValue(DeskSyncVariant::array, *conversion, row.level), row.stored);
        levels.levels[{2, 20, row.bit16}] = row.level;
        runner->setConversions({conversion});
        ASSERT_TRUE(runner->beginCapture(false, {4}, std::nullopt));
        // A manual run has no waiting, so 10 ms finish it; the next case could not begin before
        // that.
        run(10);
        EXPECT_EQ(conversion->outputCorner(4), row.stored);
        EXPECT_EQ(conversion->deskSyncValue(), static_cast<std::int64_t>(row.stored));
    }
    auto map = listedConversion(ConversionType::mapIntensity, 5, 2, 20, Dimensions::oneX);
    EXPECT_EQ(DeskSyncRunner::scaledValue(DeskSyncVariant::map, *map, 128), 50);
    EXPECT_EQ(DeskSyncRunner::scaledValue(DeskSyncVariant::map, *map, 255), 100);
}

// The step is 100 / 27 cut to a whole 3, so the last point shows 27 * 3 = 81 and not 100. The set
// has all three dimensions so that all 27 points can be taken.
TEST_F(DeskSyncRunnerTest, ProgressStepsByAWholeShareOfTheRun) {
    const auto set = presetSet(Dimensions::threeXYZ);
    listOne();
    runner->setOfferedSets({set});
    std::set<int> all;
    for (int i = 0; i < 27; ++i) all.insert(i);
    ASSERT_TRUE(runner->beginCapture(true, all, 0));
    run(60000);
    ASSERT_EQ(ui.progress.size(), 27u);
    EXPECT_EQ(ui.progress[0], 3);
    EXPECT_EQ(ui.progress.back(), 81);
    EXPECT_EQ(ui.texts[1], "1/27: Moving to Preset 1");
    EXPECT_EQ(ui.texts.back(), "27/27: Moving to Preset 27");
}

// With a sneak time of 0 the first read is due at 1000 + 500 = 1500 ms. stop() at 1200 does not
// cancel it: point 0 is still read, then the channels are released, and the run finishes and saves
// as usual.
TEST_F(DeskSyncRunnerTest, OneRunAtATimeAndStopEndsAfterThePointItWaitsFor) {
    console().setSneakTime(0);
    const auto set = presetSet();
    listOne();
    runner->setOfferedSets({set});
    ASSERT_TRUE(runner->beginCapture(true, {0, 1, 2}, 0));
    EXPECT_FALSE(runner->beginCapture(false, {5}, std::nullopt));  // a point press during the run
    run(1200);                                                     // waiting for point 0 (1500 ms)
    runner->stop();
    EXPECT_FALSE(runner->beginCapture(false, {5}, std::nullopt));  // still under way until that read
    run(5000);
    EXPECT_THAT(transcript,
                ElementsAre(Pair(0, "Live 99"), Pair(0, "Sneak 1 on 5 over 0.0"), Pair(1000, "1/3: Moving to Preset 1"),
                            Pair(1500, "Read 1/10"), Pair(1500, "Release 5 over 0.0")));
    EXPECT_EQ(ui.starts, 1);
    EXPECT_EQ(ui.finishes, 1);
    EXPECT_EQ(store.taken(), 1u);
    EXPECT_TRUE(runner->beginCapture(false, {5}, std::nullopt));
}

TEST_F(DeskSyncRunnerTest, ARunWithNothingToCaptureDoesNotStart) {
    const auto set = addSet(ConversionTypeGroup::array, "short", CaptureSetTarget::all);
    set->setTargets({set->targets()[0], set->targets()[1], set->targets()[2]});
    runner->setOfferedSets({set});
    EXPECT_FALSE(runner->beginCapture(true, {0}, 0));  // nothing listed
    listOne();
    // The set holds entries 0 to 2, so points 9 and 18 have nothing to recall.
    EXPECT_FALSE(runner->beginCapture(true, {9, 18}, 0));
    EXPECT_FALSE(runner->beginCapture(true, {}, 0));
    run(3000);
    EXPECT_THAT(transcript, IsEmpty());
    EXPECT_EQ(ui.starts, 0);
    EXPECT_FALSE(runner->capturing());
}

// The bad entry costs its own point alone: no recall, text, read or stored value, and one error
// line. The count in the texts does not close up, so 1/3 is followed by 3/3.
TEST_F(DeskSyncRunnerTest, ATargetThatIsNoConsoleNumberSkipsItsPoint) {
    const auto set = presetSet();
    setEntry(*set, 1, "2/Chan/1/At/Full", {5});
    const auto conversion = listOne();
    runner->setOfferedSets({set});
    // Not 0, so that a point that was read can be told from the skipped one, which stays at 0.
    levels.levels[{1, 10, false}] = 77;
    ASSERT_TRUE(runner->beginCapture(true, {0, 1, 2}, 0));
    run(10000);
    std::vector<std::string> lines;
    for (const auto& [ms, line] : transcript) lines.push_back(line);
    EXPECT_THAT(lines,
                ElementsAre("Live 99", "Sneak 1 on 5 over 0.5", "1/3: Moving to Preset 1", "Read 1/10",
                            "Sneak 3 on 5 over 0.5", "3/3: Moving to Preset 3", "Read 1/10", "Release 5 over 0.5"));
    EXPECT_EQ(conversion->outputCorner(1), 0);
    EXPECT_EQ(conversion->outputCorner(2), 77);
    const auto messages = logMessages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) {
                                return m.find("[Error] Desk Sync : point 1 skipped") != std::string::npos;
                            }),
              1);
}

// Unlike stop(), abandon() drops the point it is waiting for: the read due at 3000 never comes,
// and the run neither saves nor reports a finish. The channels are still released.
TEST_F(DeskSyncRunnerTest, AbandoningReleasesAndWritesNothingMore) {
    const auto set = presetSet();
    const auto conversion = listOne();
    runner->setOfferedSets({set});
    levels.levels[{1, 10, false}] = 9;
    ASSERT_TRUE(runner->beginCapture(true, {0, 1, 2}, 0));
    run(2500);  // point 0 read at 2000
    runner->abandon();
    run(10000);
    std::vector<std::string> lines;
    for (const auto& [ms, line] : transcript) lines.push_back(line);
    EXPECT_THAT(lines, ElementsAre("Live 99", "Sneak 1 on 5 over 0.5", "1/3: Moving to Preset 1", "Read 1/10",
                                   "Sneak 2 on 5 over 0.5", "2/3: Moving to Preset 2", "Release 5 over 0.5"));
    EXPECT_EQ(conversion->outputCorner(1), 0);
    EXPECT_TRUE(store.saves.empty());
    EXPECT_EQ(ui.finishes, 0);
    EXPECT_FALSE(runner->capturing());
}

// In the map variant a point is a row of the conversion's map points. Row 3 exists in the longer
// one with four points but not in the shorter one with two, which is left as it was and not marked
// as synced.
TEST_F(DeskSyncRunnerTest, AMapRunWritesOnlyConversionsThatHaveTheRow) {
    auto runnerMap = DeskSyncRunner::make({.variant = DeskSyncVariant::map,
                                           .queue = queue,
                                           .main = main,
                                           .commands = desk,
                                           .levels = levels,
                                           .store = store,
                                           .show = [this]() -> Settings& { return show; }});
    auto shorter = listedConversion(ConversionType::map, 5, 1, 10, Dimensions::oneX);
    auto longer = listedConversion(ConversionType::map, 6, 1, 12, Dimensions::oneX, true);
    test::giveMapPoints(*shorter, {0, 1});
    test::giveMapPoints(*longer, {0, 1, 2, 3});
    // A wrong write to the shorter conversion would show as 40 in place of 0.
    levels.levels[{1, 10, false}] = 40;
    levels.levels[{1, 12, true}] = 300;
    runnerMap->setConversions({shorter, longer});
    ASSERT_TRUE(runnerMap->beginCapture(false, {3}, std::nullopt));
    EXPECT_THAT(runnerMap->conversions()[0].synced, false);
    run(10);
    EXPECT_EQ((*longer->mapPoints())[3]->output(), 300);
    for (const auto& point : *shorter->mapPoints()) EXPECT_EQ(point->output(), 0);
    const auto rows = runnerMap->conversions();
    EXPECT_FALSE(rows[0].synced);
    EXPECT_TRUE(rows[1].synced);
    run(1000);  // a second after the end every row is pending again
    EXPECT_FALSE(runnerMap->conversions()[1].synced);
}

}  // namespace
}  // namespace pelomar
