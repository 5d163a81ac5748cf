/*
 * Stores one conversion's live values under a mutex and tells observers about changes on the main
 * queue. Setters pass through assign, which stores the value, refreshes the derived target and
 * calls changed; that posts one notifyObservers task and sets a pending flag, which holds back
 * further posts until the task runs. Getters pass through read, which copies a value out under the
 * same mutex. Next to the observer list, atomic counters for this monitor and for the whole
 * process let other threads ask without a lock whether anyone is watching.
 */
#include "model/ConversionMonitor.h"

#include <algorithm>
#include <type_traits>

#include "app/dispatch/Queue.h"
#include "model/Conversion3D.h"

namespace pelomar {

// Writes the values directly, as no observer can exist yet. targetActual stays empty because there
// is no target; the offset given here takes effect with the first setTarget.
ConversionMonitor::ConversionMonitor(Dimensions dimensions, bool deskControlEnabled, bool coordinateOverrideEnabled,
                                     std::optional<Pose> targetOffset) {
    values_.dimensions = dimensions;
    values_.deskControlEnabled = deskControlEnabled;
    values_.coordinateOverrideEnabled = coordinateOverrideEnabled;
    values_.targetOffset = targetOffset;
}

// The lock covers one field. Two getters called in a row may return values from different moments,
// for example a source from before an update and a target from after it.
template <typename T>
T ConversionMonitor::read(T Values::*field) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return values_.*field;
}

Dimensions ConversionMonitor::dimensions() const { return read(&Values::dimensions); }
bool ConversionMonitor::deskControlEnabled() const { return read(&Values::deskControlEnabled); }
std::optional<std::int64_t> ConversionMonitor::deskControlLevel() const { return read(&Values::deskControlLevel); }
bool ConversionMonitor::coordinateOverrideEnabled() const { return read(&Values::coordinateOverrideEnabled); }
std::optional<std::int64_t> ConversionMonitor::coordinateOverrideLevel() const {
    return read(&Values::coordinateOverrideLevel);
}
std::optional<Pose> ConversionMonitor::source() const { return read(&Values::source); }
std::optional<Pose> ConversionMonitor::target() const { return read(&Values::target); }
std::optional<Pose> ConversionMonitor::targetOffset() const { return read(&Values::targetOffset); }
std::optional<Pose> ConversionMonitor::targetActual() const { return read(&Values::targetActual); }
std::optional<PanTilt> ConversionMonitor::panTilt() const { return read(&Values::panTilt); }
std::optional<double> ConversionMonitor::distance() const { return read(&Values::distance); }

template <typename T>
void ConversionMonitor::assign(T Values::*field, T value, bool always) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Optionals compare by presence, then value; a NaN always counts as a change.
    if (!always && values_.*field == value) return;
    values_.*field = std::move(value);
    // The check must be made at compile time: a pointer to a member of another type cannot be
    // compared with &Values::target. The sum is refreshed under the same lock, so no reader can
    // get a new target and then the sum of the old one.
    if constexpr (std::is_same_v<T, std::optional<Pose>>) {
        if (field == &Values::target || field == &Values::targetOffset) updateTargetActual();
    }
    changed(lock);
}

// Needs mutex_ held by the caller. The six components are added one by one, without wrapping: x of
// 2 with an offset of 0.5 gives 2.5, and an rX of 350 with an offset of 20 gives 370.
void ConversionMonitor::updateTargetActual() {
    if (!values_.target) {
        values_.targetActual.reset();
    } else if (values_.targetOffset) {
        const Pose& t = *values_.target;
        const Pose& o = *values_.targetOffset;
        values_.targetActual = Pose{t.x + o.x, t.y + o.y, t.z + o.z, t.rX + o.rX, t.rY + o.rY, t.rZ + o.rZ};
    } else {
        values_.targetActual = values_.target;
    }
}

// Expects `lock` to be held. It is released before the post, so the queue is never called with the
// mutex locked; on the early return the caller's lock object releases it.
void ConversionMonitor::changed(std::unique_lock<std::mutex>& lock) {
    if (observers_.empty() || notificationPending_) return;
    notificationPending_ = true;
    lock.unlock();
    // Posted only while someone watches, and once per burst: the engine's loops never flood
    // the main queue.
    std::weak_ptr<ConversionMonitor> weak = weak_from_this();
    // The weak pointer keeps a queued task from prolonging the monitor's life; if the monitor is
    // gone by then, the task does nothing. This requires the monitor to be owned by a shared_ptr,
    // otherwise the weak pointer is empty and no observer is called.
    dispatch::mainQueue().async([weak] {
        if (auto monitor = weak.lock()) monitor->notifyObservers();
    });
}

// The flag is cleared before the observers run, so a change made meanwhile posts a new task
// instead of being lost. They are called from a copied list without the lock, so they can read
// values and add or remove observers without a deadlock. One that is removed by an earlier
// observer of the same round is still called that once.
void ConversionMonitor::notifyObservers() {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        notificationPending_ = false;
        for (const auto& entry : observers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) (*observer)();
}

void ConversionMonitor::setDimensions(Dimensions dimensions) { assign(&Values::dimensions, dimensions, false); }
void ConversionMonitor::setDeskControlEnabled(bool enabled) { assign(&Values::deskControlEnabled, enabled, true); }
// The level is absent until the first call; no setter makes it absent again.
void ConversionMonitor::setDeskControlLevel(std::int64_t level) {
    assign(&Values::deskControlLevel, std::optional<std::int64_t>(level), true);
}
void ConversionMonitor::setCoordinateOverrideEnabled(bool enabled) {
    assign(&Values::coordinateOverrideEnabled, enabled, true);
}
void ConversionMonitor::setCoordinateOverrideLevel(std::int64_t level) {
    assign(&Values::coordinateOverrideLevel, std::optional<std::int64_t>(level), true);
}
void ConversionMonitor::setSource(std::optional<Pose> source) { assign(&Values::source, source, false); }
void ConversionMonitor::setTarget(std::optional<Pose> target) { assign(&Values::target, target, false); }
void ConversionMonitor::setTargetOffset(std::optional<Pose> offset) { assign(&Values::targetOffset, offset, false); }
void ConversionMonitor::setPanTilt(std::optional<PanTilt> panTilt) { assign(&Values::panTilt, panTilt, false); }
void ConversionMonitor::setDistance(std::optional<double> distance) { assign(&Values::distance, distance, false); }

namespace {
std::atomic<std::size_t> observersInProcess{0};
std::atomic<std::uint64_t> observerChangeCount{0};
}

// A monitor may go away with observers still registered. Without the subtraction anyObserved()
// would stay true for the rest of the process.
ConversionMonitor::~ConversionMonitor() {
    observersInProcess.fetch_sub(observers_.size(), std::memory_order_acq_rel);
    if (!observers_.empty()) observerChangeCount.fetch_add(1, std::memory_order_acq_rel);
}

bool ConversionMonitor::anyObserved() { return observersInProcess.load(std::memory_order_acquire) != 0; }

std::uint64_t ConversionMonitor::observerChanges() { return observerChangeCount.load(std::memory_order_acquire); }

// Tokens count up from 1 and are not reused, so a stale token cannot remove a later observer.
ConversionMonitor::ObserverToken ConversionMonitor::addObserver(Observer observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    const ObserverToken token = nextToken_++;
    observers_.emplace_back(token, std::make_shared<Observer>(std::move(observer)));
    observersInProcess.fetch_add(1, std::memory_order_acq_rel);
    observerCount_.store(observers_.size(), std::memory_order_release);
    // Comes after the store to observerCount_: a thread that loads the new change count is then
    // sure to see the new isObserved() as well.
    observerChangeCount.fetch_add(1, std::memory_order_acq_rel);
    ringEditWakes();  // the output loop publishes to monitors only while it runs
    return token;
}

void ConversionMonitor::removeObserver(ObserverToken token) {
    std::lock_guard<std::mutex> guard(mutex_);
    // An unknown or already removed token erases nothing, and the process-wide counters must then
    // stay as they are: observersInProcess is unsigned and would wrap around when taken below 0.
    const bool removed = std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; }) != 0;
    if (removed) observersInProcess.fetch_sub(1, std::memory_order_acq_rel);
    observerCount_.store(observers_.size(), std::memory_order_release);
    if (removed) observerChangeCount.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace pelomar
