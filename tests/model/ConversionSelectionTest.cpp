/*
 * Follows selections from notify to the registered listeners, which are called on the queue given
 * to ConversionSelection. ManualQueue holds its work until drain, so a test can free or remove a
 * listener after notifying and before delivery.
 */
#include "model/ConversionSelection.h"

#include <gtest/gtest.h>

#include "app/dispatch/Queue.h"
#include "model/Conversion.h"

namespace pelomar {
namespace {

class Listener : public ConversionSelectionDelegate {
public:
    explicit Listener(dispatch::Queue& queue) : queue_(queue) {}
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override {
        // Runs inside the delivery, so a call made from outside the queue fails here.
        EXPECT_TRUE(queue_.isCurrent());
        received.push_back(conversions);
    }
    std::vector<std::vector<std::shared_ptr<Conversion>>> received;

private:
    dispatch::Queue& queue_;
};

TEST(ConversionSelection, EveryListenerGetsEachSelectionInOrderOnTheDelegateQueue) {
    dispatch::ManualQueue queue("selection");
    ConversionSelection selection(queue);
    auto first = std::make_shared<Listener>(queue);
    auto second = std::make_shared<Listener>(queue);
    selection.addDelegate(first);
    selection.addDelegate(second);
    auto a = std::make_shared<Conversion>(false);
    auto b = std::make_shared<Conversion>(true);
    selection.notify({a, b});
    // An empty selection is news too: it has to arrive as its own delivery and not be skipped or
    // merged.
    selection.notify({});
    EXPECT_TRUE(first->received.empty()) << "nothing is delivered on the caller's thread";
    queue.drain();
    for (const auto& listener : {first, second}) {
        ASSERT_EQ(listener->received.size(), 2u);
        EXPECT_EQ(listener->received[0], (std::vector<std::shared_ptr<Conversion>>{a, b}));
        EXPECT_TRUE(listener->received[1].empty());
    }
}

TEST(ConversionSelection, AListenerFreedOrRemovedBeforeDeliveryIsNotCalled) {
    dispatch::ManualQueue queue("selection");
    ConversionSelection selection(queue);
    auto staying = std::make_shared<Listener>(queue);
    auto freed = std::make_shared<Listener>(queue);
    auto removed = std::make_shared<Listener>(queue);
    selection.addDelegate(staying);
    selection.addDelegate(freed);
    selection.addDelegate(removed);
    // Finishes any pending registration first, so the removal below acts on a listener already in
    // place.
    queue.drain();
    selection.removeDelegate(removed);
    selection.notify({std::make_shared<Conversion>(false)});
    // Watches without owning. If the selection or the queued delivery held a strong reference, the
    // listener would outlive the reset and this would not expire.
    std::weak_ptr<Listener> watch = freed;
    freed.reset();
    queue.drain();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(staying->received.size(), 1u);
    EXPECT_TRUE(removed->received.empty());
}

}  // namespace
}  // namespace pelomar
