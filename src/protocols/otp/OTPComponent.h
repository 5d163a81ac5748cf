#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "app/dispatch/Queue.h"
#include "protocols/otp/ByteCodec.h"
#include "protocols/otp/ComponentQueue.h"
#include "protocols/otp/ComponentSocket.h"
#include "protocols/otp/DispatchTimers.h"
#include "protocols/otp/LayerErrorReporter.h"
#include "protocols/otp/OTPComponentDelegates.h"
#include "protocols/otp/OTPComponentReporter.h"
#include "protocols/otp/OTPComponentRuntime.h"
#include "protocols/otp/OTPComponentSockets.h"
#include "protocols/otp/OTPIPMode.h"

namespace pelomar::otp {

// What a consumer and a producer share: the serial queue their state lives on and the timers
// on it, their identity and sockets, their own delegate and the protocol-error and debug
// reports, and the way in for received datagrams. `Component` is the consumer or the
// producer, `Delegate` the delegate of its own kind.
template <typename Component, typename Delegate>
class OTPComponent : public ComponentSocketDelegate, public std::enable_shared_from_this<Component> {
public:
    OTPComponent(const OTPComponent&) = delete;
    OTPComponent& operator=(const OTPComponent&) = delete;

    // The sockets this component made, for status views.
    bool hasMulticast4Socket() const { return sockets_.multicast4 != nullptr; }
    bool hasMulticast6Socket() const { return sockets_.multicast6 != nullptr; }

    // ComponentSocketDelegate. A datagram is handled on the component's queue (at once when
    // it arrives there), and nothing it raises leaves the component.
    void receivedMessage(ByteView data, const std::string& sourceHost, std::uint16_t sourcePort,
                         bool isIPv6) final {
        if (queue_.isCurrent()) {
            receiveGuarded(data, sourceHost, sourcePort, isIPv6);
            return;
        }
        queue_.async([weak = this->weak_from_this(), bytes = Bytes(data.begin(), data.end()), sourceHost, sourcePort,
                      isIPv6] {
            if (auto self = weak.lock()) static_cast<OTPComponent&>(*self).receiveGuarded(bytes, sourceHost, sourcePort, isIPv6);
        });
    }
    void socketDebugLog(const std::string& text) final { reporter_.debugSocketLog(text); }
    bool wantsSocketDebugLog() const final { return reporter_.wantsDebugLog(); }
    // Every report of a datagram is queued, never waited for.
    bool handlesDatagramsWithoutWaiting() const final { return true; }

protected:
    // Creates the sockets; binds nothing and sends nothing.
    OTPComponent(const OTPComponentRuntime& runtime, dispatch::Queue& delegateQueue, Uuid cid, std::string name,
                 OTPIPMode ipMode, std::string interface)
        : clock_(runtime.clock),
          queue_(runtime.queue),
          cid_(cid),
          name_(std::move(name)),
          ipMode_(ipMode),
          nameData_(fixedWidthData(name_, kNameFieldWidth)),
          interface_(std::move(interface)),
          sockets_(OTPComponentSockets::make(runtime, cid_, interface_, ipMode_)),
          delegateQueue_(delegateQueue),
          reporter_(delegateQueue) {}
    ~OTPComponent() override = default;

    // Each held weakly and set without waiting for the delegate queue.
    void setDelegate(const std::shared_ptr<Delegate>& delegate) { delegate_->set(delegate); }
    void setProtocolErrorDelegate(const std::shared_ptr<OTPComponentProtocolErrorDelegate>& delegate) {
        reporter_.setProtocolErrorDelegate(delegate);
    }
    void setDebugDelegate(const std::shared_ptr<OTPComponentDebugDelegate>& delegate) {
        reporter_.setDebugDelegate(delegate);
    }

    // Queues `call(delegate)` on the delegate queue; the delegate is read when it runs there.
    template <typename Call>
    void notifyDelegate(Call call) const {
        delegateQueue_.async([slot = delegate_, call = std::move(call)] {
            if (auto delegate = slot->get()) call(*delegate);
        });
    }
    void reportLayerError(std::string text) const { reporter_.reportLayerError(std::move(text)); }
    void reportSocketError(std::string text) const { reporter_.reportSocketError(std::move(text)); }
    void reportUnknownError(std::string text) const { reporter_.reportUnknownError(std::move(text)); }
    void debugLog(std::string text) const { reporter_.debugLog(std::move(text)); }
    LayerErrorReporter layerErrorReporter() const {
        return [this](const std::string& text) { reportLayerError(text); };
    }

    // On the component's queue: the name, and its field when it changed.
    void storeName(std::string name) {
        if (name != name_) nameData_ = fixedWidthData(name, kNameFieldWidth);
        name_ = std::move(name);
    }

    // Runs `work` on the component's queue and gives its result.
    template <typename F>
    auto onQueue(F&& work) const {
        return runOnComponentQueue(queue_, std::forward<F>(work));
    }
    // A timer that acts only while the component lives and `field` holds it.
    template <typename F>
    TimerSource makeTimer(bool repeating, std::chrono::milliseconds interval, TimerSource Component::*field,
                          F action) {
        return makeComponentTimer(this->weak_from_this(), queue_, repeating, interval, field, std::move(action));
    }

    // One datagram, on the component's queue.
    virtual void receive(ByteView data, const std::string& sourceHost, std::uint16_t sourcePort, bool isIPv6) = 0;

    dispatch::Clock& clock_;
    dispatch::Queue& queue_;
    const Uuid cid_;
    std::string name_;
    const OTPIPMode ipMode_;
    Bytes nameData_;
    const std::string interface_;
    OTPComponentSockets sockets_;

private:
    void receiveGuarded(ByteView data, const std::string& sourceHost, std::uint16_t sourcePort, bool isIPv6) {
        try {
            receive(data, sourceHost, sourcePort, isIPv6);
        } catch (const std::exception& error) {
            reportUnknownError(error.what());
        }
    }

    dispatch::Queue& delegateQueue_;
    // Shared with the queued calls, which may outlive the component.
    std::shared_ptr<WeakDelegate<Delegate>> delegate_ = std::make_shared<WeakDelegate<Delegate>>();
    OTPComponentReporter reporter_;
};

}  // namespace pelomar::otp
