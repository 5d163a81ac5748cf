#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/base/Uuid.h"
#include "app/dispatch/Clock.h"
#include "model/InputRecords.h"
#include "model/InputSystemType.h"

namespace pelomar {

namespace dispatch {
class Queue;
}
class InputSystemVariable;
class RefusalCounter;
class UserInputSystem;

// The live inputs of one input type while networking runs, with the time the last datagram
// came, whether the inputs changed (or were asked for) since the input loop last took them,
// and which monitors have drawn them. Everything lives on the cache's own serial queue:
// each operation runs there, at once when called from it, else waiting for it. The user
// input cache (type user) also keeps the user input systems whose results it holds.
//
// Inputs are found by an index on their identity. Those that came from outside are at most
// kMaxInputs: a new one past that takes the place of those not updated for kFreshFor, or is
// refused while there are none, with one log line a second. The seeded inputs never count.
class InputCache {
public:
    static constexpr std::string_view kQueueLabelPrefix = "com.brenholt.Pelomar.inputCacheQueue_";
    using OrderPair = std::pair<std::string, std::int64_t>;
    // Far above the trackers and axes of any rig; a sender that makes up identifiers is not one.
    static constexpr std::size_t kMaxInputs = 4096;
    static constexpr dispatch::Duration kFreshFor = std::chrono::seconds(1);

    // Seeds one input per variable (its minimum) and one per user input system (0, 0, 0).
    // Waits on `queue`, so never made from it.
    InputCache(InputSystemType type, std::unique_ptr<dispatch::Queue> queue,
               const std::vector<std::shared_ptr<InputSystemVariable>>& variables = {},
               const std::vector<std::shared_ptr<UserInputSystem>>& userInputSystems = {});
    ~InputCache();
    InputCache(const InputCache&) = delete;
    InputCache& operator=(const InputCache&) = delete;

    InputSystemType inputSystemType() const { return type_; }
    dispatch::Queue& queue() const { return *queue_; }

    // The names the values of a record take by position, by input type.
    static const std::vector<std::string>& variableIdentifiers(InputSystemType type);
    // The variable popups of the user input rows, checked both ways: a show can store a name
    // of another type and a popup can hand back any integer. The position of `name` among the
    // type's names, none when it is not one of them.
    static std::optional<std::size_t> variableIndex(InputSystemType type, std::string_view name);
    // The type's name at a popup index: "Axis" for a one-name type whatever the index, none
    // for an index outside the list.
    static std::optional<std::string> variableIdentifier(InputSystemType type, std::int64_t index);

    // The one way values come in: a new object is appended, a known one takes the given
    // names (an absent one never clears a stored one) and its new values; any change marks
    // the cache dirty and the monitors stale.
    void update(const std::optional<std::string>& world, const std::string& identifier,
                const std::optional<std::string>& systemName, const std::optional<std::string>& name,
                const std::vector<double>& values);
    // The same queued; with `wait` the caller waits until it has run.
    void enqueueUpdate(std::optional<std::string> world, std::string identifier, std::optional<std::string> systemName,
                       std::optional<std::string> name, std::vector<double> values, bool wait);
    // The records of one datagram, in order, in one task on the queue.
    void enqueueUpdates(std::vector<InputSystemInput> inputs);
    void enqueueUpdates(std::vector<InputSystemInputDescription> descriptions);
    // Names of an object the cache holds; never makes one, never marks the cache dirty.
    void updateNames(const std::optional<std::string>& world, const std::string& identifier, const std::string& system,
                     const std::string& name);
    // The first input with the identifier, whatever its world; no flag changes.
    void removeInput(const std::string& identifier);
    void enqueueRemoveInput(std::string identifier);
    // Sorted by order number, applied only when every input is accounted for.
    void reorderInputs(std::vector<OrderPair> pairs);
    // The inputs when they changed or were asked for since the last take; both flags cleared.
    std::optional<std::vector<Input>> takeInputs();
    // Records that the display draws the current inputs; true when it had not drawn them
    // yet. One step on the queue, so a change that lands after it makes the display stale
    // again.
    bool takeDisplayRefresh(const Uuid& display);

    void addUserInputSystem(const std::shared_ptr<UserInputSystem>& system);
    // Its input goes right after the current task.
    void removeUserInputSystem(const std::shared_ptr<UserInputSystem>& system);

    std::optional<dispatch::TimePoint> lastIn() const;
    void setLastIn(dispatch::TimePoint time);
    bool dirty() const;
    // Without waiting on the queue: false when neither flag is set, so the input loop can
    // pass over an idle cache without two round trips to its queue every 5 ms.
    bool mayHaveNews() const { return news_.load(std::memory_order_acquire); }
    // Called on the cache's queue whenever either flag is set, so a loop that sleeps while no
    // cache has news wakes. Set once, before the cache is shared.
    void setNewsHandler(std::function<void(InputSystemType)> handler) { onNews_ = std::move(handler); }
    bool outputRequested() const;
    void setOutputRequested(bool requested);
    std::set<Uuid> refreshedDisplays() const;
    std::vector<Input> inputs() const;
    std::vector<std::shared_ptr<UserInputSystem>> userInputSystems() const;

private:
    // What the cache keeps beside each input, in the same order.
    struct Held {
        dispatch::TimePoint updated;
        bool seeded = false;  // made for a variable or a user input system: never replaced
    };
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    template <typename F>
    auto onQueue(F&& work) const;
    std::vector<InputVariable> variablesFrom(const std::vector<double>& values) const;
    void changed();
    void apply(const std::optional<std::string>& world, const std::string& identifier,
               const std::optional<std::string>& systemName, const std::optional<std::string>& name,
               const std::vector<double>& values, dispatch::TimePoint now, bool seeded);
    // Room for one more input from outside: true when there is, after the stale ones went.
    bool makeRoom(dispatch::TimePoint now);
    void rebuildIndex();

    const InputSystemType type_;
    const std::vector<std::string>& identifiers_;
    // On the queue.
    std::optional<dispatch::TimePoint> _lastIn;
    bool _dirty = true;
    bool _outputRequested = false;
    std::set<Uuid> _refreshedDisplays;
    std::vector<Input> internalInputs;
    std::vector<Held> held_;  // one per internal input
    // Identifier to the positions of the inputs that carry it (one per world), ascending.
    std::unordered_map<std::string, std::vector<std::size_t>, StringHash, std::equal_to<>> index_;
    std::size_t fromOutside_ = 0;  // inputs not seeded
    // While the cache is full of fresh inputs, none can go before this.
    std::optional<dispatch::TimePoint> noneStaleBefore_;
    std::vector<std::shared_ptr<UserInputSystem>> _userInputSystems;
    std::atomic<bool> news_{true};  // set with either flag, cleared on the queue with both
    std::function<void(InputSystemType)> onNews_;
    std::unique_ptr<RefusalCounter> refused_;  // reports on the queue; made with it
    // Last, so it is gone (its queued work run) before the fields it works on.
    std::unique_ptr<dispatch::Queue> queue_;
};

}  // namespace pelomar
