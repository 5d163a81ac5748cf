/*
 * Moves conversions' output values step by step toward an end value and reports each step to a
 * delegate. runChain, on the tick queue, starts a pass; advanceFades changes the list on the
 * actions queue and sends its reports to the delegate queue. add() queues its list edit and rings
 * the chain, which may park when nothing fades. Two atomic counts, of listed fades and of waiting
 * adds, let the tick and the output loop skip the actions queue when it has nothing for them.
 * Asynchronous tasks are wrapped by whileAlive, so they do nothing once the engine is being
 * destroyed.
 */
#include "spatial/FadeEngine.h"

#include <algorithm>
#include <cmath>

#include "model/Conversion.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

namespace {

// A duration that is not a finite, non-negative number of seconds counts as none, so the
// fade ends on its next tick.
double sanitizedDuration(double duration) { return std::isfinite(duration) && duration > 0 ? duration : 0; }

Fade makeFade(std::shared_ptr<Conversion> conversion, double start, double end, double duration, bool activated,
              Fade::Completion completion) {
    Fade fade;
    fade.start = start;
    fade.end = end;
    fade.duration = sanitizedDuration(duration);
    // The distance divided by the number of ticks, never fewer than one: 0 to 1 over 2.27 s is 100
    // ticks of 0.01, and a duration of 0 covers the whole distance in one tick. A NaN passes
    // through std::max here and is caught in advanceFades.
    fade.step = std::max(std::abs(start - end) / std::max(fade.duration / FadeEngine::kTickSeconds, 1.0),
                         FadeEngine::kMinimumStep);
    // Equal start and end count as a decrement; the minimum step then passes the end on the first
    // tick.
    fade.direction = start < end ? Fade::Direction::increment : Fade::Direction::decrement;
    fade.activated = activated;
    fade.completion = completion;
    fade.conversion = std::move(conversion);
    return fade;
}

// With none or allowChanges a fade is seen by hasFade but not by hasActiveFade.
bool countsAsActive(Fade::Completion completion) {
    return completion == Fade::Completion::activated || completion == Fade::Completion::nativeActivated ||
           completion == Fade::Completion::delayedDeactivate;
}

}  // namespace

FadeEngine::FadeEngine(dispatch::Queue& tick, dispatch::Queue& actions, dispatch::Queue& delegateQueue,
                       SpatialRuntime& runtime)
    : tick_(tick), actions_(actions), delegateQueue_(delegateQueue), runtime_(runtime) {}

FadeEngine::~FadeEngine() {
    wake_.close();
    // Work still queued, or waiting for its time, finds the engine gone; what runs now ends first.
    alive_.reset();
    // whileAlive gives its lock back before the work starts, so the token alone does not hold off
    // destruction. These empty tasks wait for whatever is running on each queue.
    for (dispatch::Queue* queue : {&tick_, &actions_, &delegateQueue_}) queue->sync([] {});
}

template <typename F>
std::function<void()> FadeEngine::whileAlive(F work) {
    // The lambda is mutable so that the work may move its captures out, as the task of add() does;
    // such a task can run only once. std::function also requires the work to be copyable.
    return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)]() mutable {
        if (alive.lock()) work();
    };
}

bool FadeEngine::busy() const {
    return fadeCount_.load(std::memory_order_acquire) != 0 || addsQueued_.load(std::memory_order_acquire) != 0;
}

void FadeEngine::setDelegate(std::weak_ptr<FadeEngineDelegate> delegate) {
    std::lock_guard<std::mutex> guard(delegateMutex_);
    delegate_ = std::move(delegate);
}

// Returns a strong pointer, so the delegate cannot vanish during the call made on it. The mutex is
// needed because the delegate is read on more than one queue.
std::shared_ptr<FadeEngineDelegate> FadeEngine::delegate() const {
    std::lock_guard<std::mutex> guard(delegateMutex_);
    return delegate_.lock();
}

// The delegate is looked up when the call runs; once it is gone the call does nothing.
template <typename Call>
void FadeEngine::toDelegate(Call call, std::optional<dispatch::Duration> after) {
    auto task = whileAlive([this, call = std::move(call)] {
        if (std::shared_ptr<FadeEngineDelegate> target = delegate()) call(*target);
    });
    if (after)
        delegateQueue_.asyncAfter(*after, std::move(task));
    else
        delegateQueue_.async(std::move(task));
}

void FadeEngine::start() {
    // Synchronous, so the old list is gone when start() returns. The delegate is called right here
    // on the actions queue, so its fadeCompleted must not call the queries that wait on that
    // queue, such as hasFade.
    actions_.sync([this] {
        std::shared_ptr<FadeEngineDelegate> target = delegate();
        if (target)
            for (const Fade& fade : fades_) target->fadeCompleted(fade.conversion);
        fades_.clear();
        fadeCount_.store(0, std::memory_order_release);
    });
    // A new chain: a tick still waiting from an earlier start (started twice, or stopped and
    // started within one tick) finds itself outdated and ends, so fades never run double.
    tick_.async(whileAlive([this] { runChain(++chain_); }));
}

void FadeEngine::stop() {
    // Waits for a tick in progress; later ones find the number changed and end. The fades stay
    // listed, and a pass already queued on the actions queue can still run.
    tick_.sync([this] { ++chain_; });
}

void FadeEngine::tick() {
    // No fade and none on its way: the actions queue need not wake for an empty pass.
    if (fadeCount_.load(std::memory_order_acquire) == 0 && addsQueued_.load(std::memory_order_acquire) == 0) return;
    actions_.async(whileAlive([this] { advanceFades(); }));
}

void FadeEngine::runChain(std::uint64_t chain) {
    if (chain != chain_) return;
    wake_.takeNews();
    tick();
    // Tested after tick(), so the chain's last tick still advances the fades. Nothing is queued
    // again from here, and only start() brings the chain back.
    if (!runtime_.networkStarted()) return;
    // Nothing to fade: no tick until add() rings, then one at once.
    if (!busy() && wake_.park(tick_, whileAlive([this, chain] { runChain(chain); }))) return;
    tick_.asyncAfter(kTickInterval, whileAlive([this, chain] { runChain(chain); }));
}

void FadeEngine::add(std::shared_ptr<Conversion> conversion, std::optional<FadeSettings> settings, double end) {
    if (settings) conversion->setChangesInProgress(true);
    // Raised before the ring below, so a chain woken by it finds busy() true or the edit already
    // done.
    addsQueued_.fetch_add(1, std::memory_order_acq_rel);
    actions_.async(whileAlive([this, conversion = std::move(conversion), settings, end]() mutable {
        addOnActions(std::move(conversion), settings, end);
        // Lowered only after addOnActions has stored the new fadeCount_, so a listed fade is
        // covered by one count or the other throughout.
        addsQueued_.fetch_sub(1, std::memory_order_acq_rel);
    }));
    wake_.ring();
    runtime_.outputNews();
}

void FadeEngine::addOnActions(std::shared_ptr<Conversion> conversion, std::optional<FadeSettings> settings,
                              double end) {
    auto found =
        std::find_if(fades_.begin(), fades_.end(), [&](const Fade& fade) { return fade.conversion == conversion; });
    Fade fade;
    if (found != fades_.end()) {
        if (settings) {
            // The running fade's current value replaces settings->start, so the output does not
            // jump: a fade that has reached 0.4 goes on from 0.4, whatever start was asked for.
            fade =
                makeFade(conversion, found->start, end, settings->duration, settings->activated, settings->completion);
        } else {
            if (found->end == end) return;
            // The remaining time is kept and the step worked out anew. A fade from 0 to 1 over 100
            // ticks stands at 0.6 after 60; a new end of 0.8 leaves 0.2 for 40 ticks, or 0.005
            // each. The activated flag is carried over, so activation is not reported twice.
            fade = makeFade(conversion, found->start, end, found->duration, found->activated, found->completion);
        }
        // Must follow makeFade, which still reads through found. The replacement goes to the end
        // of the list.
        std::erase_if(fades_, [&](const Fade& listed) { return listed.conversion == conversion; });
    } else {
        // Without settings there is only an end to move, and no running fade to move it on.
        if (!settings) return;
        fade =
            makeFade(conversion, settings->start, end, settings->duration, settings->activated, settings->completion);
    }
    fades_.push_back(std::move(fade));
    fadeCount_.store(fades_.size(), std::memory_order_release);
}

void FadeEngine::advanceFades() {
    std::vector<std::size_t> finished;
    for (std::size_t index = 0; index < fades_.size(); ++index) {
        Fade& fade = fades_[index];
        const double next =
            fade.direction == Fade::Direction::increment ? fade.start + fade.step : fade.start - fade.step;
        bool finishes = fade.direction == Fade::Direction::increment ? next >= fade.end : next <= fade.end;
        // A NaN or infinity, from the network or the evaluation, would otherwise never meet
        // the end and hold the conversion's changes in progress for good.
        if (!std::isfinite(fade.start) || !std::isfinite(fade.end) || !std::isfinite(fade.step) || !std::isfinite(next))
            finishes = true;
        // The last value is the end itself, not the step past it: from 0.995 with step 0.01 and
        // end 1, next is 1.005 but 1 is sent.
        const double value = finishes ? fade.end : next;
        // The queued calls hold their own pointer, since the fade may be erased before they run.
        const std::shared_ptr<Conversion> conversion = fade.conversion;

        // A fade that finishes on its first tick reports value, activation and completion in that
        // order.
        toDelegate([conversion, value](FadeEngineDelegate& target) { target.fadeValue(conversion, value); });
        if (!fade.activated) {
            toDelegate([conversion](FadeEngineDelegate& target) { target.fadeActivated(conversion); });
            fade.activated = true;
        }
        if (!finishes) {
            fade.start = value;
            // Time is counted in ticks, not read from a clock, so late ticks lengthen the fade.
            fade.duration -= kTickSeconds;
            continue;
        }
        switch (fade.completion) {
            // The fade is dropped without a completion call.
            case Fade::Completion::none: break;
            case Fade::Completion::activated:
            case Fade::Completion::nativeActivated:
            case Fade::Completion::allowChanges:
                toDelegate([conversion](FadeEngineDelegate& target) { target.fadeCompleted(conversion); });
                break;
            // Deactivation is reported at once, completion a second later; by then the fade is no
            // longer listed.
            case Fade::Completion::delayedDeactivate:
                toDelegate([conversion](FadeEngineDelegate& target) { target.fadeDeactivated(conversion); });
                toDelegate([conversion](FadeEngineDelegate& target) { target.fadeCompleted(conversion); },
                           kDeactivateDelay);
                break;
        }
        finished.push_back(index);
    }
    // Erased from the back so that the smaller indexes stay valid: with 1 and 3 finished, 3 goes
    // first.
    for (auto it = finished.rbegin(); it != finished.rend(); ++it)
        fades_.erase(fades_.begin() + static_cast<std::ptrdiff_t>(*it));
    fadeCount_.store(fades_.size(), std::memory_order_release);
}

bool FadeEngine::hasFade(const Conversion& conversion) const {
    return actions_.sync([&] {
        return std::any_of(fades_.begin(), fades_.end(),
                           [&](const Fade& fade) { return fade.conversion.get() == &conversion; });
    });
}

std::optional<Fade::Completion> FadeEngine::completion(const Conversion& conversion) const {
    return actions_.sync([&]() -> std::optional<Fade::Completion> {
        for (const Fade& fade : fades_)
            if (fade.conversion.get() == &conversion) return fade.completion;
        return std::nullopt;
    });
}

std::vector<std::pair<const Conversion*, Fade::Completion>> FadeEngine::fadeCompletions() const {
    // Most passes find no fade: they need not wait on the actions queue for that.
    if (fadeCount_.load(std::memory_order_acquire) == 0) return {};
    return actions_.sync([&] {
        std::vector<std::pair<const Conversion*, Fade::Completion>> completions;
        for (const Fade& fade : fades_) {
            // A plain pointer that keeps nothing alive: once the fade ends it is good for
            // comparing with a conversion the caller holds itself.
            const Conversion* conversion = fade.conversion.get();
            const bool seen = std::any_of(completions.begin(), completions.end(),
                                          [&](const auto& entry) { return entry.first == conversion; });
            if (!seen) completions.emplace_back(conversion, fade.completion);
        }
        return completions;
    });
}

bool FadeEngine::hasActiveFade(const Conversion& conversion) const {
    return actions_.sync([&] {
        return std::any_of(fades_.begin(), fades_.end(), [&](const Fade& fade) {
            return fade.conversion.get() == &conversion && countsAsActive(fade.completion);
        });
    });
}

}  // namespace pelomar
