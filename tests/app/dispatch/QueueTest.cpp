/*
 * Exercises serial, concurrent and manual queues, the replaceable main queue and delayed work.
 * Tasks record what they saw in locals captured by reference, and a test waits with a sync, a
 * drain or a promise before it reads them. Virtual time comes from a manual clock moved by hand,
 * so deadlines can be checked to the millisecond, while a few tests use real time with wide
 * margins. Waits that would deadlock are run as death tests, which expect an abort that names the
 * queue.
 */
#include "app/dispatch/Queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pelomar::dispatch;
using namespace std::chrono_literals;

namespace {

// Waits for a promise with a deadline, so a broken queue fails the test instead of hanging it.
template <typename T>
bool arrives(std::future<T>& future) {
    return future.wait_for(10s) == std::future_status::ready;
}

}  // namespace

TEST(SerialQueue, RunsTasksFromManyThreadsOneAtATimeInEachSendersOrder) {
    SerialQueue queue("com.brenholt.Pelomar.test");
    constexpr int kThreads = 8;
    constexpr int kTasks = 500;
    // Each sender has its own list, yet all of them are written by tasks on the queue without a
    // lock; running one at a time is what makes that sound.
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                queue.async([&, t, i] {
                    // fetch_add returns the earlier value, so anything but zero means another task
                    // was still inside.
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    seen[t].push_back(i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& s : senders) s.join();
    // All senders have been joined, so this empty task is queued behind all 8 * 500 = 4000 others.
    // When it returns, the lists are complete and can be read.
    queue.sync([] {});

    EXPECT_FALSE(overlapped);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(SerialQueue, SyncReturnsTheValueAndPassesExceptionsThrough) {
    SerialQueue queue("com.brenholt.Pelomar.test");
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue still works after a task threw.
    EXPECT_EQ(queue.sync([] { return std::string("after"); }), "after");
}

TEST(SerialQueue, KnowsItsOwnTasksAndLabel) {
    SerialQueue queue("com.brenholt.Pelomar.inputCachesQueue");
    EXPECT_FALSE(queue.isCurrent());
    // Both questions are asked inside the task, because the answers depend on where the call is
    // made; the same label call on the test's own thread gives "main".
    auto [current, label] = queue.sync([&] { return std::pair{queue.isCurrent(), Queue::currentLabel()}; });
    EXPECT_TRUE(current);
    EXPECT_EQ(label, "com.brenholt.Pelomar.inputCachesQueue");
    EXPECT_EQ(Queue::currentLabel(), "main");
}

TEST(SerialQueue, SyncAcrossQueuesWorks) {
    SerialQueue a("a");
    SerialQueue b("b");
    // While a waits for b, the inner task counts as running on b alone.
    EXPECT_EQ(a.sync([&] { return b.sync([&] { return b.isCurrent() && !a.isCurrent(); }); }), true);
}

using QueueDeathTest = ::testing::Test;

TEST(QueueDeathTest, SyncOntoTheQueueItselfAbortsInsteadOfDeadlocking) {
    // This style starts the test program afresh for the child process instead of continuing after
    // a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue queue("com.brenholt.Pelomar.self");
            queue.sync([&] { queue.sync([] {}); });
        },
        "com.brenholt.Pelomar.self");
    EXPECT_DEATH(
        {
            ManualQueue queue("manual.self");
            queue.async([&] { queue.sync([] {}); });
            queue.drain();
        },
        "manual.self");
}

TEST(QueueDeathTest, SyncBackThroughAChainAbortsInsteadOfDeadlocking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The innermost sync is called from a task of b, so looking at the current queue alone would
    // not find the cycle. The check has to follow the waits back: a waits for b, which would wait
    // for a.
    EXPECT_DEATH(
        {
            SerialQueue a("chain.a");
            SerialQueue b("chain.b");
            a.sync([&] { b.sync([&] { a.sync([] {}); }); });
        },
        "chain.a");
}

TEST(SerialQueue, AsyncOrRunHereRunsOnTheCallerOnlyWhileTheQueueIsIdle) {
    SerialQueue queue("here");
    std::vector<int> order;
    bool onCaller = false;
    bool current = false;
    queue.asyncOrRunHere([&] {
        onCaller = true;
        current = queue.isCurrent();
        // Queued meanwhile: it waits for this task, not beside it.
        queue.async([&] { order.push_back(2); });
        // Runs after the async above, yet 1 comes before 2: the queue counts as busy until this
        // task returns.
        order.push_back(1);
    });
    EXPECT_TRUE(onCaller);
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());

    // Busy: the task is queued behind the running one and the earlier ones, in order.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    queue.async([&, released] {
        started.set_value();
        released.wait();
        order.push_back(3);
    });
    // Without this wait the blocking task might not have started yet; from here on the queue is
    // surely busy.
    started.get_future().wait();
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    queue.asyncOrRunHere([&] {
        ranOn = std::this_thread::get_id();
        order.push_back(4);
    });
    // Released only after the task that pushes 4 has been handed over, so that call can't find the
    // queue idle.
    release.set_value();
    // Everything queued before this has finished when it returns, so ranOn and order can be read
    // without a race.
    queue.sync([] {});
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

    // A manual queue runs it only when drained.
    ManualQueue manual("manual.here");
    bool ran = false;
    manual.asyncOrRunHere([&] { ran = true; });
    EXPECT_FALSE(ran);
    manual.drain();
    EXPECT_TRUE(ran);
}

TEST(SerialQueue, RunHereIfIdleRunsOnTheCallerOrLeavesTheWorkToIt) {
    SerialQueue queue("here.if.idle");
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    bool current = false;
    EXPECT_TRUE(queue.runHereIfIdle([&] {
        ranOn = std::this_thread::get_id();
        current = queue.isCurrent();
    }));
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(current);

    // Busy: nothing runs, here or later.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    queue.async([&, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    bool ran = false;
    // False means the work was refused and not kept. The sync below would give a queued copy its
    // chance to run, so ran staying false shows that none exists.
    EXPECT_FALSE(queue.runHereIfIdle([&] { ran = true; }));
    release.set_value();
    queue.sync([] {});
    EXPECT_FALSE(ran);
}

TEST(SerialQueue, AQueueItsTaskRunHereDestroysGoesWithoutHanging) {
    auto queue = std::make_shared<SerialQueue>("here.gone");
    std::promise<void> done;
    auto finished = done.get_future();
    // The thread is detached because a join would hang along with a stuck queue; the promise with
    // its deadline turns that into a failure.
    std::thread([&] {
        // The task drops the last reference, so the queue is destroyed on this thread while its
        // own call is still on the stack.
        queue->asyncOrRunHere([&] { queue.reset(); });
        done.set_value();
    }).detach();
    EXPECT_TRUE(arrives(finished));
}

TEST(QueueDeathTest, ASyncBackFromATaskRunHereAbortsInsteadOfDeadlocking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SerialQueue a("here.a");
            SerialQueue b("here.b");
            a.sync([&] { b.asyncOrRunHere([&] { a.sync([] {}); }); });
        },
        "here.a");
}

TEST(ConcurrentQueue, RunsPlainTasksSideBySide) {
    ConcurrentQueue queue("concurrent", SystemClock::shared(), 2);
    std::latch both(2);
    std::promise<void> p1;
    std::promise<void> p2;
    auto f1 = p1.get_future();
    auto f2 = p2.get_future();
    // Each task waits for the other: only side-by-side execution lets both finish.
    queue.async([&] { both.arrive_and_wait(); p1.set_value(); });
    queue.async([&] { both.arrive_and_wait(); p2.set_value(); });
    ASSERT_TRUE(arrives(f1));
    ASSERT_TRUE(arrives(f2));
}

TEST(ConcurrentQueue, BarrierWaitsForEarlierTasksAndHoldsBackLaterOnes) {
    ConcurrentQueue queue("concurrent", SystemClock::shared(), 4);
    std::atomic<int> before{0};
    std::atomic<int> after{0};
    std::atomic<bool> barrierSawAllBefore{false};
    std::atomic<bool> barrierSawNoneAfter{false};
    for (int i = 0; i < 50; ++i) {
        queue.async([&] {
            // Yielding invites the earlier tasks to interleave, so a barrier that started too soon
            // would be likely to see fewer than 50.
            std::this_thread::yield();
            ++before;
        });
    }
    queue.asyncBarrier([&] {
        barrierSawAllBefore = before.load() == 50;
        barrierSawNoneAfter = after.load() == 0;
    });
    for (int i = 0; i < 50; ++i) queue.async([&] { ++after; });
    // A plain sync could run beside the 50 later tasks; the barrier form returns after them, so
    // the count can be checked.
    queue.syncBarrier([] {});
    EXPECT_TRUE(barrierSawAllBefore);
    EXPECT_TRUE(barrierSawNoneAfter);
    EXPECT_EQ(after.load(), 50);
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(ManualQueue, RunsOnlyWhenDrainedAndSyncKeepsOrder) {
    ManualQueue queue("manual");
    std::vector<int> order;
    queue.async([&] { order.push_back(1); });
    queue.async([&] {
        order.push_back(2);
        queue.async([&] { order.push_back(4); });
    });
    EXPECT_TRUE(order.empty());
    // Two, not three: the task that pushes 4 is queued only when the second task runs.
    EXPECT_EQ(queue.pendingCount(), 2u);
    // A sync runs what was queued before it, then itself; not what those tasks added.
    queue.sync([&] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// Made to, a manual queue runs idle work on the caller as a serial queue does; never
// beside a task of its own or ahead of one queued.
TEST(ManualQueue, RunsWorkHereOnlyWhenMadeToAndIdle) {
    ManualQueue plain("manual.plain");
    bool ran = false;
    EXPECT_FALSE(plain.runHereIfIdle([&] { ran = true; }));
    plain.asyncOrRunHere([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(plain.drain(), 1u);

    ManualQueue queue("manual.here", SystemClock::shared(), ManualQueue::WorkHere::whenIdle);
    bool current = false;
    EXPECT_TRUE(queue.runHereIfIdle([&] { current = queue.isCurrent(); }));
    EXPECT_TRUE(current);
    std::vector<int> order;
    queue.asyncOrRunHere([&] { order.push_back(1); });
    EXPECT_EQ(order, (std::vector<int>{1}));

    // Something queued: it goes behind that.
    queue.async([&] { order.push_back(2); });
    // Refused work would push -1, so a wrong run shows up in the order.
    EXPECT_FALSE(queue.runHereIfIdle([&] { order.push_back(-1); }));
    queue.asyncOrRunHere([&] { order.push_back(3); });
    EXPECT_EQ(order, (std::vector<int>{1}));
    // From inside its own task, drained or synced: behind that task, not within it.
    queue.async([&] {
        EXPECT_FALSE(queue.runHereIfIdle([&] { order.push_back(-1); }));
        // Queued behind the running task, so 5 lands after 4 although this line comes first.
        queue.asyncOrRunHere([&] { order.push_back(5); });
        order.push_back(4);
    });
    queue.drain();
    queue.sync([&] {
        EXPECT_FALSE(queue.runHereIfIdle([&] { order.push_back(-1); }));
        order.push_back(6);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST(MainQueue, CanBeReplacedAndRestored) {
    ManualQueue mine("main");
    setMainQueue(&mine);
    bool ran = false;
    mainQueue().async([&] { ran = mainQueue().isCurrent(); });
    mine.drain();
    EXPECT_TRUE(ran);
    // Done before mine goes out of scope, or the main queue would go on referring to a destroyed
    // local.
    setMainQueue(nullptr);
    EXPECT_NE(&mainQueue(), &mine);
}

TEST(AsyncAfter, RunsAtItsDeadlineInVirtualTime) {
    ManualClock clock;
    ManualQueue queue("manual", clock);
    auto start = clock.now();
    std::vector<Duration> ranAt;
    // The later deadline is queued first, so the expected 100 before 250 shows that the deadline
    // decides and not the order of the calls.
    queue.asyncAfter(250ms, [&] { ranAt.push_back(clock.now() - start); });
    queue.asyncAfter(100ms, [&] { ranAt.push_back(clock.now() - start); });

    runFor(clock, {&queue}, 99ms);
    EXPECT_TRUE(ranAt.empty());
    runFor(clock, {&queue}, 1ms);
    ASSERT_EQ(ranAt.size(), 1u);
    // The clock goes from 100 ms to 1100 ms in one call, yet the second task must read 250 ms:
    // time stops at each deadline on the way.
    runFor(clock, {&queue}, 1s);
    EXPECT_EQ(ranAt, (std::vector<Duration>{100ms, 250ms}));
}

TEST(AsyncAfter, WorkForAQueueThatIsGoneIsDropped) {
    ManualClock clock;
    {
        ManualQueue queue("short-lived", clock);
        queue.asyncAfter(10ms, [] { FAIL() << "ran on a destroyed queue"; });
    }
    // The clock outlives the queue and now passes the 10 ms deadline, when the entry of a queue
    // that no longer exists would come due.
    clock.advance(1s);
}

TEST(AsyncAfter, FiresOnTheSystemClock) {
    SerialQueue queue("real");
    std::promise<bool> fired;
    auto future = fired.get_future();
    queue.asyncAfter(5ms, [&] { fired.set_value(queue.isCurrent()); });
    ASSERT_TRUE(arrives(future));
    EXPECT_TRUE(future.get());
}

// The worker sleeps towards the first deadline while later ones grow the list of delayed
// work under it; what it waits for must not move with that list.
TEST(AsyncAfter, LaterWorkQueuedDuringAWaitRunsInDeadlineOrder) {
    SerialQueue queue("growing");
    std::vector<int> order;
    std::promise<void> done;
    auto future = done.get_future();
    constexpr int kLater = 64;
    queue.asyncAfter(20ms, [&] { order.push_back(0); });
    std::this_thread::sleep_for(5ms);  // the worker is waiting now
    for (int i = 1; i <= kLater; ++i) {
        // Deadlines lie 100 µs apart, from 25.1 ms for i = 1 to 31.4 ms for i = 64, all counted
        // from their own call and so behind the first task's 20 ms.
        queue.asyncAfter(25ms + i * 100us, [&, i] {
            order.push_back(i);
            // The task with the last deadline reports completion, so with the order kept all 65
            // entries are in place by then.
            if (i == kLater) done.set_value();
        });
    }
    ASSERT_TRUE(arrives(future));
    ASSERT_EQ(order.size(), std::size_t{kLater + 1});
    for (int i = 0; i <= kLater; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(AsyncAfter, ASerialQueueGoesWithoutWaitingForItsDelayedWork) {
    std::atomic<int> ran = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        SerialQueue queue("short-lived");
        queue.asyncAfter(1ms, [&] { ++ran; });
        queue.asyncAfter(30s, [&] { ++ran; });
        // Long enough for the 1 ms task to run before the queue is destroyed, while the 30 s one
        // is still waiting. The destructor must drop that one, so ran ends at 1.
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "waited for the 30 s wait";
    EXPECT_EQ(ran.load(), 1);
}
