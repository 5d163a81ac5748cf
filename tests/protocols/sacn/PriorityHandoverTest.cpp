/*
 * Runs per-slot priorities through the handover and checks which packet, if any, each call gives.
 * ahead gives one when a slot falls; after gives one when rises may go out because the levels are
 * out, or when a keep-alive is due. A null pointer means no packet, and heardAll tells whether the
 * priorities sent so far match the wanted ones. Each answer depends on what earlier calls sent, so
 * the steps of the first test must stay in their order.
 */
#include "protocols/sacn/PriorityHandover.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace pelomar::sacn;

namespace {

using Values = PriorityHandover::Values;

// The first slots as given, the rest 0.
Values slots(std::vector<std::uint8_t> first) {
    Values values{};
    std::copy(first.begin(), first.end(), values.begin());
    return values;
}

}  // namespace

// One universe's priorities through a run of ticks: a slot's priority falls ahead of its
// level and rises only once its level is out; nothing new gives no packet unless one is due
// anyway; a termination makes receivers forget what they heard.
TEST(PriorityHandover, LowersAheadRaisesAfterTheLevelsAndSaysNothingTwice) {
    PriorityHandover handover;
    enum Call { ahead, after, afterLevels, keepAlive, keepAliveLevels, forget };
    struct Step {
        const char* name;
        Call call;
        Values wanted;
        std::optional<Values> sent;
        bool heardAll;
    };
    // Slots are judged one by one. With {0, 100, 0} sent and {0, 50, 80} wanted, ahead gives {0,
    // 50, 0}: slot 1 falls at once, slot 2 stays at 0 until its level is out.
    const Step steps[] = {
        {"a rise waits for its levels", after, slots({100, 100}), std::nullopt, false},
        {"once they are out it goes", afterLevels, slots({100, 100}), slots({100, 100}), true},
        {"then nothing new", afterLevels, slots({100, 100}), std::nullopt, true},
        {"unless a keep-alive is due", keepAliveLevels, slots({100, 100}), slots({100, 100}), true},
        {"a fall goes ahead of the levels", ahead, slots({0, 100}), slots({0, 100}), true},
        {"and only once", ahead, slots({0, 100}), std::nullopt, true},
        {"a fall beside a rise: the rise held", ahead, slots({0, 50, 80}), slots({0, 50}), false},
        {"nothing lower, nothing ahead", ahead, slots({0, 50, 80}), std::nullopt, false},
        {"a keep-alive before the levels holds the rise", keepAlive, slots({0, 50, 80}), slots({0, 50}), false},
        {"the rise with its levels", afterLevels, slots({0, 50, 80}), slots({0, 50, 80}), true},
        {"terminated: all forgotten", forget, slots({0, 50, 80}), std::nullopt, false},
        {"nothing falls below nothing", ahead, slots({0, 50, 80}), std::nullopt, false},
        {"and rises still wait", after, slots({0, 50, 80}), std::nullopt, false},
        {"until the levels are out", afterLevels, slots({0, 50, 80}), slots({0, 50, 80}), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Values* sent = nullptr;
        switch (step.call) {
            case ahead: sent = handover.ahead(step.wanted); break;
            // The second argument says that the levels are out, the third that a keep-alive is
            // due.
            case after: sent = handover.after(step.wanted, false, false); break;
            case afterLevels: sent = handover.after(step.wanted, true, false); break;
            case keepAlive: sent = handover.after(step.wanted, false, true); break;
            case keepAliveLevels: sent = handover.after(step.wanted, true, true); break;
            case forget: handover.forget(); break;
        }
        // Fatal, because a mismatch would let the check below dereference an empty optional.
        ASSERT_EQ(sent != nullptr, step.sent.has_value());
        if (sent) {
            EXPECT_EQ(*sent, *step.sent);
        }
        EXPECT_EQ(handover.heardAll(step.wanted), step.heardAll);
    }
}

// Every slot counts, the last as much as the first.
TEST(PriorityHandover, TakesEverySlotIntoAccount) {
    // The first slot, one in the middle and the last of 512, each with a fresh handover so that
    // nothing sent carries over.
    for (std::size_t slot : {std::size_t{0}, std::size_t{255}, std::size_t{511}}) {
        SCOPED_TRACE(slot);
        PriorityHandover handover;
        Values wanted{};
        wanted[slot] = 100;
        ASSERT_TRUE(handover.after(wanted, true, false));
        EXPECT_TRUE(handover.heardAll(wanted));
        wanted[slot] = 40;
        const Values* lowered = handover.ahead(wanted);
        ASSERT_TRUE(lowered);
        EXPECT_EQ((*lowered)[slot], 40);
        // 90 is below the 100 sent first but above the 40 sent last, so it counts as a rise and is
        // held back.
        wanted[slot] = 90;
        EXPECT_FALSE(handover.ahead(wanted));
        const Values* held = handover.after(wanted, false, true);
        ASSERT_TRUE(held);
        EXPECT_EQ((*held)[slot], 40);
        EXPECT_FALSE(handover.heardAll(wanted));
    }
}
