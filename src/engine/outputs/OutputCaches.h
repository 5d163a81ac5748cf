#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/dispatch/Clock.h"
#include "model/ConversionOutput.h"
#include "model/OutputSystemType.h"

namespace pelomar {

namespace dispatch {
class Queue;
}
class Conversion;
class OutputSystem;

// What one evaluation hands to level writing and the output caches.
struct ConversionValue {
    std::shared_ptr<Conversion> conversion;
    double value = 0;
};

// The one message that stands for a conversion's latest value. OSC: `command` is the
// address and `arguments` the one value (0.0 until the first arrives); UDP: `command` is
// the whole datagram text and `arguments` stays empty. A message belongs to its very
// conversion object: lookups compare identity, never contents.
struct OutputCacheMessage {
    std::string command;
    std::vector<double> arguments;
    bool needsExitSend = false;  // OSC only: the next collection pass adds the exit sneak
    std::shared_ptr<Conversion> conversion;
};

// One cache per OSC or UDP output system. Its messages live on its own serial queue: the
// per-conversion calls and update only queue work and return at once; value, messages and
// the collection passes wait for the queue, so a pass sees everything queued before it.
// None of the waiting calls may be made on the cache's queue.
class OutputCache {
public:
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;

    virtual ~OutputCache();
    OutputCache(const OutputCache&) = delete;
    OutputCache& operator=(const OutputCache&) = delete;

    dispatch::Queue& queue() const { return *queue_; }
    OutputSystemType outputSystemType() const { return outputSystemType_; }

    // Values arrived since the viewer last redrew; read on the cache's queue, after the
    // values queued before the call.
    bool dirtyDisplay() const;
    // Whether values arrived since the last take, and clears that in the same step on the
    // cache's queue, so values landing after the take mark the cache again.
    bool takeDirtyDisplay();
    // A copy of the messages, in the order they were added.
    std::vector<OutputCacheMessage> messages() const;
    // The last update and the last collection pass.
    std::optional<dispatch::TimePoint> lastIn() const;
    std::optional<dispatch::TimePoint> lastOut() const;

    // The latest value of each listed conversion; values of conversions without a message
    // are dropped. Applied in list order as one task, so the later of two values wins.
    void update(std::vector<ConversionValue> values);
    void add(const std::shared_ptr<Conversion>& conversion);
    void remove(const std::shared_ptr<Conversion>& conversion);
    virtual void requestExitSend(const std::shared_ptr<Conversion>& conversion);
    virtual void cancelExitSend(const std::shared_ptr<Conversion>& conversion);
    // The message's value, 0.0 when there is none.
    double value(const std::shared_ptr<Conversion>& conversion) const;

protected:
    OutputCache(OutputSystemType type, std::unique_ptr<dispatch::Queue> queue);
    // A message for every conversion of the cache's type, enabled or not, in list order.
    // Run by the kinds' constructors, before anyone else sees the cache.
    void addInitial(const ConversionList& conversions);

    // Command and arguments from the conversion's current template (value 0).
    virtual OutputCacheMessage makeMessage(const Conversion& conversion) const = 0;
    virtual void apply(OutputCacheMessage& message, double value) const = 0;

    // On the queue only.
    std::vector<OutputCacheMessage>& internalMessages() { return messages_; }
    OutputCacheMessage* find(const Conversion& conversion);
    void markOut();
    // For the kinds' destructors: queued work calls their overrides, so it has to finish
    // while they still exist.
    void finishQueuedWork();

private:
    void markIn();
    void append(const std::shared_ptr<Conversion>& conversion);
    void rebuildIndex();

    OutputSystemType outputSystemType_;
    mutable std::mutex stamps_;
    bool dirtyDisplay_ = true;
    std::optional<dispatch::TimePoint> lastIn_;
    std::optional<dispatch::TimePoint> lastOut_;
    std::vector<OutputCacheMessage> messages_;  // on queue_
    // Position of each conversion's message, so a batch of values costs no list walks.
    std::unordered_map<const Conversion*, std::size_t> index_;  // on queue_
    // Last, so work still queued runs while the messages are there.
    std::unique_ptr<dispatch::Queue> queue_;
};

class OutputCache_OSC final : public OutputCache {
public:
    static constexpr const char* kQueueLabel = "com.brenholt.Pelomar.outputCacheQueue_OSC";

    struct MessageSend {
        std::string command;
        std::optional<std::vector<double>> arguments;  // none for an exit send
        bool integerOutput = false;
        friend bool operator==(const MessageSend&, const MessageSend&) = default;
    };

    OutputCache_OSC(const ConversionList& conversions, std::unique_ptr<dispatch::Queue> queue);
    ~OutputCache_OSC() override;

    void requestExitSend(const std::shared_ptr<Conversion>& conversion) override;
    void cancelExitSend(const std::shared_ptr<Conversion>& conversion) override;

    // The sendable messages (enabled, desk control off or desk-enabled, no change in
    // progress) in order, then every due exit sneak, whose flags are then cleared. An
    // integer send whose value is not a number is left out and the others are clamped to
    // the 32-bit range, so the sender's cast is always defined. Waits for the queue.
    std::vector<MessageSend> collectSends();

private:
    OutputCacheMessage makeMessage(const Conversion& conversion) const override;
    void apply(OutputCacheMessage& message, double value) const override;
};

class OutputCache_UDP final : public OutputCache {
public:
    static constexpr const char* kQueueLabel = "com.brenholt.Pelomar.outputCacheQueue_UDP";

    OutputCache_UDP(const ConversionList& conversions, std::unique_ptr<dispatch::Queue> queue);
    ~OutputCache_UDP() override;

    // The texts of the enabled messages whose conversion is not desk-held, in order; a
    // change in progress does not hold a UDP message back. Waits for the queue.
    std::vector<std::string> collectTexts();

private:
    OutputCacheMessage makeMessage(const Conversion& conversion) const override;
    void apply(OutputCacheMessage& message, double value) const override;
};

// The number a UDP text carries: with integer output truncated toward zero (saturating at
// the 64-bit range), else the shortest text that reads back as the same value ("3.0").
// None for a value that is not finite: the message keeps its last text.
std::optional<std::string> outputNumberText(double value, bool integerOutput);

// The OSC and UDP caches of one networking run, one per output system of those types in
// show order. Built whole before the loops start and never changed after, so any thread
// reads it without a lock; networking replaces the object, never its list.
class OutputCaches final : public ConversionOutputCaches {
public:
    using QueueFactory = std::function<std::unique_ptr<dispatch::Queue>(std::string label)>;
    using OutputSystemList = std::vector<std::shared_ptr<OutputSystem>>;

    // `requestFullRefresh` is the display's full redraw (the default: Display::shared()).
    OutputCaches(const OutputSystemList& outputSystems, const OutputCache::ConversionList& conversions,
                 const QueueFactory& makeQueue = serialQueues(), std::function<void()> requestFullRefresh = {});
    OutputCaches(const OutputCaches&) = delete;
    OutputCaches& operator=(const OutputCaches&) = delete;

    static QueueFactory serialQueues();

    const std::vector<std::shared_ptr<OutputCache>>& caches() const { return caches_; }
    // The first cache of the type, or none (always none for sACN).
    OutputCache* cache(OutputSystemType type) const;
    OutputCache_OSC* oscCache() const;
    OutputCache_UDP* udpCache() const;

    // Each value to the cache of its conversion's type; sACN values are dropped.
    void feed(const std::vector<ConversionValue>& values);
    // On the cache of the conversion's current type; add, remove and refresh also ask the
    // display for a full redraw, with or without such a cache.
    void add(const std::shared_ptr<Conversion>& conversion) override;
    void remove(const std::shared_ptr<Conversion>& conversion) override;
    // Rebuilt from the current template: moves to the end, value back to 0.
    void refresh(const std::shared_ptr<Conversion>& conversion) override;
    void cancelExitSend(const std::shared_ptr<Conversion>& conversion);
    void requestExitSend(const std::shared_ptr<Conversion>& conversion);

private:
    OutputCache* cacheOf(const Conversion& conversion) const;

    const std::vector<std::shared_ptr<OutputCache>> caches_;
    std::function<void()> requestFullRefresh_;
};

}  // namespace pelomar
