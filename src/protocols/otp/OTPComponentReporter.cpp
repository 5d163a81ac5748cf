/*
 * Passes error and debug texts from a component to its delegates by way of the delegate queue.
 * Each report captures the shared delegate slots rather than the reporter, then looks up its
 * delegate when it runs, so a delegate replaced in the meantime gets the pending texts.
 */
#include "protocols/otp/OTPComponentReporter.h"

#include <utility>

namespace pelomar::otp {

OTPComponentReporter::OTPComponentReporter(dispatch::Queue& delegateQueue)
    : delegateQueue_(delegateQueue), delegates_(std::make_shared<Delegates>()) {}

void OTPComponentReporter::setProtocolErrorDelegate(
    const std::shared_ptr<OTPComponentProtocolErrorDelegate>& delegate) {
    delegates_->protocolError.set(delegate);
}

void OTPComponentReporter::setDebugDelegate(const std::shared_ptr<OTPComponentDebugDelegate>& delegate) {
    delegates_->debug.set(delegate);
    // Relaxed order is enough because the flag only decides whether to queue; the slot has its own
    // mutex. The flag stays true when the delegate dies, until a null one is set.
    hasDebugDelegate_.store(delegate != nullptr, std::memory_order_relaxed);
}

void OTPComponentReporter::reportLayerError(std::string text) const {
    delegateQueue_.async([delegates = delegates_, text = std::move(text)] {
        // The pointer from get keeps the delegate alive during the call; if it has already gone,
        // the text is dropped.
        if (auto delegate = delegates->protocolError.get()) delegate->layerError(text);
    });
}

void OTPComponentReporter::reportSocketError(std::string text) const {
    delegateQueue_.async([delegates = delegates_, text = std::move(text)] {
        if (auto delegate = delegates->protocolError.get()) delegate->socketError(text);
    });
}

void OTPComponentReporter::reportUnknownError(std::string text) const {
    delegateQueue_.async([delegates = delegates_, text = std::move(text)] {
        if (auto delegate = delegates->protocolError.get()) delegate->unknownError(text);
    });
}

void OTPComponentReporter::debugLog(std::string text) const {
    // Without a debug delegate a line would cost a hop to the delegate queue for nothing.
    if (!wantsDebugLog()) return;
    delegateQueue_.async([delegates = delegates_, text = std::move(text)] {
        if (auto delegate = delegates->debug.get()) delegate->debugLog(text);
    });
}

void OTPComponentReporter::debugSocketLog(const std::string& text) const {
    if (!wantsDebugLog()) return;
    // The text is copied into the task, since the caller's string may be gone by the time it runs.
    delegateQueue_.async([delegates = delegates_, text] {
        if (auto delegate = delegates->debug.get()) delegate->debugSocketLog(text);
    });
}

}  // namespace pelomar::otp
