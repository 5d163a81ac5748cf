#include "shell/ports/ShowStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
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
        store.save(true);
    }
    EXPECT_THAT(inner.saves, ::testing::ElementsAre(true, false, true));
    EXPECT_EQ(main.drain(), 1u);
    EXPECT_EQ(inner.saves.size(), 3u) << "the task left behind does nothing";
}

}  // namespace
}  // namespace pelomar
