/*
 * Checks how bursts of show saves are merged before they reach the real store. A
 * CoalescingShowStore gathers the saves made in one turn of the main queue, and a QueuedShowStore
 * hands the result to a ShowSaver that writes on a second queue. Manual queues stand still until
 * drained, so each test can look at the state between the steps.
 */
#include "shell/ports/ShowStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "model/ShowSaver.h"
#include "support/CountingShowStore.h"

namespace pelomar {
namespace {

TEST(CoalescingShowStore, TheSavesOfOneTurnBecomeOneAndNoneIsLostWhenTheStoreGoes) {
    test::CountingShowStore inner;
    dispatch::ManualQueue main{"main"};
    {
        CoalescingShowStore store(inner, main);
        store.save(false);
        store.save(true);
        store.save(false);
        EXPECT_TRUE(inner.saves.empty()) << "not before the turn's other work";
        main.drain();
        EXPECT_THAT(inner.saves, ::testing::ElementsAre(true)) << "changed when any of them was";

        store.save(false);
        main.drain();
        // This save is still waiting when the scope ends, so the store's destructor has to pass it
        // on.
        store.save(true);
    }
    EXPECT_THAT(inner.saves, ::testing::ElementsAre(true, false, true));
    // The queued task outlives the store and still runs, so it must not touch the destroyed
    // object.
    EXPECT_EQ(main.drain(), 1u);
    EXPECT_EQ(inner.saves.size(), 3u) << "the task left behind does nothing";
}

TEST(QueuedShowStore, ABurstOfWindowSavesIsOneSaveOnTheSaversQueue) {
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock}, saving{"saving", clock};
    std::vector<bool> saves;
    ShowSaver saver(saving, [&saves](bool changed) { saves.push_back(changed); });
    QueuedShowStore queued(saver);
    CoalescingShowStore store(queued, main);
    // One of the 200 saves, group 7, reports a change, and that is enough to make the merged flag
    // true.
    for (int group = 0; group < 200; ++group) store.save(group == 7);
    main.drain();
    EXPECT_TRUE(saves.empty()) << "nothing is written on the main queue";
    saving.drain();
    EXPECT_THAT(saves, ::testing::ElementsAre(true));

    store.save(false);
    main.drain();
    saver.finish();  // what reads the working copy next makes the waiting save first
    EXPECT_THAT(saves, ::testing::ElementsAre(true, false));
}

}  // namespace
}  // namespace pelomar
