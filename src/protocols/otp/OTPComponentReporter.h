#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "app/dispatch/Queue.h"
#include "protocols/otp/OTPComponentDelegates.h"

namespace pelomar::otp {

// The protocol-error and debug delegates a consumer and a producer both have, and the reports
// to them. Each report is queued on the delegate queue and reads its delegate when it runs
// there, so a component never waits for that queue.
class OTPComponentReporter {
public:
    explicit OTPComponentReporter(dispatch::Queue& delegateQueue);

    // Held weakly.
    void setProtocolErrorDelegate(const std::shared_ptr<OTPComponentProtocolErrorDelegate>& delegate);
    void setDebugDelegate(const std::shared_ptr<OTPComponentDebugDelegate>& delegate);

    void reportLayerError(std::string text) const;
    void reportSocketError(std::string text) const;
    void reportUnknownError(std::string text) const;
    void debugLog(std::string text) const;
    void debugSocketLog(const std::string& text) const;
    // Whether a debug delegate was set, so callers need not build texts nobody reads.
    bool wantsDebugLog() const { return hasDebugDelegate_.load(std::memory_order_relaxed); }

private:
    struct Delegates {
        WeakDelegate<OTPComponentProtocolErrorDelegate> protocolError;
        WeakDelegate<OTPComponentDebugDelegate> debug;
    };

    dispatch::Queue& delegateQueue_;
    // Shared with the queued reports, which may outlive the component.
    std::shared_ptr<Delegates> delegates_;
    std::atomic<bool> hasDebugDelegate_ = false;
};

}  // namespace pelomar::otp
