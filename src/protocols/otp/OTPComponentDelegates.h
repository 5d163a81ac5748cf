#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace pelomar::otp {

// Both components report what was wrong with a received datagram here.
class OTPComponentProtocolErrorDelegate {
public:
    virtual ~OTPComponentProtocolErrorDelegate() = default;
    // The fixed text of a layer validation error.
    virtual void layerError(const std::string& errorDescription) = 0;
    // A socket operation after start that failed: a multicast join or leave, with the text
    // of its ComponentSocketError ("Could not join multicast group 239.159.1.21").
    virtual void socketError(const std::string& /*errorDescription*/) {}
    virtual void unknownError(const std::string& errorDescription) = 0;
};

class OTPComponentDebugDelegate {
public:
    virtual ~OTPComponentDebugDelegate() = default;
    virtual void debugLog(const std::string& text) = 0;
    // The socket's own texts, passed through unchanged.
    virtual void debugSocketLog(const std::string& text) = 0;
};

// A delegate held weakly. Setting it never waits for the delegate queue: the application
// sets delegates while callbacks of other components wait on its own locks.
template <typename T>
class WeakDelegate {
public:
    void set(const std::shared_ptr<T>& delegate) {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
    }
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<T> delegate_;
};

}  // namespace pelomar::otp
