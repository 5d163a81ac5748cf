/*
 * Passes each selection list on to the registered listeners. Adding, removing and notifying are
 * all posted as blocks to one delegate queue, so the listener set needs no lock. The blocks share
 * ownership of the set and do not touch the selection object itself.
 */
#include "model/ConversionSelection.h"

#include "app/dispatch/Queue.h"

namespace pelomar {

ConversionSelection::ConversionSelection(dispatch::Queue& delegateQueue)
    : delegateQueue_(delegateQueue), delegate_(std::make_shared<MulticastDelegate<ConversionSelectionDelegate>>()) {}

ConversionSelection& ConversionSelection::shared() {
    // Lives as long as the process, with its queue.
    static dispatch::SerialQueue* queue = new dispatch::SerialQueue(kDelegateQueueLabel);
    static ConversionSelection* selection = new ConversionSelection(*queue);
    return *selection;
}

void ConversionSelection::addDelegate(const std::shared_ptr<ConversionSelectionDelegate>& delegate) {
    delegateQueue_.async([set = delegate_, weak = std::weak_ptr<ConversionSelectionDelegate>(delegate)] {
        // A listener destroyed before this block runs is skipped, because the block holds it only
        // weakly while waiting in the queue.
        if (auto alive = weak.lock()) set->add(alive);
    });
}

void ConversionSelection::removeDelegate(const std::shared_ptr<ConversionSelectionDelegate>& delegate) {
    delegateQueue_.async([set = delegate_, weak = std::weak_ptr<ConversionSelectionDelegate>(delegate)] {
        if (auto alive = weak.lock()) set->remove(*alive);
    });
}

void ConversionSelection::notify(std::vector<std::shared_ptr<Conversion>> conversions) {
    delegateQueue_.async([set = delegate_, list = std::move(conversions)] {
        set->invoke([&list](ConversionSelectionDelegate& listener) { listener.conversionSelectionChanged(list); });
    });
}

}  // namespace pelomar
