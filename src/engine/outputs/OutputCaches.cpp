/*
 * Keeps, for each OSC or UDP output system, the latest value of every matching conversion as a
 * ready message, and turns these messages into the sends of a collection pass. Incoming values are
 * split by type, queued to the cache of that type and applied there; a pass runs on the same queue
 * and returns the messages whether or not they changed since the last one. Messages and their
 * index belong to that queue, while the time stamps sit behind a mutex, so they can be read
 * without waiting for queued work.
 */
#include "engine/outputs/OutputCaches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "app/Display.h"
#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"
#include "model/Conversion.h"
#include "model/OutputSystem.h"
#include "model/TextReplace.h"

namespace pelomar {

namespace {

// The whole marker is replaced, equals sign included: with the number 5, a UDP template "level=%@"
// becomes "level5".
constexpr std::string_view kPlaceholder = "=%@";

// The desk's enable counts only while desk control is on; without it, the conversion's own enable
// decides alone.
bool isSendable(const Conversion& conversion) {
    return conversion.enabled() && (!conversion.deskControl() || conversion.deskEnabled());
}

// Each cache is given the full conversion list and picks out its own type while it is constructed.
std::vector<std::shared_ptr<OutputCache>> buildCaches(const OutputCaches::OutputSystemList& outputSystems,
                                                      const OutputCache::ConversionList& conversions,
                                                      const OutputCaches::QueueFactory& makeQueue) {
    std::vector<std::shared_ptr<OutputCache>> caches;
    for (const std::shared_ptr<OutputSystem>& system : outputSystems) {
        switch (system->type()) {
            case OutputSystemType::osc:
                caches.push_back(
                    std::make_shared<OutputCache_OSC>(conversions, makeQueue(OutputCache_OSC::kQueueLabel)));
                break;
            case OutputSystemType::udp:
                caches.push_back(
                    std::make_shared<OutputCache_UDP>(conversions, makeQueue(OutputCache_UDP::kQueueLabel)));
                break;
            // No cache is built for sACN, so looking one up by that type gives null and callers
            // have to check for it.
            case OutputSystemType::sAcn: break;
        }
    }
    return caches;
}

}  // namespace

std::optional<std::string> outputNumberText(double value, bool integerOutput) {
    // Has to come before the integer path, because casting NaN or an infinity to an integer is
    // undefined.
    if (!std::isfinite(value)) return std::nullopt;
    if (!integerOutput) return logValueText(value);
    // 2^63 is the first double past the signed range; casting it would be undefined.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::to_string(std::numeric_limits<std::int64_t>::max());
    // The comparison is strict because -2^63 itself fits the signed range and casts exactly. In
    // range, the cast drops the fraction: 2.9 gives "2" and -2.9 gives "-2".
    if (value < -kLimit) return std::to_string(std::numeric_limits<std::int64_t>::min());
    return std::to_string(static_cast<std::int64_t>(value));
}

OutputCache::OutputCache(OutputSystemType type, std::unique_ptr<dispatch::Queue> queue)
    : outputSystemType_(type), queue_(std::move(queue)) {}

// Reaches the pure virtual makeMessage through append, so it must be called from a derived
// constructor and not from this class's own.
void OutputCache::addInitial(const ConversionList& conversions) {
    for (const std::shared_ptr<Conversion>& conversion : conversions) {
        if (conversion->outputSystemType() == outputSystemType_) append(conversion);
    }
}

void OutputCache::append(const std::shared_ptr<Conversion>& conversion) {
    OutputCacheMessage message = makeMessage(*conversion);
    // makeMessage leaves this null. It must be set before the message is stored, since apply and
    // the passes dereference it; it also keeps the conversion alive, so the raw pointer used as
    // index key cannot come to mean another object.
    message.conversion = conversion;
    index_.emplace(conversion.get(), messages_.size());
    messages_.push_back(std::move(message));
}

OutputCache::~OutputCache() = default;

void OutputCache::finishQueuedWork() {
    // The queue is serial, so this empty task returns only after all work queued before it has
    // run. Calling it on the queue itself would wait for itself.
    queue_->sync([] {});
}

bool OutputCache::dirtyDisplay() const {
    return dispatch::runOrSync(*queue_, [this] {
        std::lock_guard guard(stamps_);
        return dirtyDisplay_;
    });
}

bool OutputCache::takeDirtyDisplay() {
    return dispatch::runOrSync(*queue_, [this] {
        std::lock_guard guard(stamps_);
        // Reading and clearing under one lock leaves no gap in which a newly set mark could be
        // lost.
        return std::exchange(dirtyDisplay_, false);
    });
}

std::vector<OutputCacheMessage> OutputCache::messages() const {
    return queue_->sync([this] { return messages_; });
}

// Takes only the lock and does not wait for the queue, so an update still queued is not yet
// reflected.
std::optional<dispatch::TimePoint> OutputCache::lastIn() const {
    std::lock_guard guard(stamps_);
    return lastIn_;
}

std::optional<dispatch::TimePoint> OutputCache::lastOut() const {
    std::lock_guard guard(stamps_);
    return lastOut_;
}

void OutputCache::markIn() {
    const dispatch::TimePoint now = queue_->clock().now();
    std::lock_guard guard(stamps_);
    dirtyDisplay_ = true;
    lastIn_ = now;
}

void OutputCache::markOut() {
    const dispatch::TimePoint now = queue_->clock().now();
    std::lock_guard guard(stamps_);
    lastOut_ = now;
}

// The pointer goes into messages_ and is valid only until the next append or erase, so use it
// within the same task.
OutputCacheMessage* OutputCache::find(const Conversion& conversion) {
    const auto found = index_.find(&conversion);
    return found == index_.end() ? nullptr : &messages_[found->second];
}

void OutputCache::rebuildIndex() {
    index_.clear();
    for (std::size_t position = 0; position < messages_.size(); ++position) {
        index_.emplace(messages_[position].conversion.get(), position);
    }
}

void OutputCache::update(std::vector<ConversionValue> values) {
    queue_->async([this, values = std::move(values)] {
        // Marks the cache even when none of the values has a message here.
        markIn();
        for (const ConversionValue& value : values) {
            if (OutputCacheMessage* message = find(*value.conversion)) apply(*message, value.value);
        }
    });
}

void OutputCache::add(const std::shared_ptr<Conversion>& conversion) {
    queue_->async([this, conversion] {
        // Checked inside the task, so it sees the adds and removes queued earlier; adding a
        // conversion twice keeps the first message and its value.
        if (!find(*conversion)) append(conversion);
    });
}

void OutputCache::remove(const std::shared_ptr<Conversion>& conversion) {
    queue_->async([this, conversion] {
        const auto found = index_.find(conversion.get());
        if (found == index_.end()) return;
        messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(found->second));
        // An erase shifts every later message: removing position 1 of four moves 2 and 3 down to 1
        // and 2, so their index entries would point at the wrong messages.
        rebuildIndex();
    });
}

// Exit sends exist for OSC alone; a UDP cache inherits these empty versions and ignores the
// request.
void OutputCache::requestExitSend(const std::shared_ptr<Conversion>&) {}
void OutputCache::cancelExitSend(const std::shared_ptr<Conversion>&) {}

// Waits for the queue, which is why capturing the argument by reference works. UDP messages carry
// no arguments, so a UDP cache answers 0.0 for every conversion.
double OutputCache::value(const std::shared_ptr<Conversion>& conversion) const {
    return queue_->sync([this, &conversion] {
        const auto found = index_.find(conversion.get());
        if (found == index_.end()) return 0.0;
        const std::vector<double>& arguments = messages_[found->second].arguments;
        return arguments.empty() ? 0.0 : arguments.front();
    });
}

OutputCache_OSC::OutputCache_OSC(const ConversionList& conversions, std::unique_ptr<dispatch::Queue> queue)
    : OutputCache(OutputSystemType::osc, std::move(queue)) {
    addInitial(conversions);
}

OutputCache_OSC::~OutputCache_OSC() { finishQueuedWork(); }

// The value travels as an OSC argument, so the marker is cut out of the address instead of being
// filled in.
OutputCacheMessage OutputCache_OSC::makeMessage(const Conversion& conversion) const {
    std::string address = conversion.output();
    replaceAll(address, kPlaceholder, "");
    return {std::move(address), {0.0}, false, nullptr};
}

void OutputCache_OSC::apply(OutputCacheMessage& message, double value) const {
    if (message.arguments.empty()) message.arguments.push_back(value);
    else message.arguments.front() = value;
}

void OutputCache_OSC::requestExitSend(const std::shared_ptr<Conversion>& conversion) {
    queue().async([this, conversion] {
        // Read when the task runs, not when the request is made, so a setting changed in between
        // counts.
        if (!conversion->sneakOnDisable()) return;
        if (OutputCacheMessage* message = find(*conversion)) message->needsExitSend = true;
    });
}

void OutputCache_OSC::cancelExitSend(const std::shared_ptr<Conversion>& conversion) {
    queue().async([this, conversion] {
        if (OutputCacheMessage* message = find(*conversion)) message->needsExitSend = false;
    });
}

// Two passes over the messages put all value sends ahead of the exit sends. The second does not
// test whether the conversion is sendable, so a conversion that has just been disabled still gets
// its exit send.
std::vector<OutputCache_OSC::MessageSend> OutputCache_OSC::collectSends() {
    return queue().sync([this] {
        std::vector<MessageSend> sends;
        std::vector<OutputCacheMessage>& messages = internalMessages();
        for (const OutputCacheMessage& message : messages) {
            const Conversion& conversion = *message.conversion;
            if (!isSendable(conversion) || conversion.changesInProgress()) continue;
            const bool integer = conversion.integerOutput();
            // A copy, so that clamping changes what is sent and not the cached value.
            std::vector<double> arguments = message.arguments;
            if (integer) {
                // The sender turns these into 32-bit integers; NaN has no such value.
                if (!arguments.empty() && std::isnan(arguments.front())) continue;
                // An integer send of 3000000000 goes out as 2147483647. Fractions stay as they are
                // here; only the range is limited.
                for (double& argument : arguments) {
                    argument = std::clamp(argument, double(std::numeric_limits<std::int32_t>::min()),
                                          double(std::numeric_limits<std::int32_t>::max()));
                }
            }
            sends.push_back({message.command, std::move(arguments), integer});
        }
        for (OutputCacheMessage& message : messages) {
            if (!message.needsExitSend) continue;
            const Conversion& conversion = *message.conversion;
            sends.push_back({conversion.sneakCommandAddress(logValueText(conversion.exitTime())), std::nullopt,
                             conversion.integerOutput()});
            // Cleared in the same task that collects it, so one request yields one exit send.
            message.needsExitSend = false;
        }
        markOut();
        return sends;
    });
}

OutputCache_UDP::OutputCache_UDP(const ConversionList& conversions, std::unique_ptr<dispatch::Queue> queue)
    : OutputCache(OutputSystemType::udp, std::move(queue)) {
    addInitial(conversions);
}

OutputCache_UDP::~OutputCache_UDP() { finishQueuedWork(); }

OutputCacheMessage OutputCache_UDP::makeMessage(const Conversion& conversion) const {
    std::string text = conversion.output();
    // Gives the datagram a complete text before the first value arrives, since a pass may already
    // collect it.
    replaceAll(text, kPlaceholder, "0");
    return {std::move(text), {}, false, nullptr};
}

void OutputCache_UDP::apply(OutputCacheMessage& message, double value) const {
    const Conversion& conversion = *message.conversion;
    std::optional<std::string> number = outputNumberText(value, conversion.integerOutput());
    // Leaving before the command is touched keeps the last good text in place.
    if (!number) return;
    // The template is read again, so an edit shows with the next value.
    std::string text = conversion.output();
    replaceAll(text, kPlaceholder, *number);
    message.command = std::move(text);
}

std::vector<std::string> OutputCache_UDP::collectTexts() {
    return queue().sync([this] {
        std::vector<std::string> texts;
        for (const OutputCacheMessage& message : internalMessages()) {
            if (isSendable(*message.conversion)) texts.push_back(message.command);
        }
        markOut();
        return texts;
    });
}

OutputCaches::OutputCaches(const OutputSystemList& outputSystems, const OutputCache::ConversionList& conversions,
                           const QueueFactory& makeQueue, std::function<void()> requestFullRefresh)
    : caches_(buildCaches(outputSystems, conversions, makeQueue)),
      requestFullRefresh_(requestFullRefresh ? std::move(requestFullRefresh)
                                             : std::function<void()>([] { Display::shared().requestFullRefresh(); })) {}

// Each call of the returned factory makes a new queue, so caches built with it do not share one.
OutputCaches::QueueFactory OutputCaches::serialQueues() {
    return [](std::string label) -> std::unique_ptr<dispatch::Queue> {
        return std::make_unique<dispatch::SerialQueue>(std::move(label));
    };
}

OutputCache* OutputCaches::cache(OutputSystemType type) const {
    for (const std::shared_ptr<OutputCache>& cache : caches_) {
        if (cache->outputSystemType() == type) return cache.get();
    }
    return nullptr;
}

OutputCache_OSC* OutputCaches::oscCache() const {
    // The cast holds because buildCaches pairs each type with its class; a null result stays null.
    return static_cast<OutputCache_OSC*>(cache(OutputSystemType::osc));
}

OutputCache_UDP* OutputCaches::udpCache() const {
    return static_cast<OutputCache_UDP*>(cache(OutputSystemType::udp));
}

OutputCache* OutputCaches::cacheOf(const Conversion& conversion) const {
    return cache(conversion.outputSystemType());
}

// Splitting first gives each cache one task for the whole list, with the order within a type kept.
void OutputCaches::feed(const std::vector<ConversionValue>& values) {
    std::vector<ConversionValue> osc;
    std::vector<ConversionValue> udp;
    for (const ConversionValue& value : values) {
        switch (value.conversion->outputSystemType()) {
            case OutputSystemType::osc: osc.push_back(value); break;
            case OutputSystemType::udp: udp.push_back(value); break;
            case OutputSystemType::sAcn: break;
        }
    }
    // An empty list is not queued, as update would mark the display dirty and move the last-in
    // time without any value.
    if (OutputCache* target = cache(OutputSystemType::osc); target && !osc.empty()) target->update(std::move(osc));
    if (OutputCache* target = cache(OutputSystemType::udp); target && !udp.empty()) target->update(std::move(udp));
}

void OutputCaches::add(const std::shared_ptr<Conversion>& conversion) {
    if (OutputCache* target = cacheOf(*conversion)) target->add(conversion);
    // Asked for as soon as the work is queued, which may be before the cache has carried it out.
    requestFullRefresh_();
}

void OutputCaches::remove(const std::shared_ptr<Conversion>& conversion) {
    if (OutputCache* target = cacheOf(*conversion)) target->remove(conversion);
    requestFullRefresh_();
}

void OutputCaches::refresh(const std::shared_ptr<Conversion>& conversion) {
    if (OutputCache* target = cacheOf(*conversion)) {
        // Both tasks run in this order on the serial queue. The new message starts without the old
        // one's exit request, and without the remove the add would find the old message and do
        // nothing.
        target->remove(conversion);
        target->add(conversion);
    }
    requestFullRefresh_();
}

void OutputCaches::cancelExitSend(const std::shared_ptr<Conversion>& conversion) {
    if (OutputCache* target = cacheOf(*conversion)) target->cancelExitSend(conversion);
}

void OutputCaches::requestExitSend(const std::shared_ptr<Conversion>& conversion) {
    if (OutputCache* target = cacheOf(*conversion)) target->requestExitSend(conversion);
}

}  // namespace pelomar
