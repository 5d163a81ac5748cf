#include "app/dispatch/LoopWake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace pelomar::dispatch;
using namespace std::chrono_literals;

namespace {

// A loop in the shape the engine uses: take the news, do the work, park or re-arm at 5 ms.
struct SleepyLoop {
    ManualClock clock;
    ManualQueue queue{"loop", clock};
    LoopWake wake;
    std::vector<bool> passes;  // the news each pass took

    void pass() {
        passes.push_back(wake.takeNews());
        if (wake.park(queue, [this] { pass(); })) return;
        queue.asyncAfter(5ms, [this] { pass(); });
    }
    void run(Duration d) { runFor(clock, {&queue}, d); }
};

}  // namespace

TEST(LoopWake, AParkedLoopSleepsUntilARingThenRunsAtOnce) {
    SleepyLoop loop;
    loop.queue.async([&] { loop.pass(); });
    loop.run(1s);
    EXPECT_EQ(loop.passes, (std::vector<bool>{false}));
    EXPECT_TRUE(loop.wake.isParked());

    loop.wake.ring();
    loop.wake.ring();  // one resume for a burst
    EXPECT_EQ(loop.queue.drain(), 1u);  // without the clock moving
    EXPECT_EQ(loop.passes, (std::vector<bool>{false, true}));
    loop.run(1s);
    EXPECT_EQ(loop.passes.size(), 2u);
}

TEST(LoopWake, NewsDuringAPassKeepsTheLoopAwakeForOneMoreInterval) {
    SleepyLoop loop;
    // The ring lands after the pass took its news, before it parks.
    loop.queue.async([&] {
        loop.passes.push_back(loop.wake.takeNews());
        loop.wake.ring();
        if (loop.wake.park(loop.queue, [&] { loop.pass(); })) return;
        loop.queue.asyncAfter(5ms, [&] { loop.pass(); });
    });
    loop.queue.drain();
    EXPECT_FALSE(loop.wake.isParked());
    loop.run(4ms);
    EXPECT_EQ(loop.passes.size(), 1u);
    loop.run(1ms);
    EXPECT_EQ(loop.passes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(loop.wake.isParked());
}

TEST(LoopWake, ParkingAgainReplacesWhatWaitedAndCloseDropsIt) {
    ManualQueue queue("loop");
    LoopWake wake;
    std::vector<int> resumed;
    EXPECT_TRUE(wake.park(queue, [&] { resumed.push_back(1); }));
    EXPECT_TRUE(wake.park(queue, [&] { resumed.push_back(2); }));
    wake.ring();
    queue.drain();
    EXPECT_EQ(resumed, (std::vector<int>{2}));

    wake.takeNews();
    EXPECT_TRUE(wake.park(queue, [&] { resumed.push_back(3); }));
    wake.close();
    wake.ring();
    EXPECT_EQ(queue.drain(), 0u);
    EXPECT_FALSE(wake.isParked());
}

// Producers on other threads write, then ring; the loop on its own thread reads what was
// written and parks. Whatever the interleaving, the last write is always read.
TEST(LoopWake, NoRingIsLostBetweenTheLastLookAndThePark) {
    SerialQueue queue("com.brenholt.Pelomar.test.wake");
    LoopWake wake;
    std::atomic<int> written{0};
    std::atomic<int> seen{0};
    std::function<void()> pass = [&] {
        wake.takeNews();
        seen.store(written.load());
        if (!wake.park(queue, pass)) queue.async(pass);
    };
    queue.async(pass);
    constexpr int kRounds = 20000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t) {
        producers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                written.fetch_add(1);
                wake.ring();
                if (i % 1000 == 0) std::this_thread::sleep_for(100us);
            }
        });
    }
    for (auto& p : producers) p.join();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen.load() != 2 * kRounds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(seen.load(), 2 * kRounds);
    queue.sync([&] { wake.close(); });
}
