#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/caches/InputCache.h"

namespace pelomar {

namespace dispatch {
class Queue;
}
class InputSystem;
class Settings;
class UserInputSystem;
class UserInputSystem_Revolve;

// The engine's store of live inputs, built when networking starts: one cache per input
// system whose type is not OSC, user or none, ordered by the type's display name (systems
// of one type in show order), then the user input cache. Everything aimed at a type goes
// to the first cache of that type. The list never changes after the build, so it is read
// from any thread; each cache keeps its state on its own queue.
//
// The update calls wait on a cache's queue only for the arrival time and queue the records,
// so a receive thread never waits for the matching; none may be called from a cache's queue.
class InputCaches {
public:
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.inputCachesQueue";
    // Makes the store's and every cache's serial queue from its label.
    using QueueFactory = std::function<std::unique_ptr<dispatch::Queue>(std::string label)>;

    // `onNews` runs on a cache's queue each time that cache gets news for the input loop.
    InputCaches(const std::vector<std::shared_ptr<InputSystem>>& inputSystems,
                const std::vector<std::shared_ptr<UserInputSystem>>& userInputSystems, const QueueFactory& makeQueue,
                const std::function<void(InputSystemType)>& onNews = {});
    ~InputCaches();
    InputCaches(const InputCaches&) = delete;
    InputCaches& operator=(const InputCaches&) = delete;

    // Serial queues with threads of their own.
    static QueueFactory serialQueues();

    const std::vector<std::unique_ptr<InputCache>>& caches() const { return caches_; }
    dispatch::Queue& queue() const { return *queue_; }
    // The first cache of the type, or none.
    InputCache* cache(InputSystemType type) const;

    // Parser and sACN values; even an empty list marks the type as alive.
    void update(const std::vector<InputSystemInput>& inputs, InputSystemType type);
    // The OTP points, values and names at once.
    void update(const std::vector<InputSystemInputDescription>& descriptions, InputSystemType type);
    // Names the parsers report; they do not mark the type as alive.
    void update(const std::vector<InputSystemDescription>& names, InputSystemType type);
    // The configured order of the show's sACN variables or user input systems; other types
    // are left as they are.
    void reorderInputs(InputSystemType type, const Settings& show);
    // The next input pass hands the type's inputs on even if nothing changed.
    void requestOutput(InputSystemType type);
    // Queues computeUserInputs on the store's queue.
    void scheduleUserInputs(InputSystemType type);
    // On the store's queue: every user input system that reads the changed type (or, for a
    // revolve, any sACN change) computes its result into the user input cache.
    void computeUserInputs(InputSystemType type);
    // On the store's queue, waited for: the revolve's measured angle from the first cache of
    // its type, or none without such a cache. Not from the store's or a cache's queue.
    std::optional<double> revolveValue(const UserInputSystem_Revolve& revolve) const;

    // The store that edits of user input systems ask to compute again; none while networking
    // is stopped. The owner clears it before the store goes away.
    static void setCurrent(InputCaches* caches);
    // scheduleUserInputs on the current store, if there is one.
    static void scheduleCurrentUserInputs(InputSystemType type);

private:
    std::vector<std::unique_ptr<InputCache>> caches_;
    // Last, so work queued on it runs while the caches are still there.
    std::unique_ptr<dispatch::Queue> queue_;
};

}  // namespace pelomar
