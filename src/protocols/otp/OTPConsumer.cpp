/*
 * Follows the OTP producers on the network and, at a fixed interval, hands the delegate one
 * selected point per address. A datagram enters at receive, goes to the transform, system or name
 * handler, and updates that producer's record; changed addresses are marked in dirty_, and
 * consumerNotifyPoints selects only those again. In the other direction, timers armed by
 * consumerStart send requests for system numbers and names and advertise the wanted module types.
 * The system numbers producers answer with, cut down to the observed ones, decide which multicast
 * groups are joined. Public methods that change state do so through onQueue, and deferred work
 * holds only a weak reference.
 */
#include "protocols/otp/OTPConsumer.h"

#include <algorithm>
#include <bitset>
#include <exception>
#include <utility>

#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/ComponentQueue.h"
#include "protocols/otp/NameAdvertisementLayer.h"
#include "protocols/otp/OTPMulticastGroups.h"
#include "protocols/otp/PointSelection.h"
#include "protocols/otp/SystemAdvertisementLayer.h"
#include "protocols/otp/TransformLayer.h"

namespace pelomar::otp {
namespace {

// Keeps the first occurrence of each type and the order of the rest, so A, B, A becomes A, B. The
// search is linear for each type, which suits short lists.
std::vector<OTPModuleType> withoutRepeats(std::vector<OTPModuleType> types) {
    std::vector<OTPModuleType> unique;
    for (const OTPModuleType& type : types) {
        if (std::find(unique.begin(), unique.end(), type) == unique.end()) unique.push_back(type);
    }
    return unique;
}

// The result runs parallel to the types: same order, same length.
std::vector<OTPModuleIdentifier> identifiersOf(const std::vector<OTPModuleType>& types) {
    std::vector<OTPModuleIdentifier> identifiers;
    identifiers.reserve(types.size());
    for (const OTPModuleType& type : types) identifiers.push_back(type.identifier);
    return identifiers;
}

// Whole milliseconds, truncated toward zero; negative for a time stamp in the future.
std::int64_t elapsedMilliseconds(dispatch::TimePoint since, dispatch::TimePoint now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

// Joins the system number, which the layer lacks, with its group and point numbers into the full
// address. The module list is moved out, so the layer must not be read for its modules afterwards.
ConsumerPoint makeConsumerPoint(PointLayer&& layer, std::uint8_t systemNumber, const Uuid& cid) {
    ConsumerPoint point;
    point.address = {systemNumber, layer.groupNumber, layer.pointNumber};
    point.priority = layer.priority;
    point.modules = std::move(layer.modules);
    point.sampled = layer.timestamp;
    point.cid = cid;
    return point;
}

}  // namespace

// Instances have to live in a shared_ptr, because the sockets and the queued blocks are given
// weak_from_this(). The Private tag in the constructor call goes with that: creation runs through
// here.
std::shared_ptr<OTPConsumer> OTPConsumer::consumerInit(OTPComponentRuntime runtime, std::string name, Uuid cid,
                                                       OTPIPMode ipMode, std::string interface,
                                                       std::vector<OTPModuleType> moduleTypes,
                                                       std::vector<std::uint8_t> observedSystemNumbers,
                                                       dispatch::Queue& delegateQueue, std::int64_t delegateInterval) {
    return std::make_shared<OTPConsumer>(Private{}, std::move(runtime), std::move(name), cid, ipMode,
                                         std::move(interface), std::move(moduleTypes),
                                         std::move(observedSystemNumbers), delegateQueue, delegateInterval);
}

// The delegate interval is clamped rather than refused: a value below kMinDelegateInterval becomes
// that minimum, one above kMaxDelegateInterval that maximum. Observed system numbers are stored as
// given, since they are only looked up later, while repeated module types are dropped at once
// because each one ends up in the advertisements.
OTPConsumer::OTPConsumer(Private, OTPComponentRuntime runtime, std::string name, Uuid cid, OTPIPMode ipMode,
                         std::string interface, std::vector<OTPModuleType> moduleTypes,
                         std::vector<std::uint8_t> observedSystemNumbers, dispatch::Queue& delegateQueue,
                         std::int64_t delegateInterval)
    : OTPComponent(runtime, delegateQueue, cid, std::move(name), ipMode, std::move(interface)),
      delegateInterval_(std::clamp(delegateInterval, kMinDelegateInterval, kMaxDelegateInterval)),
      observedSystemNumbers_(std::move(observedSystemNumbers)),
      moduleTypes_(withoutRepeats(std::move(moduleTypes))) {}

OTPConsumer::~OTPConsumer() = default;

// The status is taken by value and moved into the block, so the delegate is handed a snapshot that
// later changes to the producer record cannot alter.
void OTPConsumer::reportStatus(OTPProducerStatus status) {
    notifyDelegate([status = std::move(status)](OTPConsumerDelegate& delegate) { delegate.producerStatusChanged(status); });
}

// MARK: lifecycle

Status<ComponentSocketError> OTPConsumer::consumerStart() {
    return onQueue([this]() -> Status<ComponentSocketError> {
        // The messages come first because sendModuleAdvertisements below sends the prebuilt ones
        // and returns silently when there are none.
        buildMessages();
        // A failed start returns before a timer is armed, so the caller gets the error and no
        // periodic work begins.
        if (auto started = sockets_.start(weak_from_this()); !started.ok()) return started;

        moduleAdvertisementTimer_ = makeTimer(true, kModuleAdvertisementInterval, &OTPConsumer::moduleAdvertisementTimer_,
                                              [](OTPConsumer& c) { c.sendModuleAdvertisements(); });
        // One advertisement goes out right away, so producers need not wait a whole
        // kModuleAdvertisementInterval to learn which modules are wanted.
        sendModuleAdvertisements();
        dataLossTimer_ = makeTimer(true, kDataLossInterval, &OTPConsumer::dataLossTimer_,
                                   [](OTPConsumer& c) { c.consumerDataLossCheck(); });
        consumerDelegateTimer_ = makeTimer(true, std::chrono::milliseconds(delegateInterval_),
                                           &OTPConsumer::consumerDelegateTimer_,
                                           [](OTPConsumer& c) { c.consumerNotifyPoints(); });
        // A one-shot timer: system requests begin only after kInitialWait, and
        // startSystemAdvertisements then arms the repeating timer and the retries itself.
        initialTimer_ = makeTimer(false, kInitialWait, &OTPConsumer::initialTimer_,
                                  [](OTPConsumer& c) { c.startSystemAdvertisements(); });
        nameAdvertisementTimer_ = makeTimer(true, kNameRequestInterval, &OTPConsumer::nameAdvertisementTimer_,
                                            [](OTPConsumer& c) { c.requestMissingNames(); });
        // The records survive a stop: a restart joins the groups they call for at once.
        refreshSystemMemberships();
        return Ok{};
    });
}

void OTPConsumer::consumerStop() {
    onQueue([this] {
        initialTimer_.reset();
        // This timer doubles as the sign that the consumer is running. Blocks queued by
        // consumerAddModuleTypes and consumerRemoveModuleTypes test it and send nothing once it is
        // gone.
        moduleAdvertisementTimer_.reset();
        systemAdvertisementTimer_.reset();
        systemRequestRetryTimer_.reset();
        dataLossTimer_.reset();
        consumerDelegateTimer_.reset();
        nameAdvertisementTimer_.reset();
        sockets_.close();
        // Closing dropped every membership; what is joined must say so.
        systemNumbers_.clear();
    });
}

void OTPConsumer::consumerUpdateName(std::string name) {
    onQueue([this, &name] {
        // The name is stored before the messages are rebuilt, because they are built from
        // nameData_; the other way round they would go on carrying the old name.
        storeName(std::move(name));
        buildMessages();
    });
}

// Builds the requests and module advertisements once, so that sending needs no encoding of its
// own. It has to run again whenever nameData_ changes; a change of moduleTypes_ alone needs only
// the module messages rebuilt, as the add and remove methods do.
void OTPConsumer::buildMessages() {
    systemAdvertisementMessage_ = buildSystemAdvertisementRequest(cid_, nameData_);
    nameAdvertisementMessages_ = buildNameAdvertisementRequest(cid_, nameData_);
    const auto identifiers = identifiersOf(moduleTypes_);
    moduleAdvertisementMessages_ = buildModuleAdvertisements(cid_, nameData_, identifiers);
}

// MARK: advertising

void OTPConsumer::sendModuleAdvertisements() {
    // With no module types there is nothing to ask for, so nothing is sent and the folio number
    // stays where it is.
    if (moduleTypes_.empty() || moduleAdvertisementMessages_.empty()) return;
    sendAdvertisementMessages(sockets_.unicast.get(), moduleAdvertisementMessages_, moduleAdvertisementFolio_,
                              std::nullopt, ipMode_);
    debugLog("Sending module advertisement message(s) multicast");
    // The number moves on once per round, not per message: all pages of one advertisement share a
    // folio. System and name requests keep counters of their own, so the three sequences advance
    // independently.
    ++moduleAdvertisementFolio_;
}

void OTPConsumer::sendSystemAdvertisementMessage() {
    if (!systemAdvertisementMessage_) return;
    // The single optional message is wrapped as a span of length one, so it takes the same sending
    // path as the multi-page advertisements.
    sendAdvertisementMessages(sockets_.unicast.get(), std::span(&*systemAdvertisementMessage_, 1),
                              systemAdvertisementFolio_, std::nullopt, ipMode_);
    debugLog("Sending system advertisement message to multicast");
    ++systemAdvertisementFolio_;
}

void OTPConsumer::sendNameAdvertisementMessages() {
    if (nameAdvertisementMessages_.empty()) return;
    sendAdvertisementMessages(sockets_.unicast.get(), nameAdvertisementMessages_, nameAdvertisementFolio_,
                              std::nullopt, ipMode_);
    debugLog("Sending name advertisement message(s) to multicast");
    ++nameAdvertisementFolio_;
}

// Producers heard but never named: their reply, or our request, was lost.
void OTPConsumer::requestMissingNames() {
    const dispatch::TimePoint now = clock_.now();
    bool ask = false;
    for (const auto& producer : producers_) {
        // A producer is passed over when it is offline, has a name folio on record, has used up
        // its tries, or was asked less than kNameReplyWait ago. The attempt made by
        // requestNamesOfNewProducer counts as the first, so this timer adds at most
        // kNameRequestTries - 1 more until the producer goes offline and returns.
        if (producer->notifiedState == OTPComponentState::offline || producer->nameAdvertisementFolio.folio() ||
            producer->nameRequests >= kNameRequestTries ||
            (producer->nameRequested && now - *producer->nameRequested < kNameReplyWait)) {
            continue;
        }
        ++producer->nameRequests;
        producer->nameRequested = now;
        ask = true;
    }
    // The request is not addressed to one producer, so a single send serves all those counted
    // above, however many there are.
    if (ask) sendNameAdvertisementMessages();
}

// The attempt is recorded at once although the sending is queued. Otherwise requestMissingNames
// could run in between, find no attempt on record and ask a second time. Queueing also lets the
// handler of the current datagram finish first.
void OTPConsumer::requestNamesOfNewProducer(ConsumerProducer& producer) {
    producer.nameRequests = 1;
    producer.nameRequested = clock_.now();
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->sendNameAdvertisementMessages();
    });
}

// An explicit request goes out regardless of what is already known, and it leaves the per-producer
// try counters untouched.
void OTPConsumer::consumerRequestNames() {
    onQueue([this] { sendNameAdvertisementMessages(); });
}

// Sends the first request at once, then sets up two independent rhythms: the steady repeat, which
// also arms a report of the numbers found, and a short series of retries that ends when a system
// reply arrives or the list runs out. The retries do not arm a report.
void OTPConsumer::startSystemAdvertisements() {
    sendSystemAdvertisementMessage();
    armSystemNumbersReport();
    systemAdvertisementTimer_ = makeTimer(true, kSystemAdvertisementInterval, &OTPConsumer::systemAdvertisementTimer_,
                                          [](OTPConsumer& c) {
                                              c.sendSystemAdvertisementMessage();
                                              c.armSystemNumbersReport();
                                          });
    systemRequestRetry_ = 0;
    armSystemRequestRetry();
}

void OTPConsumer::armSystemRequestRetry() {
    // Past the last entry there is nothing left to arm; this check also keeps the index below
    // within the table.
    if (systemRequestRetry_ == kSystemRequestRetries.size()) {
        systemRequestRetryTimer_.reset();
        return;
    }
    // The table holds offsets from the first request, while a timer needs the wait since the
    // previous attempt, hence the difference. With offsets of 1 s and 3 s, for example, the waits
    // would be 1 s and then 2 s. Entries must therefore ascend, or a wait would come out negative.
    const auto after = kSystemRequestRetries[systemRequestRetry_] -
                       (systemRequestRetry_ == 0 ? std::chrono::milliseconds(0)
                                                 : kSystemRequestRetries[systemRequestRetry_ - 1]);
    systemRequestRetryTimer_ = makeTimer(false, after, &OTPConsumer::systemRequestRetryTimer_, [](OTPConsumer& c) {
        c.sendSystemAdvertisementMessage();
        // The index is advanced before arming again, because armSystemRequestRetry derives the
        // next wait from it.
        ++c.systemRequestRetry_;
        c.armSystemRequestRetry();
    });
}

// The report is delayed so that replies to the request just sent can come in first. Arming again
// replaces the timer held before.
void OTPConsumer::armSystemNumbersReport() {
    systemAdvertisementNotificationTimer_ =
        makeTimer(false, kSystemNumbersReportDelay, &OTPConsumer::systemAdvertisementNotificationTimer_,
                  [](OTPConsumer& c) { c.reportSystemNumbers(); });
}

// Merges the numbers of all producer records, whatever their state and whether or not they are
// observed. Two producers advertising 3, 1 and 1, 7 give 1, 3, 7. An empty list is reported too,
// which tells the delegate that nothing was found.
void OTPConsumer::reportSystemNumbers() {
    std::vector<std::uint8_t> numbers;
    for (const auto& producer : producers_) {
        numbers.insert(numbers.end(), producer->systemNumbers.begin(), producer->systemNumbers.end());
    }
    // std::unique removes only neighbouring repeats, so the sort has to come first.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    notifyDelegate([numbers = std::move(numbers)](OTPConsumerDelegate& delegate) {
        delegate.discoveredSystemNumbers(numbers);
    });
}

void OTPConsumer::consumerAddModuleTypes(const std::vector<OTPModuleType>& types) {
    onQueue([this, &types] {
        std::vector<OTPModuleType> all = moduleTypes_;
        all.insert(all.end(), types.begin(), types.end());
        // Existing types stand in front of the new ones, so adding a type again neither moves nor
        // repeats it.
        moduleTypes_ = withoutRepeats(std::move(all));
        moduleAdvertisementMessages_ = buildModuleAdvertisements(cid_, nameData_, identifiersOf(moduleTypes_));
    });
    // Queued after the update above, the block sends the rebuilt messages. On a stopped consumer
    // there is no timer, so nothing is sent; consumerStart advertises the new list later.
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->moduleAdvertisementTimer_) self->sendModuleAdvertisements();
    });
}

void OTPConsumer::consumerRemoveModuleTypes(const std::vector<OTPModuleType>& types) {
    onQueue([this, &types] {
        // Types that are not in the list are ignored. Only the interest changes here: points
        // already received stay in the producer records. If the last type goes,
        // sendModuleAdvertisements returns without sending.
        std::erase_if(moduleTypes_, [&](const OTPModuleType& type) {
            return std::find(types.begin(), types.end(), type) != types.end();
        });
        moduleAdvertisementMessages_ = buildModuleAdvertisements(cid_, nameData_, identifiersOf(moduleTypes_));
    });
    queue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->moduleAdvertisementTimer_) self->sendModuleAdvertisements();
    });
}

// MARK: memberships

void OTPConsumer::consumerObserveSystems(std::vector<std::uint8_t> systemNumbers) {
    onQueue([this, &systemNumbers] {
        // The new list replaces the old one entirely, and the refresh then leaves the groups that
        // are no longer observed as well as joining new ones.
        observedSystemNumbers_ = std::move(systemNumbers);
        refreshSystemMemberships();
    });
}

void OTPConsumer::consumerRefreshSystemMemberships() {
    onQueue([this] { refreshSystemMemberships(); });
}

// A system is wanted when it is both observed and advertised by some known producer. Observing 1,
// 2, 5 while producers advertise 2, 9 and 2, 5 gives 2, 5. An offline producer's numbers still
// count, so its groups are kept for its return. The bitset has room for each value of a byte, so
// set and test cannot go out of range.
std::vector<std::uint8_t> OTPConsumer::wantedSystemNumbers() const {
    std::bitset<256> observed;
    for (std::uint8_t number : observedSystemNumbers_) observed.set(number);
    std::vector<std::uint8_t> wanted;
    for (const auto& producer : producers_) {
        for (std::uint8_t number : producer->systemNumbers) {
            if (observed.test(number)) wanted.push_back(number);
        }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    return wanted;
}

void OTPConsumer::scheduleMembershipRefresh() {
    // A burst of system replies asks for one refresh, not one each.
    if (membershipRefreshPending_) return;
    membershipRefreshPending_ = true;
    queue_.async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // The flag is lowered before the refresh, so that a request made from here on queues a new
        // block instead of being lost.
        self->membershipRefreshPending_ = false;
        self->refreshSystemMemberships();
    });
}

// Computed and stored in one step on the consumer's queue, so two refreshes never interleave.
void OTPConsumer::refreshSystemMemberships() {
    std::bitset<256> wanted;
    for (std::uint8_t number : wantedSystemNumbers()) wanted.set(number);
    std::bitset<256> current;
    for (std::uint8_t number : systemNumbers_) current.set(number);

    // Starts from the result hoped for and is corrected by each failure: a failed leave puts its
    // number back, a failed join takes its number out. With 1, 2 joined and 2, 3 wanted, a failed
    // leave of 1 and a good join of 3 end as 1, 2, 3. Since the stored list then still differs
    // from the wanted one, the next refresh tries again.
    std::bitset<256> joined = wanted;
    for (unsigned s = kMinSystemNumber; s <= kMaxSystemNumber; ++s) {
        const auto number = static_cast<std::uint8_t>(s);
        if (current.test(s) && !wanted.test(s)) {
            debugLog("Attempting multicast leave for " + std::to_string(s));
            if (auto group = changeMembership(number, false)) {
                joined.set(s);
                reportSocketError(
                    ComponentSocketError{ComponentSocketError::Kind::couldNotLeave, *group}.logDescription());
            }
        } else if (wanted.test(s) && !current.test(s)) {
            debugLog("Attempting multicast join for System " + std::to_string(s));
            if (auto group = changeMembership(number, true)) {
                joined.reset(s);
                // Tried again at every refresh; told once until it works.
                if (!failedJoins_.test(s)) {
                    reportSocketError(
                        ComponentSocketError{ComponentSocketError::Kind::couldNotJoin, *group}.logDescription());
                }
                failedJoins_.set(s);
            } else {
                // A success clears the mark, so that a later failure for this system is reported
                // again.
                failedJoins_.reset(s);
            }
        }
    }
    // Rebuilt from the bitset, the list comes out ascending, free of repeats and limited to the
    // valid system numbers, whatever was observed or advertised.
    systemNumbers_.clear();
    for (unsigned s = kMinSystemNumber; s <= kMaxSystemNumber; ++s) {
        if (joined.test(s)) systemNumbers_.push_back(static_cast<std::uint8_t>(s));
    }
}

// Returns nothing on success, or the group address that failed, which the caller puts in its
// error. A family without a multicast socket is passed over.
std::optional<std::string> OTPConsumer::changeMembership(std::uint8_t systemNumber, bool join) {
    const std::string groupV4 = transformGroupIPv4(systemNumber);
    const std::string groupV6 = transformGroupIPv6(systemNumber);
    if (join) {
        if (sockets_.multicast4 && !sockets_.multicast4->joinMulticastGroup(groupV4)) return groupV4;
        if (sockets_.multicast6 && !sockets_.multicast6->joinMulticastGroup(groupV6)) {
            // Half a membership would never be retried: the IPv4 join would fail as a repeat.
            if (sockets_.multicast4) sockets_.multicast4->leaveMulticastGroup(groupV4);
            return groupV6;
        }
        return std::nullopt;
    }
    if (sockets_.multicast4 && !sockets_.multicast4->leaveMulticastGroup(groupV4)) return groupV4;
    if (sockets_.multicast6 && !sockets_.multicast6->leaveMulticastGroup(groupV6)) return groupV6;
    return std::nullopt;
}

// MARK: receive path

ConsumerProducer* OTPConsumer::findProducer(const Uuid& cid) {
    auto found = producersByCid_.find(cid);
    return found != producersByCid_.end() ? found->second : nullptr;
}

// Returns null when the table is full and no offline record can give way; callers then drop the
// datagram. The state is stored directly and not through setNotifiedState, which holds up because
// callers pass online or advertising: an offline start would be missing from offlineProducers_. A
// fresh record has no points, so nothing needs marking either.
ConsumerProducer* OTPConsumer::addProducer(const OTPLayer& layer, const std::string& sourceHost, bool isIPv6,
                                           OTPComponentState state) {
    if (producers_.size() >= kMaxProducers) {
        // The counter saves the scan when it could find nothing, which matters because this runs
        // for each datagram of an unknown sender while the table is full.
        if (offlineProducers_ == 0) return nullptr;
        // Make room by forgetting the producer that has been offline longest; while every
        // record is live, a new sender waits until one falls silent.
        auto oldest = producers_.end();
        for (auto it = producers_.begin(); it != producers_.end(); ++it) {
            if ((*it)->notifiedState != OTPComponentState::offline || !(*it)->offlineSince) continue;
            if (oldest == producers_.end() || *(*it)->offlineSince < *(*oldest)->offlineSince) oldest = it;
        }
        if (oldest == producers_.end()) return nullptr;
        forgetProducer(static_cast<std::size_t>(oldest - producers_.begin()));
    }
    auto producer = std::make_unique<ConsumerProducer>();
    // Numbers only grow, and the lists in holders_ are sorted by them. Points at one address are
    // thus gathered in the order in which their producers were first heard.
    producer->order = nextProducerOrder_++;
    producer->cid = layer.cid;
    producer->name = layer.componentName;
    producer->ipMode = familyMode(isIPv6);
    producer->ipAddresses = {sourceHost};
    producer->notifiedState = state;
    // The raw pointer has to be taken before the record is moved into producers_, after which the
    // local pointer is null.
    producersByCid_.emplace(producer->cid, producer.get());
    producers_.push_back(std::move(producer));
    return producers_.back().get();
}

// Removes each reference to the record before destroying it: the pointers in holders_, its share
// of pointCount_ and offlineProducers_, and the entry in producersByCid_. The record itself goes
// last, since the steps before still read its points, state and CID.
void OTPConsumer::forgetProducer(std::size_t index) {
    ConsumerProducer& producer = *producers_[index];
    for (const auto& [key, point] : producer.points) {
        auto holders = holders_.find(key.address);
        // A producer may hold several points at one address. The first of them may already have
        // erased the list and marked the address, so finding none for the next is normal.
        if (holders == holders_.end()) continue;
        std::erase(holders->second, &producer);
        if (holders->second.empty()) holders_.erase(holders);
        dirty_.mark(key.address);
    }
    pointCount_ -= producer.points.size();
    if (producer.notifiedState == OTPComponentState::offline) --offlineProducers_;
    producersByCid_.erase(producer.cid);
    producers_.erase(producers_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Brings holders_ into line with the producer's points after these have changed, and marks each
// address for the next tick. The producer is added where it now has a point and is not listed, and
// taken out where it is listed but has none left; a list left empty is erased. Calling it for an
// address where nothing changed costs only a new selection.
void OTPConsumer::touch(ConsumerProducer& producer, std::span<const OTPAddress> addresses) {
    // A folio's addresses mostly come in ascending order: each is looked for right after the
    // one before, in the producer's points and the holders.
    auto nextHolders = holders_.begin();
    auto held = producer.points.cbegin();  // past the points of the address before
    for (const OTPAddress& address : addresses) {
        dirty_.mark(address);
        if (held == producer.points.cend() || held->first.address != address) {
            // The key with 255 is used as the lower bound of an address, so the search lands on
            // its first point, or on a later address if there is none.
            held = producer.points.lower_bound(PointKey{address, 255});
        }
        const bool holds = held != producer.points.cend() && held->first.address == address;
        while (held != producer.points.cend() && held->first.address == address) ++held;
        const auto found = findFrom(holders_, nextHolders, address);
        if (found == holders_.end()) {
            if (holds) {
                // The first producer at this address opens a new list; the hint then points just
                // behind it.
                nextHolders = std::next(holders_.emplace(address, std::vector<ConsumerProducer*>{&producer}).first);
            }
            continue;
        }
        nextHolders = std::next(found);
        std::vector<ConsumerProducer*>& holders = found->second;
        // Finds either the producer's own entry or the place where it belongs by order, so one
        // search serves both the insertion and the removal.
        auto at = std::lower_bound(holders.begin(), holders.end(), producer.order,
                                   [](const ConsumerProducer* p, std::uint64_t order) { return p->order < order; });
        const bool listed = at != holders.end() && *at == &producer;
        if (holds && !listed) holders.insert(at, &producer);
        if (!holds && listed) {
            holders.erase(at);
            // The entry that found points to is gone after the erase, so the hint is taken from
            // the iterator that erase returns.
            if (holders.empty()) nextHolders = holders_.erase(found);
        }
    }
}

// For a change of state alone: the producer still holds the same points, so holders_ stays as it
// is and only the selection has to be made again.
void OTPConsumer::touchAll(ConsumerProducer& producer) {
    for (const auto& [key, point] : producer.points) dirty_.mark(key.address);
}

// Every later change of state has to pass through here to keep offlineProducers_ right; setting
// offline on an offline producer takes one off and adds it back. Points are marked only when the
// online state is entered or left, because selectAt reads online producers alone. A step from
// offline to advertising therefore leaves the selection untouched.
void OTPConsumer::setNotifiedState(ConsumerProducer& producer, OTPComponentState state) {
    const bool wasOnline = producer.notifiedState == OTPComponentState::online;
    if (producer.notifiedState == OTPComponentState::offline) --offlineProducers_;
    if (state == OTPComponentState::offline) ++offlineProducers_;
    producer.notifiedState = state;
    if (wasOnline != (state == OTPComponentState::online)) touchAll(producer);
}

void OTPConsumer::receive(ByteView data, const std::string& sourceHost, std::uint16_t, bool isIPv6) {
    auto parsed = parseOTPLayer(data);
    if (!parsed.ok()) {
        const OTPLayerValidationError& error = parsed.error();
        // Not an OTP datagram at all: not worth a word.
        if (error.kind == OTPLayerValidationError::Kind::lengthOutOfRange ||
            error.kind == OTPLayerValidationError::Kind::invalidPacketIdentifier) {
            return;
        }
        reportLayerError(error.logDescription());
        return;
    }
    const OTPLayer& layer = *parsed;
    // Multicast can bring back the consumer's own datagrams, which must not turn it into one of
    // its own producers.
    if (layer.cid == cid_) return;

    if (ConsumerProducer* producer = findProducer(layer.cid)) {
        // The record stays offline here. The handler changes its state once the message has
        // parsed, so a malformed datagram does not bring a producer back. Without the resets, a
        // restarted producer whose folio numbers begin anew could be taken for one sending old
        // pages.
        if (producer->notifiedState == OTPComponentState::offline) {
            // Back after data loss: its folios start afresh, and its names may be asked for again.
            producer->ipMode = familyMode(isIPv6);
            producer->systemAdvertisementFolio.reset();
            producer->nameAdvertisementFolio.reset();
            producer->nameRequests = 0;
            producer->nameRequested.reset();
            for (PendingFolios& folios : producer->systemTransformFolios) folios.clear();
        } else if (producer->ipMode == OTPIPMode::ipv4Only && isIPv6) {
            // The first IPv6 datagram of a producer known only on IPv4 widens its mode and is then
            // processed as usual; from then on the branch below stops its IPv4 copies.
            updateProducerAddress(sourceHost, true, *producer);
        } else if (producer->ipMode != OTPIPMode::ipv4Only && !isIPv6) {
            // A producer heard on IPv6 is served by its IPv6 copies; this one only adds its address.
            updateProducerAddress(sourceHost, false, *producer);
            // Going on would handle the same message twice and count its folio as a sequence
            // error. The receive times stay unchanged too: if only the IPv6 copies stop, the
            // producer times out, and its next IPv4 datagram enters the offline branch above and
            // is processed.
            return;
        }
    }

    switch (layer.vector) {
        case OTPLayer::Vector::advertisementMessage: {
            auto advertisement = parseAdvertisementLayer(layer.data);
            if (!advertisement.ok()) {
                reportLayerError(advertisement.error().logDescription());
                return;
            }
            switch (advertisement->vector) {
                // Module advertisements state what a consumer wants, as this class does itself, so
                // there is nothing to take from them.
                case AdvertisementLayer::Vector::module: return;
                case AdvertisementLayer::Vector::system:
                    handleSystemAdvertisement(layer, advertisement->data, sourceHost, isIPv6);
                    return;
                case AdvertisementLayer::Vector::name:
                    handleNameAdvertisement(layer, advertisement->data, sourceHost, isIPv6);
                    return;
            }
            return;
        }
        case OTPLayer::Vector::transformMessage: handleTransform(layer, sourceHost, isIPv6); return;
    }
}

void OTPConsumer::updateProducerAddress(const std::string& sourceHost, bool isIPv6, ConsumerProducer& producer) {
    const OTPIPMode merged = mergedIPMode(producer.ipMode, isIPv6);
    // Reports only when the address or the mode is new, which keeps a steady stream of datagrams
    // from flooding the delegate.
    if (containsAddress(producer.ipAddresses, sourceHost) && merged == producer.ipMode) return;
    producer.ipAddresses = addressesWith(producer.ipAddresses, sourceHost);
    producer.ipMode = merged;
    reportStatus(producer.status());
}

void OTPConsumer::handleTransform(const OTPLayer& layer, const std::string& sourceHost, bool isIPv6) {
    auto transform = parseTransformLayer(layer.data, moduleTypes_, layerErrorReporter(), &spareModuleLists_);
    if (!transform.ok()) {
        reportLayerError(transform.error().logDescription());
        return;
    }
    const std::uint8_t systemNumber = transform->systemNumber;
    // Each datagram is wrapped as a folio of one page. PendingFolios, reached through
    // applyTransformMessage, puts the pages together and says when there is something to apply.
    Folio folio;
    folio.number = layer.folio;
    folio.pages = {layer.page};
    folio.lastPage = layer.lastPage;
    folio.fullPointSet = transform->fullPointSet;
    folio.points.reserve(transform->pointLayers.size());
    for (PointLayer& pointLayer : transform->pointLayers) {
        folio.points.push_back(makeConsumerPoint(std::move(pointLayer), systemNumber, layer.cid));
    }
    const dispatch::TimePoint now = clock_.now();

    ConsumerProducer* producer = findProducer(layer.cid);
    if (!producer) {
        producer = addProducer(layer, sourceHost, isIPv6, OTPComponentState::online);
        if (!producer) return;
        // Both times are set, so each state that consumerDataLossCheck can find this producer in
        // has a time to measure from.
        producer->receivedTransform = now;
        producer->receivedAdvertisement = now;
        applyTransformMessage(std::move(folio), systemNumber, *producer);
        reportStatus(producer->status());
        requestNamesOfNewProducer(*producer);
        return;
    }

    // Kept before setNotifiedState overwrites it; a return from offline or advertising must be
    // reported even if name, address and mode are the same as before.
    const OTPComponentState previousState = producer->notifiedState;
    producer->receivedTransform = now;
    // Leaving another state marks the points kept from earlier, so they take part in the next tick
    // again even if this folio does not touch them.
    setNotifiedState(*producer, OTPComponentState::online);
    producer->offlineSince.reset();
    applyTransformMessage(std::move(folio), systemNumber, *producer);
    const OTPIPMode merged = mergedIPMode(producer->ipMode, isIPv6);
    if (previousState != OTPComponentState::online || producer->name != layer.componentName ||
        !containsAddress(producer->ipAddresses, sourceHost) || producer->ipMode != merged) {
        producer->name = layer.componentName;
        producer->ipAddresses = addressesWith(producer->ipAddresses, sourceHost);
        producer->ipMode = merged;
        reportStatus(producer->status());
    }
}

void OTPConsumer::applyTransformMessage(Folio folio, std::uint8_t systemNumber, ConsumerProducer& producer) {
    // The number is also an index, with system 1 in slot 0; this check keeps 0 from reaching below
    // the array.
    if (systemNumber < kMinSystemNumber || systemNumber > kMaxSystemNumber) return;
    // No result means that there is nothing to apply yet, and the points stay as they are.
    auto application = producer.systemTransformFolios[systemNumber - 1].add(std::move(folio), folioBudget_);
    if (!application) return;
    const std::size_t before = producer.points.size();
    // The inner minimum keeps the unsigned subtraction from wrapping should the count ever exceed
    // the limit. The producer may then grow by what is left overall, up to its own limit: with 40
    // points of its own and room for 10, the cap is 50 or kMaxPointsPerProducer, whichever is
    // smaller.
    const std::size_t room = kMaxPoints - std::min(kMaxPoints, pointCount_);
    const std::vector<OTPAddress> touched =
        applyFolio(producer.points, *application, systemNumber, producer.addressPointDescriptions,
                   std::min(kMaxPointsPerProducer, before + room));
    // The old size is subtracted before the new one is added, so the unsigned total cannot dip
    // below zero when a folio removes points.
    pointCount_ = pointCount_ - before + producer.points.size();
    // Has to follow applyFolio, because touch reads the producer's points to decide whether it
    // still holds each address.
    touch(producer, touched);
    keepModuleLists(application->points);
}

// Bounded in count and size, so a burst of points or of modules does not stay in memory.
void OTPConsumer::keepModuleLists(std::vector<ConsumerPoint>& points) {
    constexpr std::size_t kMaxLists = 1024;
    constexpr std::size_t kMaxModulesKept = 8;
    for (ConsumerPoint& point : points) {
        if (spareModuleLists_.size() >= kMaxLists) return;
        // A list without a buffer saves no allocation, and one with a larger buffer would tie up
        // memory. The lists kept here thus have room for at most 1024 times 8, or 8192, modules.
        if (point.modules.capacity() == 0 || point.modules.capacity() > kMaxModulesKept) continue;
        // Clearing drops the modules but keeps the buffer, which is what parseTransformLayer is
        // handed the lists for.
        point.modules.clear();
        spareModuleLists_.push_back(std::move(point.modules));
    }
}

void OTPConsumer::countSequenceError(ConsumerProducer& producer) {
    ++producer.sequenceErrors;
    reportStatus(producer.status());
}

// Takes over name, address and mode, and reports once if one of them changed or the producer was
// offline. An online producer stays online, since only transforms decide that; an offline one
// becomes advertising, and its old points stay out of the selection until a transform arrives.
void OTPConsumer::reportIfChangedByAdvertisement(ConsumerProducer& producer, const OTPLayer& layer,
                                                 const std::string& sourceHost, bool isIPv6) {
    const OTPIPMode merged = mergedIPMode(producer.ipMode, isIPv6);
    if (producer.notifiedState != OTPComponentState::offline && producer.name == layer.componentName &&
        containsAddress(producer.ipAddresses, sourceHost) && producer.ipMode == merged) {
        return;
    }
    if (producer.notifiedState == OTPComponentState::offline) {
        setNotifiedState(producer, OTPComponentState::advertising);
        producer.offlineSince.reset();
    }
    producer.name = layer.componentName;
    producer.ipAddresses = addressesWith(producer.ipAddresses, sourceHost);
    producer.ipMode = merged;
    reportStatus(producer.status());
}

void OTPConsumer::handleSystemAdvertisement(const OTPLayer& layer, ByteView payload, const std::string& sourceHost,
                                            bool isIPv6) {
    ConsumerProducer* producer = findProducer(layer.cid);
    // The order is checked before the payload is parsed, so an old page cannot overwrite newer
    // numbers. An offline producer is exempt, because its sequence starts afresh.
    if (producer && producer->notifiedState != OTPComponentState::offline &&
        !producer->systemAdvertisementFolio.accepts(layer.folio, layer.page)) {
        countSequenceError(*producer);
        return;
    }
    auto parsed = parseSystemAdvertisementLayer(payload, layerErrorReporter());
    if (!parsed.ok()) {
        reportLayerError(parsed.error().logDescription());
        return;
    }
    if (parsed->isRequest) return;  // another consumer asking; consumers never answer
    // One answer from any producer ends the quick retries; the regular timer goes on asking for
    // the others.
    systemRequestRetryTimer_.reset();

    if (producer) {
        producer->systemNumbers = std::move(parsed->systemNumbers);
        // Recorded only after the payload has parsed, so a malformed page does not use up its
        // place in the sequence.
        producer->systemAdvertisementFolio.record(layer.folio, layer.page);
        producer->receivedAdvertisement = clock_.now();
        reportIfChangedByAdvertisement(*producer, layer, sourceHost, isIPv6);
    } else {
        producer = addProducer(layer, sourceHost, isIPv6, OTPComponentState::advertising);
        if (!producer) return;
        producer->systemNumbers = std::move(parsed->systemNumbers);
        producer->systemAdvertisementFolio.record(layer.folio, layer.page);
        producer->receivedAdvertisement = clock_.now();
        reportStatus(producer->status());
        requestNamesOfNewProducer(*producer);
    }
    // New numbers may change which groups are wanted. The refresh is queued, and several replies
    // can share it.
    scheduleMembershipRefresh();
    debugLog("Received system advertisement message from " + layer.componentName + " " + layer.cid.toString());
}

void OTPConsumer::handleNameAdvertisement(const OTPLayer& layer, ByteView payload, const std::string& sourceHost,
                                          bool isIPv6) {
    ConsumerProducer* producer = findProducer(layer.cid);
    if (producer && producer->notifiedState != OTPComponentState::offline &&
        !producer->nameAdvertisementFolio.accepts(layer.folio, layer.page)) {
        countSequenceError(*producer);
        return;
    }
    auto parsed = parseNameAdvertisementLayer(payload);
    if (!parsed.ok()) {
        reportLayerError(parsed.error().logDescription());
        return;
    }
    if (parsed->isRequest) return;

    if (producer) {
        // Names may arrive after the points they belong to. The addresses returned are touched so
        // that the next tick compares those points again and can pass the new names on.
        const std::vector<OTPAddress> renamed =
            mergePointNames(producer->addressPointDescriptions, producer->points, parsed->addressPointDescriptions,
                            kMaxPointsPerProducer);
        touch(*producer, renamed);
        producer->nameAdvertisementFolio.record(layer.folio, layer.page);
        producer->receivedAdvertisement = clock_.now();
        reportIfChangedByAdvertisement(*producer, layer, sourceHost, isIPv6);
    } else {
        producer = addProducer(layer, sourceHost, isIPv6, OTPComponentState::advertising);
        if (!producer) return;
        // A new record has no points yet, so there are no addresses to touch; the names wait in
        // addressPointDescriptions. No name request follows either, as the names have just
        // arrived.
        mergePointNames(producer->addressPointDescriptions, producer->points, parsed->addressPointDescriptions,
                        kMaxPointsPerProducer);
        producer->nameAdvertisementFolio.record(layer.folio, layer.page);
        producer->receivedAdvertisement = clock_.now();
        reportStatus(producer->status());
    }
    debugLog("Received name advertisement message from " + layer.componentName + " " + layer.cid.toString());
}

// MARK: data loss and delegate tick

void OTPConsumer::consumerDataLossCheck() {
    onQueue([this] {
        const dispatch::TimePoint now = clock_.now();
        for (const auto& producer : producers_) {
            bool lost = false;
            // An advertising producer is measured by its last advertisement, an online one by its
            // last transform alone, so advertisements do not keep a silent sender online. Elapsed
            // time is cut to whole milliseconds: with a limit of 1000, 999.9 counts as 999 and is
            // not yet a loss.
            switch (producer->notifiedState) {
                case OTPComponentState::offline: break;
                case OTPComponentState::advertising:
                    lost = producer->receivedAdvertisement &&
                           elapsedMilliseconds(*producer->receivedAdvertisement, now) >=
                               kAdvertisementTimeout.count();
                    break;
                case OTPComponentState::online:
                    lost = producer->receivedTransform &&
                           elapsedMilliseconds(*producer->receivedTransform, now) >= kTransformTimeout.count();
                    break;
            }
            if (!lost) continue;
            // The points remain in the record and in pointCount_, but are marked so that the next
            // tick drops them from the selection.
            setNotifiedState(*producer, OTPComponentState::offline);
            // addProducer compares these times to find the record that has been offline longest.
            producer->offlineSince = now;
            reportStatus(producer->status());
        }
    });
}

// Returns a pointer into a producer record or into merged, so neither may be changed while the
// result is in use. The flag gathered tells apart two kinds of null: false means that no online
// producer sends a point here, true that there were points but the selection excluded them.
const ConsumerPoint* OTPConsumer::selectAt(OTPAddress address, bool& gathered, std::vector<ConsumerPoint>& merged,
                                           HoldersIterator& nextHolders) const {
    // Mostly one producer sends one point at an address: that point is the selection.
    const ConsumerPoint* only = nullptr;
    std::vector<ConsumerPoint> candidates;
    const auto holders = findFrom(holders_, nextHolders, address);
    if (holders != holders_.end()) {
        nextHolders = std::next(holders);
        for (const ConsumerProducer* producer : holders->second) {
            if (producer->notifiedState != OTPComponentState::online) continue;
            auto [first, last] = pointsAt(producer->points, address);
            for (; first != last; ++first) {
                if (!only && candidates.empty()) {
                    only = &first->second;
                    continue;
                }
                // The second point found ends the short path: the first is copied in ahead of it,
                // and points after that join the list directly. Copies are thus made only where
                // there is a real choice.
                if (only) candidates.push_back(*std::exchange(only, nullptr));
                candidates.push_back(first->second);
            }
        }
    }
    gathered = only || !candidates.empty();
    if (only) return only;
    if (!gathered) return nullptr;
    SelectedPoints selected = selectPoints(std::move(candidates));
    if (selected.points.empty()) return nullptr;  // a tie that asks for exclusion
    merged.push_back(std::move(selected.points.front()));
    return &merged.back();
}

// Only the addresses touched since the last tick are selected again; the others keep their
// point. The address sets are compared through the count of addresses that differ.
void OTPConsumer::consumerNotifyPoints() {
    onQueue([this] {
        struct Selection {
            // Map iterators survive the insertion and removal of other entries, so those found in
            // the first pass still hold in the second.
            std::map<OTPAddress, ConsumerPoint>::iterator stored;
            OTPAddress address;
            const ConsumerPoint* point;  // held by a producer record, or in `merged`
            bool gathered;
            bool hasChanges;
        };
        std::vector<Selection> selections;
        const std::vector<OTPAddress>& dirty = dirty_.sorted();
        selections.reserve(dirty.size());
        // Reserved for every address, so the points selected from it stay where they are.
        std::vector<ConsumerPoint> merged;
        merged.reserve(dirty.size());
        // The addresses come in order: each is looked for just past the one before first.
        auto nextStored = points_.begin();
        auto nextGathered = gathered_.begin();
        HoldersIterator nextHolders = holders_.begin();
        for (const OTPAddress& address : dirty) {
            bool gathered = false;
            const ConsumerPoint* point = selectAt(address, gathered, merged, nextHolders);
            const auto stored = findFrom(points_, nextStored, address);
            const bool isStored = stored != points_.end();
            if (isStored) nextStored = std::next(stored);
            const auto wasGathered = findFrom(gathered_, nextGathered, address);
            if (gathered != (wasGathered != gathered_.end())) {
                if (gathered) {
                    nextGathered = std::next(gathered_.insert(wasGathered, address));
                } else {
                    nextGathered = gathered_.erase(wasGathered);
                }
                // The count covers addresses where being gathered and being stored disagree. The
                // new disagreement is added and the old one taken off: a new address goes from
                // neither to gathered but not stored, which adds 1, and one that has vanished goes
                // from both to stored but not gathered, which also adds 1.
                addressMismatches_ += gathered != isStored ? 1 : 0;
                addressMismatches_ -= !gathered != isStored ? 1 : 0;
            } else if (gathered) {
                nextGathered = std::next(wasGathered);
            }
            const bool hasChanges = point && (!isStored || hasChangedFrom(*point, stored->second));
            selections.push_back({stored, address, point, gathered, hasChanges});
        }
        // The reference named dirty is empty from here on, which is why each selection carries its
        // own copy of the address.
        dirty_.clear();
        // Known only once each dirty address has been looked at, hence the separate second pass
        // for storing. Any address that appeared or vanished makes the delegate get the full list
        // instead of the changes.
        const bool replaceAll = addressMismatches_ > 0;

        std::vector<OTPPoint> changed;
        for (const Selection& selection : selections) {
            const bool wasStored = selection.stored != points_.end();
            if (selection.point) {
                if (!replaceAll && selection.hasChanges) changed.push_back(makeOTPPoint(*selection.point));
                // Assigned over the stored point, its buffers are reused.
                auto stored = wasStored ? selection.stored : points_.emplace(selection.address, ConsumerPoint{}).first;
                stored->second = *selection.point;
                // Set after the assignment, which has just overwritten the flag with the one from
                // the source point.
                stored->second.hasChanges = selection.hasChanges;
            } else if (wasStored) {
                points_.erase(selection.stored);
            }
            const bool stored = selection.point != nullptr;
            // Corrects the count for what has now been stored: a new address with a selected point
            // drops from 1 back to 0. An address whose points were excluded stays at 1, so the
            // ticks that follow replace the full list for as long as that lasts.
            addressMismatches_ += selection.gathered != stored ? 1 : 0;
            addressMismatches_ -= selection.gathered != wasStored ? 1 : 0;
        }

        if (replaceAll) {
            std::vector<OTPPoint> all;
            all.reserve(points_.size());
            // Read after the second pass, so the list already holds the new points and lacks the
            // removed ones.
            for (const auto& [address, point] : points_) all.push_back(makeOTPPoint(point));
            notifyDelegate([points = std::move(all)](OTPConsumerDelegate& delegate) { delegate.replaceAllPoints(points); });
        } else if (!changed.empty()) {
            notifyDelegate([points = std::move(changed)](OTPConsumerDelegate& delegate) { delegate.changedPoints(points); });
        }
    });
}

// MARK: queries

std::string OTPConsumer::name() const {
    return onQueue([this] { return name_; });
}

std::int64_t OTPConsumer::delegateInterval() const {
    // Read without the queue, as the value is set in the constructor and no method here changes
    // it.
    return delegateInterval_;
}

std::vector<OTPModuleIdentifier> OTPConsumer::moduleIdentifiers() const {
    return onQueue([this] { return identifiersOf(moduleTypes_); });
}

std::vector<std::uint8_t> OTPConsumer::systemNumbers() const {
    // Lists the systems actually joined, which can differ from the observed ones; after a stop it
    // is empty.
    return onQueue([this] { return systemNumbers_; });
}

// Returns snapshots in the order in which the producers were added, offline ones included until
// their records are forgotten.
std::vector<OTPProducerStatus> OTPConsumer::producerStatuses() const {
    return onQueue([this] {
        std::vector<OTPProducerStatus> statuses;
        statuses.reserve(producers_.size());
        for (const auto& producer : producers_) statuses.push_back(producer->status());
        return statuses;
    });
}

}  // namespace pelomar::otp
