/*
 * Transmits the points of one producer to the multicast groups of their systems and answers
 * consumers that ask for its systems and point names. Module advertisements from consumers decide
 * which module types are requested, and a point is sent only after it has held a requested one.
 * After an initial wait, timers drive the transmissions, the ageing of requests and the search for
 * silent consumers. State is changed on the component's queue through onQueue, except that module
 * values are updated on the calling thread, so the points and their index by address are also
 * guarded by pointsMutex_.
 */
#include "protocols/otp/OTPProducer.h"

#include <algorithm>
#include <exception>
#include <map>

#include "protocols/otp/AdvertisementLayer.h"
#include "protocols/otp/ComponentQueue.h"
#include "protocols/otp/ModuleAdvertisementLayer.h"
#include "protocols/otp/NameAdvertisementLayer.h"
#include "protocols/otp/OTPLimits.h"
#include "protocols/otp/OTPMulticastGroups.h"
#include "protocols/otp/PeerAddresses.h"
#include "protocols/otp/SystemAdvertisementLayer.h"
#include "protocols/otp/TransformLayer.h"
#include "protocols/otp/TransformMessages.h"

namespace pelomar::otp {
namespace {

using Kind = OTPPointValidationError::Kind;

OTPPointValidationError pointError(Kind kind, bool priority = false) {
    return OTPPointValidationError{kind, priority};
}

// Whole milliseconds, cut towards zero, so 1999 microseconds count as 1. The result is signed and
// turns negative if now lies before since.
std::int64_t millisecondsSince(dispatch::TimePoint since, dispatch::TimePoint now) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

// No error: success; one: that error; more: the "some" error of the operation.
Status<OTPPointValidationError> summarise(const std::vector<OTPPointValidationError>& errors, Kind several) {
    if (errors.empty()) return Ok{};
    // A single refusal is passed on as it is. If one of three points already has the module, the
    // caller gets moduleExists; if two have it, the caller gets the "some" error.
    if (errors.size() == 1) return fail(errors.front());
    return fail(pointError(several));
}

// The checks every call that names points by address makes before it reaches the queue.
Status<OTPPointValidationError> validateAddressed(const OTPAddress& address, std::optional<std::uint8_t> priority) {
    if (auto valid = validateOTPAddress(address); !valid.ok()) return valid;
    // No priority is valid here: it means every point at the address.
    if (priority && !isValidPriority(*priority)) return fail(pointError(Kind::invalidPriority));
    return Ok{};
}

}  // namespace

std::shared_ptr<OTPProducer> OTPProducer::producerInit(OTPComponentRuntime runtime, std::string name, Uuid cid,
                                                       OTPIPMode ipMode, std::string interface, std::uint8_t priority,
                                                       std::int64_t transformInterval, dispatch::Queue& delegateQueue) {
    // A shared_ptr has to own the producer, because the sockets and the queued work take
    // weak_from_this(), which is empty for an object that no shared_ptr owns.
    return std::make_shared<OTPProducer>(Private{}, std::move(runtime), std::move(name), cid, ipMode,
                                         std::move(interface), priority, transformInterval, delegateQueue);
}

// Settings out of range are corrected here, not refused: the interval is brought between its two
// limits and the priority is lowered to kMaxPriority. The runtime is not moved into the base
// class, since timeOrigin_ still reads its clock afterwards. All sample times and message
// timestamps count from that reading.
OTPProducer::OTPProducer(Private, OTPComponentRuntime runtime, std::string name, Uuid cid, OTPIPMode ipMode,
                         std::string interface, std::uint8_t priority, std::int64_t transformInterval,
                         dispatch::Queue& delegateQueue)
    : OTPComponent(runtime, delegateQueue, cid, std::move(name), ipMode, std::move(interface)),
      transformInterval_(std::clamp(transformInterval, kMinTransformInterval, kMaxTransformInterval)),
      priority_(std::min(priority, kMaxPriority)),
      timeOrigin_(runtime.clock.now()),
      random_(std::random_device{}()) {}

OTPProducer::~OTPProducer() = default;

void OTPProducer::reportStatus(OTPConsumerStatus status) {
    // The closure owns the status, so the delegate call does not need the consumer's record to
    // stay in consumers_.
    notifyDelegate([status = std::move(status)](OTPProducerDelegate& delegate) { delegate.consumerStatusChanged(status); });
}

// MARK: lifecycle

Status<ComponentSocketError> OTPProducer::producerStart() {
    return onQueue([this]() -> Status<ComponentSocketError> {
        // The replies are built before the sockets open, because a request can arrive from then on
        // and a reply that has not been built is not sent.
        rebuildReplies();
        if (auto started = sockets_.start(weak_from_this()); !started.ok()) return started;
        // During this wait the producer already listens and collects module requests, but sends no
        // transform messages. If the sockets did not start, this line is not reached and no timer
        // runs.
        moduleAdvertisementTimer_ = makeTimer(false, kInitialWait, &OTPProducer::moduleAdvertisementTimer_,
                                              [](OTPProducer& p) { p.endInitialWait(); });
        return Ok{};
    });
}

// Runs once per start, when the wait is over, and sets up the three repeating timers:
// transmission, stale requests and silent consumers.
void OTPProducer::endInitialWait() {
    debugLog("Completed initial wait for module advertisement messages");
    transformTimer_ = makeTimer(true, std::chrono::milliseconds(transformInterval_), &OTPProducer::transformTimer_,
                                [](OTPProducer& p) { p.producerTransformTick(); });
    // The stale check takes over the member that held the one-shot timer of the initial wait, so
    // from here on moduleAdvertisementTimer_ is a repeating timer.
    moduleAdvertisementTimer_ = makeTimer(true, kStaleModuleInterval, &OTPProducer::moduleAdvertisementTimer_,
                                          [](OTPProducer& p) { p.producerStaleModuleCheck(); });
    dataLossTimer_ = makeTimer(true, kDataLossInterval, &OTPProducer::dataLossTimer_,
                               [](OTPProducer& p) { p.producerDataLossCheck(); });
}

// The points, the requested modules and the consumer records are left in place; only timers and
// sockets are dropped.
void OTPProducer::producerStop() {
    onQueue([this] {
        transformTimer_.reset();
        moduleAdvertisementTimer_.reset();
        systemAdvertisementTimer_.reset();
        dataLossTimer_.reset();
        sockets_.close();
    });
}

void OTPProducer::producerUpdateName(std::string name) {
    // The name is captured by reference and moved from inside, which relies on onQueue having
    // finished the work when it returns.
    onQueue([this, &name] {
        storeName(std::move(name));
        // Both stored replies contain the component name, so both have to be built again.
        // Transform messages need nothing here, because each tick reads nameData_ afresh.
        rebuildReplies();
    });
}

// Builds both replies from the lists as they are stored; it does not look at the points. The lists
// themselves are brought up to date by updateSystemNumbers and updateNameDescriptions.
void OTPProducer::rebuildReplies() {
    systemAdvertisementMessage_ = buildSystemAdvertisementReply(cid_, nameData_, systemNumbers_);
    nameAdvertisementMessages_ = buildNameAdvertisementReply(cid_, nameData_, nameAddressPointDescriptions_);
}

// MARK: advertised lists

void OTPProducer::delayRefresh(unsigned lists) {
    // A later change within the delay replaces the timer but keeps what the earlier one was
    // to refresh, so a rename right after an added point still advertises the point's system.
    pendingRefresh_ |= lists;
    // Callers hold pointsMutex_, and both update methods lock it, so calling them directly from
    // here would lock it twice. The timer runs them later, after the caller has let go.
    delayExecutionTimer_ = makeTimer(false, kRefreshDelay, &OTPProducer::delayExecutionTimer_, [](OTPProducer& p) {
        // The flags are taken and cleared before the work starts, so the next change begins a new
        // set.
        const unsigned pending = p.pendingRefresh_;
        p.pendingRefresh_ = 0;
        if (pending & refreshSystems) p.updateSystemNumbers();
        if (pending & refreshNames) p.updateNameDescriptions();
    });
}

// Computed and stored in one step on the producer's queue.
void OTPProducer::updateSystemNumbers() {
    std::vector<std::uint8_t> numbers;
    {
        std::lock_guard points(pointsMutex_);
        for (const ProducerPoint& point : points_) {
            // This list does more than fill the reply: sendTransformMessages walks it, so a system
            // left out here gets no transform messages at all. A system counts as soon as one of
            // its points has modules and is marked as requested.
            if (!point.modules.empty() && point.hasRequestedModules) numbers.push_back(point.address.systemNumber);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    // unique removes only neighbours, hence the sort before it: 3, 1, 3 becomes 1, 3, 3 and then
    // 1, 3.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // With an unchanged list the stored reply is still right and need not be built again.
    if (numbers == systemNumbers_) return;
    systemNumbers_ = std::move(numbers);
    systemAdvertisementMessage_ = buildSystemAdvertisementReply(cid_, nameData_, systemNumbers_);
}

void OTPProducer::updateNameDescriptions() {
    std::vector<AddressPointDescription> descriptions;
    {
        std::lock_guard points(pointsMutex_);
        for (const ProducerPoint& point : points_) {
            // A point needs a name and at least one module to be listed. Unlike the system
            // numbers, the names do not depend on what consumers have requested.
            if (point.modules.empty() || point.name.empty()) continue;
            descriptions.push_back({point.address.systemNumber, point.address.groupNumber,
                                    point.address.pointNumber, point.name});
        }
    }
    // One entry per address, the first in point order: a stable sort keeps it in front.
    std::stable_sort(descriptions.begin(), descriptions.end());
    descriptions.erase(std::unique(descriptions.begin(), descriptions.end()), descriptions.end());
    if (descriptions.empty()) return;
    if (!nameAddressPointDescriptions_.empty()) {
        // The stored list is sorted the same way, so each look-up is a binary search.
        const auto& stored = nameAddressPointDescriptions_;
        const bool known = std::all_of(descriptions.begin(), descriptions.end(), [&](const auto& description) {
            auto it = std::lower_bound(stored.begin(), stored.end(), description);
            return it != stored.end() && *it == description && it->pointName == description.pointName;
        });
        if (known) return;
    }
    nameAddressPointDescriptions_ = std::move(descriptions);
    // The pages are built once here, so answering a request only has to send them.
    nameAdvertisementMessages_ = buildNameAdvertisementReply(cid_, nameData_, nameAddressPointDescriptions_);
}

// MARK: replies

void OTPProducer::scheduleReply(bool system, AdvertisementTarget target) {
    // A second request of the kind before the reply went out replaces it; the same
    // requester asking again does not put its reply off.
    const TimerSource& pending = system ? systemAdvertisementTimer_ : nameAdvertisementTimer_;
    // System and name replies each have their own timer and target, so a request of one kind does
    // not disturb a pending reply of the other.
    AdvertisementTarget& pendingTarget = system ? systemReplyTarget_ : nameReplyTarget_;
    if (pending && pending->isScheduled() && pendingTarget == target) return;
    pendingTarget = target;
    // Both ends of the range can occur, so a reply may go out without delay. The random spread
    // keeps several producers that heard the same request from all answering at the same moment.
    const std::chrono::milliseconds delay(
        std::uniform_int_distribution<std::int64_t>(0, kMaxReplyDelay.count())(random_));
    if (system) {
        // The closure carries its own copy of the target; systemReplyTarget_ serves only to
        // recognise a repeated request.
        systemAdvertisementTimer_ = makeTimer(false, delay, &OTPProducer::systemAdvertisementTimer_,
                                              [target](OTPProducer& p) { p.sendSystemAdvertisementMessage(target); });
    } else {
        nameAdvertisementTimer_ = makeTimer(false, delay, &OTPProducer::nameAdvertisementTimer_,
                                            [target](OTPProducer& p) { p.sendNameAdvertisementMessages(target); });
    }
}

void OTPProducer::sendSystemAdvertisementMessage(const AdvertisementTarget& target) {
    if (!systemAdvertisementMessage_) return;
    // A system reply is a single message, passed as a span of one so that it takes the same path
    // as the pages of a name reply.
    sendAdvertisementMessages(sockets_.unicast.get(), std::span(&*systemAdvertisementMessage_, 1),
                              systemAdvertisementFolio_, target, ipMode_);
    debugLog("Sending system advertisement message to " + target.host + ":" + std::to_string(target.port) + " " +
             std::to_string(systemAdvertisementMessage_->size()));
    // Raised after sending, once per reply, so the next reply goes out under a new folio number.
    ++systemAdvertisementFolio_;
}

void OTPProducer::sendNameAdvertisementMessages(const AdvertisementTarget& target) {
    if (nameAdvertisementMessages_.empty()) return;
    sendAdvertisementMessages(sockets_.unicast.get(), nameAdvertisementMessages_, nameAdvertisementFolio_, target,
                              ipMode_);
    debugLog("Sending name advertisement message(s) to " + target.host + ":" + std::to_string(target.port));
    // One step for the whole reply, however many pages it has: they belong to the same folio.
    ++nameAdvertisementFolio_;
}

// MARK: timers

void OTPProducer::producerStaleModuleCheck() {
    onQueue([this] {
        const dispatch::TimePoint now = clock_.now();
        // The time compared is renewed by handleModuleAdvertisement whenever a consumer asks for
        // the type again. A type therefore stays while requests keep coming and goes once its age
        // reaches kModuleLifetime. Erasing keeps the remaining entries in order, which the
        // comparison of identifier lists depends on.
        std::erase_if(moduleIdentifiers_,
                      [&](const RequestedModule& module) { return now - module.notified >= kModuleLifetime; });
        debugLog("Check for stale modules. Resulting modules " + moduleIdentifiersText(requestedIdentifiers()));
    });
}

void OTPProducer::producerDataLossCheck() {
    onQueue([this] {
        const dispatch::TimePoint now = clock_.now();
        for (const auto& consumer : consumers_) {
            // A consumer that is already offline is passed over, so each loss is reported once and
            // offlineSince keeps the time of that loss.
            if (consumer->notifiedState == OTPComponentState::offline || !consumer->receivedAdvertisement) continue;
            // Silence of exactly kConsumerTimeout already counts as a loss.
            if (millisecondsSince(*consumer->receivedAdvertisement, now) < kConsumerTimeout.count()) continue;
            consumer->notifiedState = OTPComponentState::offline;
            // The record stays in consumers_, so a returning consumer is recognised. addConsumer
            // uses this time to choose which record to give up when the list is full.
            consumer->offlineSince = now;
            reportStatus(consumer->status());
        }
    });
}

// MARK: transform transmission

std::uint64_t OTPProducer::microsecondsSinceOrigin() const {
    // Gives both the sample times stored with modules and the timestamps of transform messages, so
    // the two can be compared. It is also called outside the queue, by producerUpdateModules.
    const auto elapsed = clock_.now() - timeOrigin_;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// The result is in ascending order, because handleModuleAdvertisement fills moduleIdentifiers_
// from a map. Two such lists can therefore be compared directly to see whether the set has
// changed.
std::vector<OTPModuleIdentifier> OTPProducer::requestedIdentifiers() const {
    std::vector<OTPModuleIdentifier> identifiers;
    identifiers.reserve(moduleIdentifiers_.size());
    for (const RequestedModule& module : moduleIdentifiers_) identifiers.push_back(module.identifier);
    return identifiers;
}

bool OTPProducer::isRequested(OTPModuleIdentifier identifier) const {
    return std::any_of(moduleIdentifiers_.begin(), moduleIdentifiers_.end(),
                       [&](const RequestedModule& module) { return module.identifier == identifier; });
}

void OTPProducer::producerTransformTick() {
    onQueue([this] {
        // The counter adds up milliseconds between full point sets. With an interval of 1000 and a
        // limit of 2500, for example, it would run 0, 1000, 2000, 3000: the first three ticks send
        // changes only, the fourth sends the full set and puts the counter back to 0.
        const std::int64_t counter = transformCounter_;
        sendTransformMessages(counter > kFullPointSetAfter);
        transformCounter_ = counter > kFullPointSetAfter ? 0 : counter + transformInterval_;
    });
}

// The caller must hold pointsMutex_. Copies go into selected_, whose entries are reused from call
// to call so that their storage is kept. Entries past the returned count are left over from
// earlier calls and must not be read, which is why the caller takes only the first ones.
std::size_t OTPProducer::selectPoints(std::uint8_t systemNumber, bool fullPointSet) {
    std::size_t count = 0;
    for (ProducerPoint& point : points_) {
        if (point.address.systemNumber != systemNumber) continue;
        // A point without a sample time has no modules and nothing to send. In a change-only
        // message the point also needs a transmission left from its last change.
        if (point.hasRequestedModules && point.sampled && (fullPointSet || point.changeTransmitsRemaining >= 1)) {
            // Only what the pages carry: the names stay behind.
            ProducerPoint& copy =
                count < selected_.size() ? selected_[count] : selected_.emplace_back(point.address, point.priority, "");
            copy.address = point.address;
            copy.priority = point.priority;
            copy.sampled = point.sampled;
            copy.modules = point.modules;
            ++count;
        }
        point.hasChanges = false;
        // Counts down on full and change-only ticks alike. After a change the value is 4, 3, 2 and
        // 1 on the next four ticks for this system; from 0 on, only a full point set carries the
        // point.
        point.changeTransmitsRemaining = std::max(0, point.changeTransmitsRemaining - 1);
    }
    return count;
}

void OTPProducer::sendTransformMessages(bool fullPointSet) {
    // Taken once, so all systems in this tick are filtered by the same requests.
    const std::vector<OTPModuleIdentifier> requested = requestedIdentifiers();
    std::vector<std::pair<std::uint8_t, std::vector<Bytes>>> folios;
    for (std::uint8_t systemNumber : systemNumbers_) {
        const std::uint64_t timestamp = microsecondsSinceOrigin();
        // Each system has its own folio counter, indexed by system number, so its sequence does
        // not depend on how often other systems are sent.
        const Bytes otpLayer = buildOTPLayer(OTPLayer::Vector::transformMessage, cid_, nameData_,
                                             transformFolios_[systemNumber], 0, 0);
        const Bytes transformLayer = buildTransformLayer(systemNumber, timestamp, fullPointSet);
        std::size_t selected = 0;
        {
            // The lock covers only the copying. Assembling and sending the pages work on
            // selected_, so callers updating modules on other threads are not held up by them.
            std::lock_guard lock(pointsMutex_);
            selected = selectPoints(systemNumber, fullPointSet);
        }
        std::vector<Bytes> messages = assembleTransformFolio(
            otpLayer, transformLayer, std::span(selected_).first(selected), requested);
        // A system with nothing to send uses up no folio number, so its sequence has no gap when
        // it next sends.
        if (messages.empty()) continue;
        ++transformFolios_[systemNumber];
        folios.emplace_back(systemNumber, std::move(messages));
    }
    if (!sockets_.unicast) return;
    // The whole tick in one go, each group's pages in order.
    std::vector<std::string> groups;
    // At most two strings per system, one for each IP family: three systems need room for six.
    groups.reserve(folios.size() * 2);  // no reallocation: the datagrams point into it
    std::vector<ComponentSocketOps::Datagram> datagrams;
    for (const auto& [systemNumber, messages] : folios) {
        if (systemNumber < kMinSystemNumber || systemNumber > kMaxSystemNumber) continue;
        const bool v4 = ipMode_ != OTPIPMode::ipv6Only;
        const bool v6 = ipMode_ != OTPIPMode::ipv4Only;
        const std::string* groupV4 = v4 ? &groups.emplace_back(transformGroupIPv4(systemNumber)) : nullptr;
        const std::string* groupV6 = v6 ? &groups.emplace_back(transformGroupIPv6(systemNumber)) : nullptr;
        // With both families in use, each page goes to the IPv4 group and then to the IPv6 group.
        // Two pages make four datagrams: page one twice, then page two twice.
        for (const Bytes& message : messages) {
            if (groupV4) datagrams.push_back({message, groupV4, kOTPPort});
            if (groupV6) datagrams.push_back({message, groupV6, kOTPPort});
        }
    }
    sockets_.unicast->sendBatch(datagrams);
}

// MARK: points and modules

std::vector<ProducerPoint*> OTPProducer::pointsAt(const OTPAddress& address) {
    // The pointers lead into points_ and are void as soon as a point is added or removed, so they
    // may be used only while pointsMutex_ is held. The order is that of points_.
    std::vector<ProducerPoint*> found;
    for (ProducerPoint& point : points_) {
        if (point.address == address) found.push_back(&point);
    }
    return found;
}

ProducerPoint* OTPProducer::pointAt(const OTPAddress& address, std::uint8_t priority) {
    // At most one point can match, since producerAddPoint refuses a second one with the same
    // address and priority. The returned pointer is subject to the same limits as those from
    // pointsAt.
    for (ProducerPoint& point : points_) {
        if (point.address == address && point.priority == priority) return &point;
    }
    return nullptr;
}

Status<OTPPointValidationError> OTPProducer::producerAddPoint(OTPAddress address, std::optional<std::uint8_t> priority,
                                                              std::string name) {
    if (auto valid = validateOTPAddress(address); !valid.ok()) return valid;
    // Without a priority of its own the point gets the producer's.
    const std::uint8_t chosen = priority.value_or(priority_);
    if (!isValidPriority(chosen)) return fail(pointError(Kind::invalidPriority));
    return onQueue([&]() -> Status<OTPPointValidationError> {
        std::lock_guard points(pointsMutex_);
        if (pointAt(address, chosen)) return fail(pointError(Kind::exists));
        // The name is copied, not moved, because the loop over the siblings still needs it.
        points_.emplace_back(address, chosen, name);
        // The index holds positions in points_ and is rebuilt only when its size differs from that
        // of points_. Without clearing it, removing one of three points and then adding another
        // would give three again, and old positions would be used for the new list.
        pointsByAddress_.clear();
        // All points of one address carry the name given last.
        const Bytes nameData = points_.back().nameData;
        // The new point is among those found, but already has the name and is skipped.
        for (ProducerPoint* sibling : pointsAt(address)) {
            if (sibling->name == name) continue;
            sibling->name = name;
            sibling->nameData = nameData;
        }
        delayRefresh(refreshSystems | refreshNames);
        return Ok{};
    });
}

Status<OTPPointValidationError> OTPProducer::producerRemovePoint(OTPAddress address,
                                                                 std::optional<std::uint8_t> priority) {
    if (auto valid = validateAddressed(address, priority); !valid.ok()) return valid;
    return onQueue([&]() -> Status<OTPPointValidationError> {
        std::lock_guard points(pointsMutex_);
        const auto removed = std::erase_if(points_, [&](const ProducerPoint& point) {
            // Without a priority, every point at the address is removed.
            return point.address == address && (!priority || point.priority == *priority);
        });
        // The flag selects the wording of the log text: address alone, or address and priority.
        if (removed == 0) return fail(pointError(Kind::notExists, priority.has_value()));
        pointsByAddress_.clear();
        delayRefresh(refreshSystems | refreshNames);
        return Ok{};
    });
}

Status<OTPPointValidationError> OTPProducer::producerRenamePoint(OTPAddress address, std::string name) {
    if (auto valid = validateOTPAddress(address); !valid.ok()) return valid;
    return onQueue([&]() -> Status<OTPPointValidationError> {
        std::lock_guard points(pointsMutex_);
        const std::vector<ProducerPoint*> found = pointsAt(address);
        if (found.empty()) return fail(pointError(Kind::notExists, false));
        // Encoded once and then copied to every point of the address.
        const Bytes nameData = fixedWidthData(name, kNameFieldWidth);
        for (ProducerPoint* point : found) {
            if (point->name == name) continue;
            point->name = name;
            point->nameData = nameData;
        }
        // A name has no bearing on the system numbers, so only the names are refreshed.
        delayRefresh(refreshNames);
        return Ok{};
    });
}

Status<OTPPointValidationError> OTPProducer::producerAddModule(const OTPModule& module, OTPAddress address,
                                                               std::optional<std::uint8_t> priority) {
    if (auto valid = validateAddressed(address, priority); !valid.ok()) return valid;
    return onQueue([&]() -> Status<OTPPointValidationError> {
        std::lock_guard points(pointsMutex_);
        const std::vector<ProducerPoint*> found =
            priority ? std::vector<ProducerPoint*>{} : pointsAt(address);
        ProducerPoint* single = priority ? pointAt(address, *priority) : nullptr;
        // Nothing has been changed yet when no point matches. The flag in the error tells which
        // kind of search failed.
        if (priority ? single == nullptr : found.empty()) return fail(pointError(Kind::notExists, priority.has_value()));
        // One reading for all points, so the same change carries the same sample time at each of
        // them.
        const std::uint64_t sampled = microsecondsSinceOrigin();
        // Only the module's own type counts as requested, not the types it brings along.
        const bool requested = isRequested(moduleIdentifier(module));
        std::vector<OTPPointValidationError> errors;
        for (ProducerPoint* point : priority ? std::vector<ProducerPoint*>{single} : found) {
            // A refusal neither stops the loop nor undoes earlier additions. If one of three
            // points already has the module, the other two gain it and the result is moduleExists.
            if (auto added = point->addModule(module, sampled); !added.ok()) {
                errors.push_back(added.error());
            } else if (requested) {
                point->hasRequestedModules = true;
            }
        }
        // With a priority there is just one point, so its own error is the result; otherwise the
        // errors of all points are summed up.
        auto result = priority ? (errors.empty() ? Status<OTPPointValidationError>(Ok{}) : fail(errors.front()))
                               : summarise(errors, Kind::moduleSomeExist);
        if (result.ok()) delayRefresh(refreshSystems | refreshNames);
        return result;
    });
}

Status<OTPPointValidationError> OTPProducer::producerRemoveModule(OTPModuleIdentifier identifier, OTPAddress address,
                                                                  std::optional<std::uint8_t> priority) {
    if (auto valid = validateAddressed(address, priority); !valid.ok()) return valid;
    return onQueue([&]() -> Status<OTPPointValidationError> {
        std::lock_guard points(pointsMutex_);
        std::vector<ProducerPoint*> found = pointsAt(address);
        // Address and priority together name at most one point, so this leaves one entry or none.
        if (priority) std::erase_if(found, [&](const ProducerPoint* p) { return p->priority != *priority; });
        if (found.empty()) return fail(pointError(Kind::notExists, priority.has_value()));
        std::vector<OTPPointValidationError> errors;
        for (ProducerPoint* point : found) {
            if (auto removed = point->removeModule(identifier); !removed.ok()) errors.push_back(removed.error());
        }
        auto result = priority ? (errors.empty() ? Status<OTPPointValidationError>(Ok{}) : fail(errors.front()))
                               : summarise(errors, Kind::moduleSomeNotExist);
        // A point left without modules no longer counts towards the system numbers.
        if (result.ok()) delayRefresh(refreshSystems | refreshNames);
        return result;
    });
}

Status<OTPPointValidationError> OTPProducer::producerUpdateModule(const OTPModule& module, OTPAddress address,
                                                                  std::optional<std::uint8_t> priority) {
    // A batch of one, so the points are found through their index by address.
    const OTPModuleUpdate update{module, address, priority};
    // There is one result per update, so front() exists.
    return producerUpdateModules(std::span(&update, 1)).front();
}

// Runs on the calling thread and takes only pointsMutex_, without going through the queue. Each
// update gets one result, in the order of the updates, and a refused update does not stop those
// after it.
std::vector<Status<OTPPointValidationError>> OTPProducer::producerUpdateModules(
    std::span<const OTPModuleUpdate> updates) {
    std::vector<Status<OTPPointValidationError>> results;
    results.reserve(updates.size());
    {
        std::lock_guard points(pointsMutex_);
        // The points by address, rather than a walk over all of them per update.
        std::vector<std::pair<OTPAddress, std::size_t>>& byAddress = pointsByAddress_;
        // Adding and removing points clears the index, so a difference in size means that it has
        // to be rebuilt. While the set of points stays the same, later batches use it as it is.
        if (byAddress.size() != points_.size()) {
            byAddress.clear();
            for (std::size_t i = 0; i < points_.size(); ++i) byAddress.emplace_back(points_[i].address, i);
            // Sorts by address and then by position, so the points of one address form an unbroken
            // run in the order of points_.
            std::sort(byAddress.begin(), byAddress.end());
        }
        // One sample time for the whole batch, so modules updated together also carry the same
        // time.
        const std::uint64_t sampled = microsecondsSinceOrigin();
        std::vector<ProducerPoint*> found;
        std::optional<OTPAddress> foundAt;  // a point's modules mostly come one after another
        // Just past the last run found: callers mostly update their points in address order,
        // so the next address is mostly the next run.
        auto next = byAddress.begin();
        for (const OTPModuleUpdate& update : updates) {
            if (auto valid = validateAddressed(update.address, update.priority); !valid.ok()) {
                // The search state is left alone, so the next valid update can still use the last
                // run found.
                results.push_back(std::move(valid));
                continue;
            }
            const OTPAddress& address = update.address;
            // foundAt is empty at first and then unequal to any address, so the first valid update
            // looks its points up.
            if (foundAt != address) {
                // next is at the start of a run or at the end. For runs A, A, B, C and updates to
                // A, B, C, it moves to B and then to C without a search. Any other order falls
                // back to the binary search, where position 0 finds the first entry of the
                // address.
                auto it =
                    next != byAddress.end() && next->first == address
                        ? next
                        : std::lower_bound(byAddress.begin(), byAddress.end(), std::pair{address, std::size_t{0}});
                found.clear();
                // An address without points leaves found empty, which updateModule turns into
                // notExists.
                for (; it != byAddress.end() && it->first == address; ++it) found.push_back(&points_[it->second]);
                next = it;
                foundAt = address;
            }
            results.push_back(updateModule(update.module, found, update.priority, sampled));
        }
    }
    return results;
}

Status<OTPPointValidationError> OTPProducer::updateModule(const OTPModule& module,
                                                          std::span<ProducerPoint* const> found,
                                                          std::optional<std::uint8_t> priority, std::uint64_t sampled) {
    // Mostly one point per address: the result is its own.
    if (found.size() == 1 && (!priority || found.front()->priority == *priority)) {
        // Avoids building a list of errors for the usual case; the general path below would give
        // the same result.
        return found.front()->updateModule(module, sampled);
    }
    std::vector<OTPPointValidationError> errors;
    bool any = false;
    for (ProducerPoint* point : found) {
        // Points with another priority are neither changed nor counted as found.
        if (priority && point->priority != *priority) continue;
        any = true;
        if (auto updated = point->updateModule(module, sampled); !updated.ok()) errors.push_back(updated.error());
    }
    // Also reached with an empty list, when no point has the address.
    if (!any) return fail(pointError(Kind::notExists, priority.has_value()));
    // Values only: nothing the producer advertises changes.
    return priority ? (errors.empty() ? Status<OTPPointValidationError>(Ok{}) : fail(errors.front()))
                    : summarise(errors, Kind::moduleSomeNotExist);
}

void OTPProducer::producerResetTransformFolios(const std::optional<std::vector<std::uint8_t>>& systemNumbers) {
    onQueue([&] {
        // No list means every system; an empty list resets none.
        if (!systemNumbers) {
            transformFolios_.fill(0);
        } else {
            for (std::uint8_t number : *systemNumbers) {
                // The system number is the index into the array, so a number beyond its end is
                // passed over.
                if (number < transformFolios_.size()) transformFolios_[number] = 0;
            }
        }
        const std::size_t count = systemNumbers ? systemNumbers->size() : kMaxSystemNumber;
        debugLog("Reset " + std::to_string(count) + " transform message folio numbers to 0");
    });
}

// MARK: receive path

ProducerConsumer* OTPProducer::findConsumer(const Uuid& cid) {
    // The records are held by unique_ptr, so a returned pointer stays valid while consumers_
    // grows, until that record itself is erased.
    for (const auto& consumer : consumers_) {
        if (consumer->cid == cid) return consumer.get();
    }
    return nullptr;
}

// Returns null when the list is full and no consumer is offline. Callers then go on without a
// record: the module request or reply has already been dealt with, but the consumer is not
// reported.
ProducerConsumer* OTPProducer::addConsumer(const OTPLayer& layer, const std::string& host, bool isIPv6) {
    if (consumers_.size() >= kMaxConsumers) {
        auto oldest = consumers_.end();
        for (auto it = consumers_.begin(); it != consumers_.end(); ++it) {
            // Only offline consumers may be displaced. The check of offlineSince also guards the
            // two dereferences below.
            if ((*it)->notifiedState != OTPComponentState::offline || !(*it)->offlineSince) continue;
            // The earliest time wins, meaning the longest absence: of consumers offline since 10,
            // 5 and 8 seconds, the one since 5 is given up.
            if (oldest == consumers_.end() || *(*it)->offlineSince < *(*oldest)->offlineSince) oldest = it;
        }
        if (oldest == consumers_.end()) return nullptr;
        consumers_.erase(oldest);
    }
    auto consumer = std::make_unique<ProducerConsumer>();
    consumer->cid = layer.cid;
    consumer->name = layer.componentName;
    consumer->ipMode = familyMode(isIPv6);
    consumer->ipAddresses = {host};
    // Starts the silence check for this consumer, which passes over records without a time.
    consumer->receivedAdvertisement = clock_.now();
    consumers_.push_back(std::move(consumer));
    return consumers_.back().get();
}

void OTPProducer::receive(ByteView data, const std::string& host, std::uint16_t port, bool isIPv6) {
    auto parsed = parseOTPLayer(data);
    if (!parsed.ok()) {
        const OTPLayerValidationError& error = parsed.error();
        // A datagram of the wrong length or without the packet identifier is dropped without a
        // report, since it need not be an OTP message at all. Other faults in the layer are
        // reported.
        if (error.kind == OTPLayerValidationError::Kind::lengthOutOfRange ||
            error.kind == OTPLayerValidationError::Kind::invalidPacketIdentifier) {
            return;
        }
        reportLayerError(error.logDescription());
        return;
    }
    const OTPLayer& layer = *parsed;
    // The producer's own messages can come back to it through multicast, and transform messages
    // are meant for consumers.
    if (layer.cid == cid_ || layer.vector == OTPLayer::Vector::transformMessage) return;
    auto advertisement = parseAdvertisementLayer(layer.data);
    if (!advertisement.ok()) {
        reportLayerError(advertisement.error().logDescription());
        return;
    }

    ProducerConsumer* consumer = findConsumer(layer.cid);
    if (consumer) {
        // A consumer that comes back may have started its folio numbers again, so the old ones are
        // forgotten. The IP mode starts over from the family of this message. The state stays
        // offline until updateConsumer sets it.
        if (consumer->notifiedState == OTPComponentState::offline) {
            consumer->ipMode = familyMode(isIPv6);
            consumer->systemAdvertisementFolio.reset();
            consumer->nameAdvertisementFolio.reset();
            consumer->moduleAdvertisementFolio.reset();
        } else if (consumer->ipMode == OTPIPMode::ipv4Only && isIPv6) {
            updateConsumerAddresses(host, true, *consumer);
        } else if (consumer->ipMode != OTPIPMode::ipv4Only && !isIPv6) {
            // A consumer heard on IPv6 is served through its IPv6 messages.
            updateConsumerAddresses(host, false, *consumer);
            // Leaving here keeps the IPv4 copy of a message away from the folio check and the
            // handlers, while its address has still been recorded.
            return;
        }
    }

    if (consumer && consumer->notifiedState != OTPComponentState::offline) {
        // The three kinds of advertisement are numbered separately, so each is checked against its
        // own folio.
        const PagedFolio& folio = advertisement->vector == AdvertisementLayer::Vector::module
                                      ? consumer->moduleAdvertisementFolio
                                  : advertisement->vector == AdvertisementLayer::Vector::name
                                      ? consumer->nameAdvertisementFolio
                                      : consumer->systemAdvertisementFolio;
        if (!folio.accepts(layer.folio, layer.page)) {
            // The message is dropped, but the delegate learns of the higher error count.
            ++consumer->sequenceErrors;
            reportStatus(consumer->status());
            return;
        }
    }

    switch (advertisement->vector) {
        case AdvertisementLayer::Vector::module:
            handleModuleAdvertisement(layer, advertisement->data, isIPv6, host, consumer);
            return;
        case AdvertisementLayer::Vector::name:
            handleRequest(false, layer, advertisement->data, isIPv6, host, port, consumer);
            return;
        case AdvertisementLayer::Vector::system:
            handleRequest(true, layer, advertisement->data, isIPv6, host, port, consumer);
            return;
    }
}

void OTPProducer::updateConsumerAddresses(const std::string& host, bool isIPv6, ProducerConsumer& consumer) {
    const OTPIPMode merged = mergedIPMode(consumer.ipMode, isIPv6);
    // Reports only news: a known address with an unchanged IP mode ends here.
    if (containsAddress(consumer.ipAddresses, host) && merged == consumer.ipMode) return;
    consumer.ipAddresses = addressesWith(consumer.ipAddresses, host);
    consumer.ipMode = merged;
    reportStatus(consumer.status());
}

// Takes over what a message says about a known consumer and reports it at most once. identifiers
// is null for system and name requests, which carry no module list, and the stored list is then
// kept.
void OTPProducer::updateConsumer(ProducerConsumer& consumer, const OTPLayer& layer, const std::string& host,
                                 bool isIPv6, const std::vector<OTPModuleIdentifier>* identifiers) {
    const OTPIPMode merged = mergedIPMode(consumer.ipMode, isIPv6);
    const bool changed = consumer.notifiedState == OTPComponentState::offline ||
                         consumer.name != layer.componentName || !containsAddress(consumer.ipAddresses, host) ||
                         merged != consumer.ipMode || (identifiers && *identifiers != consumer.moduleIdentifiers);
    // A consumer that repeats the same advertisement causes no report. Its time of receipt has
    // already been renewed by the caller.
    if (!changed) return;
    if (consumer.notifiedState == OTPComponentState::offline) {
        // This is where a returning consumer counts as online again, so the silence check can
        // report it offline another time.
        consumer.notifiedState = OTPComponentState::advertising;
        consumer.offlineSince.reset();
    }
    consumer.name = layer.componentName;
    consumer.ipAddresses = addressesWith(consumer.ipAddresses, host);
    consumer.ipMode = merged;
    if (identifiers) consumer.moduleIdentifiers = *identifiers;
    reportStatus(consumer.status());
}

void OTPProducer::handleModuleAdvertisement(const OTPLayer& layer, ByteView payload, bool isIPv6,
                                            const std::string& host, ProducerConsumer* consumer) {
    const std::string cidText = layer.cid.toString();
    debugLog("Received module advertisement message from " + layer.componentName + " " + cidText);
    auto parsed = parseModuleAdvertisementLayer(payload);
    if (!parsed.ok()) {
        reportLayerError(parsed.error().logDescription());
        return;
    }
    const std::vector<OTPModuleIdentifier>& received = *parsed;
    debugLog("Received module identifiers " + moduleIdentifiersText(received) + " from " + cidText);

    // Each requested type, with the types it needs beside it, requested now; the others keep
    // the time they were last asked for.
    const dispatch::TimePoint now = clock_.now();
    // The map removes duplicates and keeps the identifiers sorted, which the comparison and the
    // binary search further down depend on.
    std::map<OTPModuleIdentifier, dispatch::TimePoint> merged;
    for (const OTPModuleIdentifier& identifier : received) {
        merged[identifier] = now;
        for (const AssociatedModuleType& association : associatedModuleTypes()) {
            // If type A needs type B, a request for A alone enters both with the same time, so B
            // does not go stale before A.
            if (association.moduleType.identifier == identifier) merged[association.requiredType.identifier] = now;
        }
    }
    // emplace does not replace an existing entry. With A and C stored at time 5 and A received at
    // time 12, A keeps 12 and C enters with 5.
    for (const RequestedModule& module : moduleIdentifiers_) merged.emplace(module.identifier, module.notified);
    std::vector<RequestedModule> modules;
    modules.reserve(merged.size());
    for (const auto& [identifier, notified] : merged) modules.push_back({identifier, notified});
    std::vector<OTPModuleIdentifier> identifiers;
    for (const RequestedModule& module : modules) identifiers.push_back(module.identifier);
    debugLog("Resulting modules " + moduleIdentifiersText(identifiers));

    // Has to come before the new list is stored. Both lists are sorted, so a difference means
    // another set of types; renewed times alone do not lead to a walk over the points.
    const bool identifiersChanged = identifiers != requestedIdentifiers();
    moduleIdentifiers_ = std::move(modules);
    if (identifiersChanged) {
        std::lock_guard points(pointsMutex_);
        for (ProducerPoint& point : points_) {
            // Worked out afresh for each point, from all of its modules, including those added as
            // requirements of others.
            point.hasRequestedModules = std::any_of(point.modules.begin(), point.modules.end(), [&](const OTPModule& m) {
                return std::binary_search(identifiers.begin(), identifiers.end(), moduleIdentifier(m));
            });
        }
        // pointsMutex_ is still held here and updateSystemNumbers locks it, so the call is queued
        // to run later. The weak pointer makes it do nothing if the producer is gone by then.
        queue_.async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->updateSystemNumbers();
        });
    }

    // The requested types have been merged by now, so they count even if there is no room for a
    // record of the consumer.
    if (!consumer) {
        consumer = addConsumer(layer, host, isIPv6);
        if (!consumer) return;
        consumer->moduleAdvertisementFolio.record(layer.folio, layer.page);
        consumer->moduleIdentifiers = received;
        reportStatus(consumer->status());
        return;
    }
    // Further pages of one advertisement add to what its earlier pages asked for.
    std::vector<OTPModuleIdentifier> asked;
    // Has to be asked before record stores this folio. If folio 7 asks for A on one page and B on
    // the next, the result is A and B; folio 8 asking only for B then starts from an empty list
    // and leaves B.
    if (consumer->moduleAdvertisementFolio.isCurrent(layer.folio)) asked = consumer->moduleIdentifiers;
    for (const OTPModuleIdentifier& identifier : received) {
        if (std::find(asked.begin(), asked.end(), identifier) == asked.end()) asked.push_back(identifier);
    }
    consumer->moduleAdvertisementFolio.record(layer.folio, layer.page);
    consumer->receivedAdvertisement = now;
    updateConsumer(*consumer, layer, host, isIPv6, &asked);
}

void OTPProducer::handleRequest(bool system, const OTPLayer& layer, ByteView payload, bool isIPv6,
                                const std::string& host, std::uint16_t port, ProducerConsumer* consumer) {
    if (system) {
        auto parsed = parseSystemAdvertisementLayer(payload, layerErrorReporter());
        if (!parsed.ok()) {
            reportLayerError(parsed.error().logDescription());
            return;
        }
        if (!parsed->isRequest) return;  // replies are for consumers
    } else {
        auto parsed = parseNameAdvertisementLayer(payload);
        if (!parsed.ok()) {
            reportLayerError(parsed.error().logDescription());
            return;
        }
        if (!parsed->isRequest) return;
    }

    // An IPv6 reply goes out on the interface the request came in on. Our socket layer
    // already gives a link-local sender with its scope ("fe80::1%lo"); a second one would
    // make the address unreadable.
    const bool scoped = host.find('%') != std::string::npos;
    // A request from "fe80::1" on interface "eth0" is answered at "fe80::1%eth0"; "fe80::1%lo" and
    // IPv4 addresses stay as they are. The reply goes to the port the request came from, and is
    // scheduled before the consumer is recorded, so a full consumer list does not prevent it.
    scheduleReply(system, AdvertisementTarget{isIPv6 && !scoped ? host + "%" + interface_ : host, port});

    auto recordFolio = [&](ProducerConsumer& record) {
        (system ? record.systemAdvertisementFolio : record.nameAdvertisementFolio).record(layer.folio, layer.page);
    };
    if (!consumer) {
        consumer = addConsumer(layer, host, isIPv6);
        if (consumer) {
            recordFolio(*consumer);
            reportStatus(consumer->status());
        }
    } else {
        recordFolio(*consumer);
        // A request counts as a sign of life just as a module advertisement does.
        consumer->receivedAdvertisement = clock_.now();
        updateConsumer(*consumer, layer, host, isIPv6, nullptr);
    }
    debugLog(std::string(system ? "Received system advertisement message from " : "Received name advertisement message from ") +
             layer.componentName + " " + layer.cid.toString());
}

// MARK: queries

std::vector<std::uint8_t> OTPProducer::systemNumbers() const {
    // The queries hand out copies taken on the queue, so the caller's result does not change with
    // the producer.
    return onQueue([this] { return systemNumbers_; });
}

std::vector<AddressPointDescription> OTPProducer::nameAddressPointDescriptions() const {
    return onQueue([this] { return nameAddressPointDescriptions_; });
}

std::vector<OTPModuleIdentifier> OTPProducer::moduleIdentifiers() const {
    // Includes the types added because a requested type needs them, not only those the consumers
    // named.
    return onQueue([this] { return requestedIdentifiers(); });
}

std::vector<ProducerPoint> OTPProducer::points() const {
    return onQueue([this] {
        // Being on the queue is not enough here, because producerUpdateModules writes to the
        // points from other threads. The copy is complete before the lock is released.
        std::lock_guard points(pointsMutex_);
        return points_;
    });
}

std::vector<OTPConsumerStatus> OTPProducer::consumerStatuses() const {
    return onQueue([this] {
        std::vector<OTPConsumerStatus> statuses;
        statuses.reserve(consumers_.size());
        // Offline consumers are included for as long as their record is kept.
        for (const auto& consumer : consumers_) statuses.push_back(consumer->status());
        return statuses;
    });
}

}  // namespace pelomar::otp
