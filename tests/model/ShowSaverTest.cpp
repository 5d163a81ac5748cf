/*
 * Drives a ShowSaver with bursts of requests and looks at which saves come out, when, and with
 * what state. The fixture's tests run on a manual clock and queue, so a save happens only when the
 * test drains the queue or moves the clock, and spacing can be checked to the millisecond. The
 * last test uses a real serial queue and threads, with a save held open while requests pile up.
 */
#include "model/ShowSaver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/Queue.h"

namespace pelomar {
namespace {

using namespace std::chrono_literals;

// Each save writes down the show's state as it began and whether it marked a change.
class ShowSaverTest : public ::testing::Test {
protected:
    void run(dispatch::Duration duration) { dispatch::runFor(clock, {&queue}, duration); }

    dispatch::ManualClock clock;
    dispatch::ManualQueue queue{"com.brenholt.Pelomar.showSaveQueue", clock};
    int state = 0;
    std::vector<std::string> saves;
    // Declared last, so it is destroyed first, while the queue and the members its callback
    // touches still exist.
    ShowSaver saver{queue, [this](bool changed) {
                        saves.push_back(std::to_string(state) + (changed ? " changed" : ""));
                    }};
};

TEST_F(ShowSaverTest, ALoneAskSavesAtOnce) {
    saver.requestSave(true);
    EXPECT_TRUE(saves.empty()) << "on the saver's queue, not the caller's";
    queue.drain();
    EXPECT_EQ(saves, (std::vector<std::string>{"0 changed"}));
}

TEST_F(ShowSaverTest, AFloodOfAsksGivesASaveASecondOfTheLastState) {
    saver.requestSave(false);
    queue.drain();
    for (int i = 1; i <= 10000; ++i) {
        state = i;
        saver.requestSave(i == 5000);
        if (i % 1000 == 0) run(100ms);  // ten seconds of asks
    }
    run(1s);
    EXPECT_LE(saves.size(), 12u);
    ASSERT_GE(saves.size(), 2u);
    EXPECT_EQ(saves.front(), "0");
    // The first five characters are compared, so a " changed" suffix would not matter here.
    EXPECT_EQ(saves.back().substr(0, 5), "10000") << "the last save holds the last state";
    // The one change asked for is marked by the save that took it in.
    int marked = 0;
    for (const std::string& save : saves) marked += save.ends_with(" changed");
    EXPECT_EQ(marked, 1);
}

TEST_F(ShowSaverTest, TheWaitingSaveWaitsForTheSpacingAndFinishRunsItAtOnce) {
    saver.requestSave(false);
    queue.drain();
    state = 1;
    saver.requestSave(true);
    // The first save ran at time zero, so one millisecond short of a second must still show it
    // alone.
    run(999ms);
    EXPECT_EQ(saves.size(), 1u);
    run(1ms);
    EXPECT_EQ(saves, (std::vector<std::string>{"0", "1 changed"}));

    state = 2;
    saver.requestSave(false);
    // The clock has not moved since the last save, so only finish can have run this one.
    saver.finish();
    EXPECT_EQ(saves.back(), "2");
    run(2s);
    EXPECT_EQ(saves.size(), 3u) << "what finish saved is not saved again";
}

TEST(ShowSaver, AsksDuringASaveUnderWayWaitAsOneAndNothingIsLost) {
    dispatch::SerialQueue queue("com.brenholt.Pelomar.showSaveQueue");
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int running = 0;
    std::atomic<int> state = 0;
    std::vector<int> saved;
    ShowSaver saver(queue, [&](bool) {
        std::unique_lock lock(mutex);
        ++running;
        changed.notify_all();
        // Waiting gives the mutex up but keeps the queue's thread inside the save, so later
        // requests find it under way.
        changed.wait(lock, [&] { return release; });
        saved.push_back(state);
    });
    saver.requestSave(true);
    {
        std::unique_lock lock(mutex);
        // Without this wait the askers could start before the first save, and the count of two
        // would not be certain.
        changed.wait(lock, [&] { return running == 1; });
    }
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                ++state;
                saver.requestSave(false);
            }
        });
    for (std::thread& asker : askers) asker.join();
    {
        std::lock_guard lock(mutex);
        // It stays true, so the second save passes its wait at once. It must be set before finish,
        // which could not complete while the first save is held.
        release = true;
    }
    changed.notify_all();
    saver.finish();
    // One held save and one for all 4000 requests. The vector is read without the lock, which
    // relies on finish returning after the last save.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.back(), 4000);
}

}  // namespace
}  // namespace pelomar
