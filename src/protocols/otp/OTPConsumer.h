#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/base/Result.h"
#include "app/base/Uuid.h"
#include "protocols/otp/AdvertisementMessages.h"
#include "protocols/otp/ConsumerProducer.h"
#include "protocols/otp/FolioAssembly.h"
#include "protocols/otp/OTPComponent.h"
#include "protocols/otp/OTPComponentDelegates.h"
#include "protocols/otp/OTPComponentRuntime.h"
#include "protocols/otp/OTPComponentStatus.h"
#include "protocols/otp/OTPIPMode.h"
#include "protocols/otp/OTPLayer.h"
#include "protocols/otp/OTPModule.h"
#include "protocols/otp/OTPPoint.h"
#include "protocols/otp/PointLayer.h"

namespace pelomar::otp {

// Every call arrives on the consumer's delegate queue.
class OTPConsumerDelegate {
public:
    virtual ~OTPConsumerDelegate() = default;
    // All points, when the set of addresses changed since the last tick.
    virtual void replaceAllPoints(const std::vector<OTPPoint>& points) = 0;
    // The points that changed, when the addresses stayed the same.
    virtual void changedPoints(const std::vector<OTPPoint>& points) = 0;
    virtual void producerStatusChanged(const OTPProducerStatus& status) = 0;
    // Sorted, without duplicates.
    virtual void discoveredSystemNumbers(const std::vector<std::uint8_t>& systemNumbers) = 0;
};

// Receives OTP transform data: advertises the module types it wants, asks producers for their
// systems, joins the transform groups of the observed systems they send, and hands its
// delegate one point per address at each tick.
//
// All state lives on the runtime's serial queue: datagrams, timers and the public operations
// (which run there synchronously) never overlap. The operations may be called from any thread,
// that queue and the delegate queue included: the consumer never waits for the delegate queue.
class OTPConsumer final : public OTPComponent<OTPConsumer, OTPConsumerDelegate> {
    struct Private {};

public:
    static constexpr std::chrono::milliseconds kModuleAdvertisementInterval{10000};
    static constexpr std::chrono::milliseconds kSystemAdvertisementInterval{10000};
    static constexpr std::chrono::milliseconds kInitialWait{12000};
    static constexpr std::chrono::milliseconds kSystemNumbersReportDelay{7000};
    static constexpr std::chrono::milliseconds kDataLossInterval{1000};
    static constexpr std::chrono::milliseconds kTransformTimeout{7500};
    static constexpr std::chrono::milliseconds kAdvertisementTimeout{60000};
    static constexpr std::int64_t kMinDelegateInterval = 1;
    static constexpr std::int64_t kMaxDelegateInterval = 10000;
    // Records made by datagrams from the network; the longest-offline one makes room.
    static constexpr std::size_t kMaxProducers = 512;
    // Far above real shows; a flood of new point numbers stops here.
    static constexpr std::size_t kMaxPointsPerProducer = 10'000;
    static constexpr std::size_t kMaxPoints = 50'000;
    // A new producer is asked for its point names at once. While its names are unknown the
    // request may have been lost: it is asked again at the next check, every this often,
    // once a reply is overdue (a producer answers within 5 s), up to three requests in all.
    // Every named producer answers each request with its whole list, so a producer that has
    // no names is not asked for ever.
    static constexpr std::chrono::milliseconds kNameRequestInterval{10000};
    static constexpr std::chrono::milliseconds kNameReplyWait{5000};
    static constexpr int kNameRequestTries = 3;
    // Until a producer answers the first system request, it is asked again this long after
    // it, before the cycle's next: a producer may refuse or lose the first one.
    static constexpr std::array<std::chrono::milliseconds, 4> kSystemRequestRetries{
        std::chrono::milliseconds(1000), std::chrono::milliseconds(2000), std::chrono::milliseconds(4000),
        std::chrono::milliseconds(8000)};

    // Creates the sockets, binds nothing and sends nothing. `delegateInterval` (ms) is clamped
    // into 1...10000; repeated module types are dropped.
    static std::shared_ptr<OTPConsumer> consumerInit(OTPComponentRuntime runtime, std::string name, Uuid cid,
                                                     OTPIPMode ipMode, std::string interface,
                                                     std::vector<OTPModuleType> moduleTypes,
                                                     std::vector<std::uint8_t> observedSystemNumbers,
                                                     dispatch::Queue& delegateQueue, std::int64_t delegateInterval);

    OTPConsumer(Private, OTPComponentRuntime runtime, std::string name, Uuid cid, OTPIPMode ipMode,
                std::string interface, std::vector<OTPModuleType> moduleTypes,
                std::vector<std::uint8_t> observedSystemNumbers, dispatch::Queue& delegateQueue,
                std::int64_t delegateInterval);
    ~OTPConsumer() override;
    OTPConsumer(const OTPConsumer&) = delete;
    OTPConsumer& operator=(const OTPConsumer&) = delete;

    // Held weakly; never wait for the delegate queue.
    void consumerSetDelegate(const std::shared_ptr<OTPConsumerDelegate>& delegate) { setDelegate(delegate); }
    void consumerSetProtocolErrorDelegate(const std::shared_ptr<OTPComponentProtocolErrorDelegate>& delegate) {
        setProtocolErrorDelegate(delegate);
    }
    void consumerSetDebugDelegate(const std::shared_ptr<OTPComponentDebugDelegate>& delegate) {
        setDebugDelegate(delegate);
    }

    // Binds and joins the advertisement group, sends the first module advertisement before
    // returning and arms the timers. The first socket error ends it; nothing is undone.
    Status<ComponentSocketError> consumerStart();
    // Drops the timers, closes the sockets and forgets the joined transform groups.
    void consumerStop();
    void consumerUpdateName(std::string name);
    void consumerObserveSystems(std::vector<std::uint8_t> systemNumbers);
    void consumerAddModuleTypes(const std::vector<OTPModuleType>& types);
    void consumerRemoveModuleTypes(const std::vector<OTPModuleType>& types);
    void consumerRefreshSystemMemberships();
    // Sends the name advertisement request to the advertisement groups at once.
    void consumerRequestNames();

    // The timer steps, public so a test can run exactly one at a chosen time.
    void consumerNotifyPoints();
    void consumerDataLossCheck();

    // Copies, read on the consumer's queue.
    std::string name() const;
    std::int64_t delegateInterval() const;
    std::vector<OTPModuleIdentifier> moduleIdentifiers() const;
    // The systems whose transform groups are joined.
    std::vector<std::uint8_t> systemNumbers() const;
    std::vector<OTPProducerStatus> producerStatuses() const;

private:
    void reportStatus(OTPProducerStatus status);

    // Everything below runs on the consumer's queue.
    void buildMessages();
    void sendModuleAdvertisements();
    void sendSystemAdvertisementMessage();
    void sendNameAdvertisementMessages();
    void startSystemAdvertisements();
    void armSystemRequestRetry();
    void armSystemNumbersReport();
    void reportSystemNumbers();
    void refreshSystemMemberships();
    void scheduleMembershipRefresh();
    std::vector<std::uint8_t> wantedSystemNumbers() const;
    // The group that failed, if any.
    std::optional<std::string> changeMembership(std::uint8_t systemNumber, bool join);
    void requestMissingNames();
    void requestNamesOfNewProducer(ConsumerProducer& producer);

    void receive(ByteView data, const std::string& sourceHost, std::uint16_t sourcePort, bool isIPv6) override;
    void handleTransform(const OTPLayer& layer, const std::string& sourceHost, bool isIPv6);
    void handleSystemAdvertisement(const OTPLayer& layer, ByteView payload, const std::string& sourceHost,
                                   bool isIPv6);
    void handleNameAdvertisement(const OTPLayer& layer, ByteView payload, const std::string& sourceHost,
                                 bool isIPv6);
    void updateProducerAddress(const std::string& sourceHost, bool isIPv6, ConsumerProducer& producer);
    void reportIfChangedByAdvertisement(ConsumerProducer& producer, const OTPLayer& layer,
                                        const std::string& sourceHost, bool isIPv6);
    void countSequenceError(ConsumerProducer& producer);
    ConsumerProducer* findProducer(const Uuid& cid);
    // Null when the records are full and none is offline to make room.
    ConsumerProducer* addProducer(const OTPLayer& layer, const std::string& sourceHost, bool isIPv6,
                                  OTPComponentState state);
    void forgetProducer(std::size_t index);
    void applyTransformMessage(Folio folio, std::uint8_t systemNumber, ConsumerProducer& producer);
    void keepModuleLists(std::vector<ConsumerPoint>& points);
    // A record going online or offline changes what every address of it gathers.
    void setNotifiedState(ConsumerProducer& producer, OTPComponentState state);
    // Marks the addresses for the next tick and keeps the index of who holds them.
    void touch(ConsumerProducer& producer, std::span<const OTPAddress> addresses);
    void touchAll(ConsumerProducer& producer);
    using HoldersIterator = std::map<OTPAddress, std::vector<ConsumerProducer*>>::const_iterator;
    // The point the tick gives `address` from the online records, if any gathered: a held
    // point, or one merged from several and added to `merged`. The holders of `address` are
    // looked for at `nextHolders` first, which is left past them.
    const ConsumerPoint* selectAt(OTPAddress address, bool& gathered, std::vector<ConsumerPoint>& merged,
                                  HoldersIterator& nextHolders) const;

    const std::int64_t delegateInterval_;
    std::vector<std::uint8_t> observedSystemNumbers_;
    std::vector<std::uint8_t> systemNumbers_;
    std::vector<OTPModuleType> moduleTypes_;

    std::optional<Bytes> systemAdvertisementMessage_;
    std::uint32_t systemAdvertisementFolio_ = 0;
    // The next of kSystemRequestRetries.
    std::size_t systemRequestRetry_ = 0;
    std::vector<Bytes> nameAdvertisementMessages_;
    std::uint32_t nameAdvertisementFolio_ = 0;
    std::vector<Bytes> moduleAdvertisementMessages_;
    std::uint32_t moduleAdvertisementFolio_ = 0;

    // Declared before the records, whose pending folios are charged to it.
    FolioBudget folioBudget_;
    // The module lists of replaced points, for the next transform message's points.
    ModuleLists spareModuleLists_;
    std::vector<std::unique_ptr<ConsumerProducer>> producers_;
    std::unordered_map<Uuid, ConsumerProducer*> producersByCid_;
    std::size_t offlineProducers_ = 0;
    std::uint64_t nextProducerOrder_ = 0;
    std::size_t pointCount_ = 0;  // over every record
    // The records that hold a point at an address, in record order.
    std::map<OTPAddress, std::vector<ConsumerProducer*>> holders_;
    // Addresses whose points may have changed since the last tick.
    AddressMarks dirty_;
    // The addresses the last tick gathered from online records, a dropped tie included, and
    // how many of them differ from the delivered ones either way: the tick's cost follows
    // the dirty addresses, not all points.
    std::set<OTPAddress> gathered_;
    std::size_t addressMismatches_ = 0;
    // The points of the last tick, one per address.
    std::map<OTPAddress, ConsumerPoint> points_;
    bool membershipRefreshPending_ = false;
    // Systems whose last join failed, so a failure is reported once.
    std::bitset<256> failedJoins_;

    TimerSource consumerDelegateTimer_;
    TimerSource systemAdvertisementTimer_;
    TimerSource systemAdvertisementNotificationTimer_;
    // Dropped by the first answer, on the queue, so a retry already due never runs.
    TimerSource systemRequestRetryTimer_;
    TimerSource moduleAdvertisementTimer_;
    TimerSource initialTimer_;
    TimerSource dataLossTimer_;
    TimerSource nameAdvertisementTimer_;
};

}  // namespace pelomar::otp
