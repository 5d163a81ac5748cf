#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base/Uuid.h"
#include "app/dispatch/Queue.h"
#include "model/InputRecords.h"
#include "protocols/otp/OTPConsumer.h"

namespace pelomar {

using OTPPointPair = std::pair<otp::OTPPoint, std::string>;  // a point and its producer's name

class OTPConsumerModelDelegate {
public:
    virtual ~OTPConsumerModelDelegate() = default;
    // New or changed points, on the model delegate queue.
    virtual void otpPointsReceived(const std::vector<OTPPointPair>& points) = 0;
    // Whether any producer of the model's consumer is online.
    virtual void otpReceivingChanged(bool receiving) = 0;
};

// What the models run on. The two queues are shared by every model; each consumer gets a
// serial queue of its own from `makeQueue`.
struct OTPModelEnvironment {
    dispatch::Queue& modelQueue;     // concurrent: every change is a barrier
    dispatch::Queue& delegateQueue;  // serial: consumer callbacks and hand-overs
    dispatch::Clock& clock;
    std::function<std::unique_ptr<dispatch::Queue>(std::string label)> makeQueue;
    otp::ComponentSocketFactory makeSocket = otp::makeComponentSocket;
    // The console lines of a start.
    std::function<void(std::string)> report;
};

// One OTP consumer on one interface and what it last reported: the points, the producers and
// the discovered systems, handed on to the model delegate as (point, producer name) pairs.
//
// Consumers are created, started, stopped and renamed outside the model queue's barriers:
// their callbacks wait for a barrier on the delegate queue, so a barrier that waited on a
// consumer's work could wait for itself. Callbacks of a consumer that was since reset, or
// that arrive after stop(), change nothing and hand nothing on.
class OTPModel : public std::enable_shared_from_this<OTPModel> {
    struct Private {};

public:
    static constexpr std::string_view kModelQueueLabel = "com.brenholt.Pelomar.otpModelQueue";
    static constexpr std::string_view kModelDelegateQueueLabel = "com.brenholt.Pelomar.otpModelDelegateQueue";
    static constexpr std::string_view kConsumerQueueLabel = "com.brenholt.Pelomar.otpConsumerQueue";
    static constexpr std::string_view kMergedProducerName = "Merge";

    static std::shared_ptr<OTPModel> make(OTPModelEnvironment environment);
    OTPModel(Private, OTPModelEnvironment environment);
    ~OTPModel();
    OTPModel(const OTPModel&) = delete;
    OTPModel& operator=(const OTPModel&) = delete;

    // True when the consumer runs. Makes the consumer when there is none, else starts the
    // one there is again, unchanged.
    bool start(std::string name, Uuid cid, otp::OTPIPMode ipMode, std::vector<otp::OTPModuleType> moduleTypes,
               std::int64_t delegateInterval);
    void stop();
    // Drops the consumer and empties points, producers and systems; the started flag, the
    // interface and the identifier stay.
    void reset();
    // Used by the next consumer made.
    void setInterfaceName(std::optional<std::string> name);
    // Numbers outside 0...255 cannot be observed and are left out.
    void setObservedSystemNumbers(const std::vector<std::int64_t>& numbers);
    void updateName(std::string name);
    // Shared: it stays usable while held even if reset() drops it from the model.
    std::shared_ptr<otp::OTPConsumer> consumer() const;
    void setModelDelegate(std::weak_ptr<OTPConsumerModelDelegate> delegate);
    // The delegate the current consumer reports to, none without a consumer.
    std::shared_ptr<otp::OTPConsumerDelegate> consumerDelegate() const;

    Uuid identifierCid() const;
    bool started() const;
    std::optional<std::string> interfaceName() const;
    std::vector<std::uint8_t> observedSystemNumbers() const;
    std::vector<std::uint8_t> discoveredSystemNumbers() const;
    std::vector<otp::OTPPoint> points() const;
    std::vector<otp::OTPProducerStatus> producers() const;

private:
    class ConsumerLink;
    struct Slot;

    std::shared_ptr<Slot> makeSlot(const std::string& name, const Uuid& cid, otp::OTPIPMode ipMode,
                                   const std::string& interface, std::vector<otp::OTPModuleType> moduleTypes,
                                   std::vector<std::uint8_t> observed, std::int64_t delegateInterval);
    // On the model queue: whether callbacks through `link` still count.
    bool accepts(const ConsumerLink* link) const;
    std::string producerName(const otp::OTPPoint& point) const;
    std::vector<OTPPointPair> pairsOf(const std::vector<otp::OTPPoint>& points) const;
    void handOver(std::vector<OTPPointPair> pairs);
    void handOverReceiving(bool receiving);
    std::shared_ptr<OTPConsumerModelDelegate> modelDelegate() const;

    // The consumer's callbacks, on the delegate queue.
    void replaceAllPoints(const ConsumerLink* link, const std::vector<otp::OTPPoint>& points);
    void changedPoints(const ConsumerLink* link, const std::vector<otp::OTPPoint>& points);
    void producerStatusChanged(const ConsumerLink* link, const otp::OTPProducerStatus& status);
    void discoveredSystemNumbers(const ConsumerLink* link, const std::vector<std::uint8_t>& numbers);

    OTPModelEnvironment environment_;

    // On the model queue.
    Uuid identifierCid_;
    std::vector<std::uint8_t> _observedSystemNumbers;
    std::vector<std::uint8_t> _discoveredSystemNumbers;
    std::shared_ptr<Slot> slot_;
    std::vector<otp::OTPPoint> _points;
    std::vector<otp::OTPProducerStatus> _producers;
    bool _started = false;
    bool stopped_ = false;
    std::optional<std::string> _interfaceName;

    mutable std::mutex delegateMutex_;
    std::weak_ptr<OTPConsumerModelDelegate> modelDelegate_;
};

// The pairs as input descriptions of the OTP input type: the address as identifier, the
// producer's name as system, millimetres from the first position module and degrees from
// the first rotation module (zeros for a missing one).
std::vector<InputSystemInputDescription> otpInputDescriptions(const std::vector<OTPPointPair>& points);

}  // namespace pelomar
