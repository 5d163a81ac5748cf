#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/otp/AddressPointDescription.h"
#include "protocols/otp/AdvertisementMessages.h"
#include "protocols/otp/OTPAddress.h"
#include "protocols/otp/OTPComponent.h"
#include "protocols/otp/OTPComponentDelegates.h"
#include "protocols/otp/OTPComponentRuntime.h"
#include "protocols/otp/OTPComponentStatus.h"
#include "protocols/otp/OTPIPMode.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/OTPModule.h"
#include "protocols/otp/OTPPoint.h"
#include "protocols/otp/OTPPointValidationError.h"
#include "protocols/otp/ProducerConsumer.h"

namespace pelomar::otp {

// One point's new module value, for a batch of updates.
struct OTPModuleUpdate {
    OTPModule module;
    OTPAddress address;
    std::optional<std::uint8_t> priority;
};

// Called on the producer's delegate queue.
class OTPProducerDelegate {
public:
    virtual ~OTPProducerDelegate() = default;
    virtual void consumerStatusChanged(const OTPConsumerStatus& status) = 0;
};

// Transmits points: answers the requests of consumers after a random delay, collects the
// modules they want and sends, every transform interval, one folio of transform messages per
// system in which some point carries a requested module.
//
// All state lives on the runtime's serial queue, as for the consumer, but for the points: a
// mutex guards them, so that module updates, which change values only, are made on the
// caller's thread without waiting for the queue. The operations may be called from any
// thread and never wait for the delegate queue.
class OTPProducer final : public OTPComponent<OTPProducer, OTPProducerDelegate> {
    struct Private {};

public:
    static constexpr std::chrono::milliseconds kInitialWait{12000};
    static constexpr std::chrono::milliseconds kStaleModuleInterval{10000};
    static constexpr std::chrono::seconds kModuleLifetime{30};
    static constexpr std::chrono::milliseconds kDataLossInterval{1000};
    static constexpr std::chrono::milliseconds kConsumerTimeout{20000};
    static constexpr std::chrono::milliseconds kMaxReplyDelay{5000};
    static constexpr std::chrono::milliseconds kRefreshDelay{10};
    static constexpr std::int64_t kFullPointSetAfter = 2800;  // ms of change-only ticks
    static constexpr std::int64_t kMinTransformInterval = 1;
    static constexpr std::int64_t kMaxTransformInterval = 50;
    // Records made by datagrams from the network; the longest-offline one makes room.
    static constexpr std::size_t kMaxConsumers = 512;

    // Creates the sockets, binds nothing and sends nothing. `transformInterval` (ms) is clamped
    // into 1...50, `priority` to at most 200.
    static std::shared_ptr<OTPProducer> producerInit(OTPComponentRuntime runtime, std::string name, Uuid cid,
                                                     OTPIPMode ipMode, std::string interface, std::uint8_t priority,
                                                     std::int64_t transformInterval, dispatch::Queue& delegateQueue);

    OTPProducer(Private, OTPComponentRuntime runtime, std::string name, Uuid cid, OTPIPMode ipMode,
                std::string interface, std::uint8_t priority, std::int64_t transformInterval,
                dispatch::Queue& delegateQueue);
    ~OTPProducer() override;
    OTPProducer(const OTPProducer&) = delete;
    OTPProducer& operator=(const OTPProducer&) = delete;

    // Held weakly; never wait for the delegate queue.
    void producerSetDelegate(const std::shared_ptr<OTPProducerDelegate>& delegate) { setDelegate(delegate); }
    void producerSetProtocolErrorDelegate(const std::shared_ptr<OTPComponentProtocolErrorDelegate>& delegate) {
        setProtocolErrorDelegate(delegate);
    }
    void producerSetDebugDelegate(const std::shared_ptr<OTPComponentDebugDelegate>& delegate) {
        setDebugDelegate(delegate);
    }

    // Binds and joins the advertisement group; transform messages start after a wait of
    // 12000 ms, so that the consumers' module advertisements arrive first.
    Status<ComponentSocketError> producerStart();
    void producerStop();
    void producerUpdateName(std::string name);

    // An absent priority means the producer's own (add) or every point of the address (others).
    Status<OTPPointValidationError> producerAddPoint(OTPAddress address, std::optional<std::uint8_t> priority,
                                                     std::string name);
    Status<OTPPointValidationError> producerRemovePoint(OTPAddress address, std::optional<std::uint8_t> priority);
    Status<OTPPointValidationError> producerRenamePoint(OTPAddress address, std::string name);
    Status<OTPPointValidationError> producerAddModule(const OTPModule& module, OTPAddress address,
                                                      std::optional<std::uint8_t> priority);
    Status<OTPPointValidationError> producerRemoveModule(OTPModuleIdentifier identifier, OTPAddress address,
                                                         std::optional<std::uint8_t> priority);
    Status<OTPPointValidationError> producerUpdateModule(const OTPModule& module, OTPAddress address,
                                                         std::optional<std::uint8_t> priority);
    // Many updates under one hold of the points, all sampled at one time; one result per
    // update, in order, each as producerUpdateModule gives it.
    std::vector<Status<OTPPointValidationError>> producerUpdateModules(std::span<const OTPModuleUpdate> updates);
    // Absent: every system's folio.
    void producerResetTransformFolios(const std::optional<std::vector<std::uint8_t>>& systemNumbers);

    // The timer steps, public so a test can run exactly one at a chosen time.
    void producerTransformTick();
    void producerStaleModuleCheck();
    void producerDataLossCheck();

    // Copies, read on the producer's queue.
    std::vector<std::uint8_t> systemNumbers() const;
    std::vector<AddressPointDescription> nameAddressPointDescriptions() const;
    std::vector<OTPModuleIdentifier> moduleIdentifiers() const;
    std::vector<ProducerPoint> points() const;
    std::vector<OTPConsumerStatus> consumerStatuses() const;
    std::int64_t transformInterval() const { return transformInterval_; }
    std::uint8_t priority() const { return priority_; }

private:
    struct RequestedModule {
        OTPModuleIdentifier identifier;
        dispatch::TimePoint notified;  // monotonic, so a clock change ages nothing
    };
    // What a pending delayed refresh brings up to date; refreshes asked within its delay add up.
    enum RefreshLists : unsigned { refreshNames = 1, refreshSystems = 2 };

    void reportStatus(OTPConsumerStatus status);

    // From any thread.
    std::uint64_t microsecondsSinceOrigin() const;
    // With `pointsMutex_` held, from any thread.
    std::vector<ProducerPoint*> pointsAt(const OTPAddress& address);
    ProducerPoint* pointAt(const OTPAddress& address, std::uint8_t priority);
    // `found`: the points at the update's address, in the points' order.
    Status<OTPPointValidationError> updateModule(const OTPModule& module, std::span<ProducerPoint* const> found,
                                                 std::optional<std::uint8_t> priority, std::uint64_t sampled);

    // Everything below runs on the producer's queue.
    std::vector<OTPModuleIdentifier> requestedIdentifiers() const;
    bool isRequested(OTPModuleIdentifier identifier) const;

    void endInitialWait();
    void delayRefresh(unsigned lists);
    void updateSystemNumbers();
    void updateNameDescriptions();
    void rebuildReplies();
    void scheduleReply(bool system, AdvertisementTarget target);
    void sendSystemAdvertisementMessage(const AdvertisementTarget& target);
    void sendNameAdvertisementMessages(const AdvertisementTarget& target);
    void sendTransformMessages(bool fullPointSet);
    // With `pointsMutex_` held.
    // Into `selected_`; how many.
    std::size_t selectPoints(std::uint8_t systemNumber, bool fullPointSet);

    void receive(ByteView data, const std::string& host, std::uint16_t port, bool isIPv6) override;
    void handleModuleAdvertisement(const OTPLayer& layer, ByteView payload, bool isIPv6, const std::string& host,
                                   ProducerConsumer* consumer);
    void handleRequest(bool system, const OTPLayer& layer, ByteView payload, bool isIPv6, const std::string& host,
                       std::uint16_t port, ProducerConsumer* consumer);
    void updateConsumerAddresses(const std::string& host, bool isIPv6, ProducerConsumer& consumer);
    // The change rule for a known record; `identifiers` only for module advertisements.
    void updateConsumer(ProducerConsumer& consumer, const OTPLayer& layer, const std::string& host, bool isIPv6,
                        const std::vector<OTPModuleIdentifier>* identifiers);
    ProducerConsumer* findConsumer(const Uuid& cid);
    ProducerConsumer* addConsumer(const OTPLayer& layer, const std::string& host, bool isIPv6);

    std::vector<std::uint8_t> systemNumbers_;
    std::optional<Bytes> systemAdvertisementMessage_;
    std::uint32_t systemAdvertisementFolio_ = 0;
    std::vector<AddressPointDescription> nameAddressPointDescriptions_;
    std::vector<Bytes> nameAdvertisementMessages_;
    std::uint32_t nameAdvertisementFolio_ = 0;
    std::vector<RequestedModule> moduleIdentifiers_;  // ascending by identifier

    const std::int64_t transformInterval_;
    std::int64_t transformCounter_ = 3000;  // above the full-set mark: the first tick sends all
    std::array<std::uint32_t, 201> transformFolios_{};  // index = system number
    std::vector<std::unique_ptr<ProducerConsumer>> consumers_;
    const std::uint8_t priority_;
    const dispatch::TimePoint timeOrigin_;
    // The queue and the callers of the module updates both take it for the points.
    mutable std::mutex pointsMutex_;
    std::vector<ProducerPoint> points_;
    // The points' indices sorted by address, equal addresses in the points' order; empty
    // after a point was added or removed, until the next module update sorts it again.
    std::vector<std::pair<OTPAddress, std::size_t>> pointsByAddress_;
    // One system's selection per tick, kept so its copies reuse their storage; it holds what
    // the transform messages carry, not the names.
    std::vector<ProducerPoint> selected_;
    unsigned pendingRefresh_ = 0;
    std::mt19937 random_;

    TimerSource delayExecutionTimer_;
    TimerSource systemAdvertisementTimer_;
    TimerSource nameAdvertisementTimer_;
    // Whom the pending reply of each kind goes to.
    AdvertisementTarget systemReplyTarget_;
    AdvertisementTarget nameReplyTarget_;
    TimerSource moduleAdvertisementTimer_;
    TimerSource transformTimer_;
    TimerSource dataLossTimer_;
};

}  // namespace pelomar::otp
