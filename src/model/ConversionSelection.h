#pragma once

#include <memory>
#include <vector>

#include "app/base/MulticastDelegate.h"

namespace pelomar {

namespace dispatch {
class Queue;
}
class Conversion;

class ConversionSelectionDelegate {
public:
    virtual ~ConversionSelectionDelegate() = default;
    // On the selection's delegate queue, never the main thread.
    virtual void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) = 0;
};

// Hands the main window's conversion selection to the tool windows that act on it. It holds
// no selection itself; each listener keeps the list it was last given.
class ConversionSelection {
public:
    static constexpr const char* kDelegateQueueLabel = "com.brenholt.Pelomar.conversionSelectionDelegateQueue";

    // Listeners are called on `delegateQueue`, a serial queue.
    explicit ConversionSelection(dispatch::Queue& delegateQueue);
    ConversionSelection(const ConversionSelection&) = delete;
    ConversionSelection& operator=(const ConversionSelection&) = delete;

    // The one of the process, with a serial queue of its own.
    static ConversionSelection& shared();

    dispatch::Queue& delegateQueue() const { return delegateQueue_; }

    // Listeners are held weakly. Both take effect on the delegate queue, in call order with
    // the notifications.
    void addDelegate(const std::shared_ptr<ConversionSelectionDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<ConversionSelectionDelegate>& delegate);

    // Returns at once; every listener present when the queue gets to it receives the list,
    // notifications one after the other in call order.
    void notify(std::vector<std::shared_ptr<Conversion>> conversions);

private:
    dispatch::Queue& delegateQueue_;
    // Touched only on the delegate queue.
    std::shared_ptr<MulticastDelegate<ConversionSelectionDelegate>> delegate_;
};

}  // namespace pelomar
