#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/dispatch/LoopWake.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

class Conversion;
class SpatialRuntime;

// One running fade of a conversion's output value.
struct Fade {
    enum class Direction { increment, decrement };
    enum class Completion { none, activated, nativeActivated, delayedDeactivate, allowChanges };

    double start = 0;  // the current value: the start value, then the value of the last tick
    double end = 0;
    Direction direction = Direction::decrement;
    double duration = 0;  // seconds left
    double step = 0;      // per tick, fixed at creation
    bool activated = false;
    Completion completion = Completion::none;
    std::shared_ptr<Conversion> conversion;
};

// What `add` is given for a new fade.
struct FadeSettings {
    double start = 0;
    double duration = 0;  // seconds
    bool activated = false;
    Fade::Completion completion = Fade::Completion::none;
};

// The network runtime's side of the fades; called on the engine's delegate queue (the
// completions of `start` on its actions queue).
class FadeEngineDelegate {
public:
    virtual ~FadeEngineDelegate() = default;
    // This tick's value, to be output as the conversion's value.
    virtual void fadeValue(const std::shared_ptr<Conversion>& conversion, double value) = 0;
    // Once per fade, on its first tick, unless it was made already activated.
    virtual void fadeActivated(const std::shared_ptr<Conversion>& conversion) = 0;
    // A delayedDeactivate fade has reached its end.
    virtual void fadeDeactivated(const std::shared_ptr<Conversion>& conversion) = 0;
    // The conversion's change is complete.
    virtual void fadeCompleted(const std::shared_ptr<Conversion>& conversion) = 0;
};

// Moves conversions' output values to new values on a tick of its own, every 0.0227 s
// while networking runs, at most one fade per conversion. The fade list lives on
// `actions`; every delegate call of a tick runs on `delegateQueue`.
class FadeEngine {
public:
    static constexpr double kTickSeconds = 0.0227;
    static constexpr dispatch::Duration kTickInterval = std::chrono::microseconds(22700);
    static constexpr dispatch::Duration kDeactivateDelay = std::chrono::seconds(1);
    // The least step, so that every fade moves.
    static constexpr double kMinimumStep = 0.000001;

    // The program makes one engine, on the queues "com.brenholt.Pelomar.fadeEngineHeartbeatQueue",
    // "...fadeEngineActionsQueue" and "...fadeEngineDelegateQueue". The queues outlive it.
    FadeEngine(dispatch::Queue& tick, dispatch::Queue& actions, dispatch::Queue& delegateQueue,
               SpatialRuntime& runtime);
    ~FadeEngine();
    FadeEngine(const FadeEngine&) = delete;
    FadeEngine& operator=(const FadeEngine&) = delete;

    void setDelegate(std::weak_ptr<FadeEngineDelegate> delegate);

    // Completes and drops every fade still listed (fadeCompleted on `actions`), then starts
    // the tick chain, which runs until a tick finds networking stopped.
    void start();
    // Ends the tick chain now; start() begins a new one.
    void stop();
    // With settings: a new fade, or one that continues a running fade of the conversion from
    // its current value; the conversion's changes-in-progress flag is set before it returns.
    // Without: moves the end of a running fade. The list changes asynchronously.
    void add(std::shared_ptr<Conversion> conversion, std::optional<FadeSettings> settings, double end);

    // Synchronous on `actions`; never from a task on it.
    bool hasFade(const Conversion& conversion) const;
    std::optional<Fade::Completion> completion(const Conversion& conversion) const;
    // A fade whose completion is activated, nativeActivated or delayedDeactivate.
    bool hasActiveFade(const Conversion& conversion) const;
    // The completion of the first fade of every fading conversion, in fade order: the
    // output loop asks once per pass instead of once per conversion.
    std::vector<std::pair<const Conversion*, Fade::Completion>> fadeCompletions() const;
    // A fade is listed or on its way. Any thread, without waiting.
    bool busy() const;

    // One tick's work, on `tick`: advances the fades on `actions`.
    void tick();
    // Advances every fade by one step; on `actions`.
    void advanceFades();

private:
    // One tick of the chain `chain`, and the next one while networking runs; on `tick`.
    void runChain(std::uint64_t chain);
    void addOnActions(std::shared_ptr<Conversion> conversion, std::optional<FadeSettings> settings, double end);
    std::shared_ptr<FadeEngineDelegate> delegate() const;
    // `work` for a queue, run only while the engine lives.
    template <typename F>
    std::function<void()> whileAlive(F work);
    template <typename Call>
    void toDelegate(Call call, std::optional<dispatch::Duration> after = std::nullopt);

    dispatch::Queue& tick_;
    dispatch::Queue& actions_;
    dispatch::Queue& delegateQueue_;
    SpatialRuntime& runtime_;
    std::uint64_t chain_ = 0;  // on tick_: the chain of the latest start
    std::vector<Fade> fades_;  // on actions_
    std::atomic<std::size_t> fadeCount_{0};  // fades_.size(), written on actions_
    std::atomic<std::size_t> addsQueued_{0};  // add() calls not yet run on actions_
    // The tick chain sleeps while there is no fade; add() wakes it.
    dispatch::LoopWake wake_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<FadeEngineDelegate> delegate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelomar
