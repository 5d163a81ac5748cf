/*
 * Keeps the current inputs of one type in three structures that must stay in step: the inputs,
 * their timestamps and origin in the same order, and an index from identifier to positions.
 * Incoming values end in one routine, which updates a match on identifier and world or appends a
 * new input, making room first if needed. Changes set a dirty flag, clear the set of up-to-date
 * displays and wake the consumer, which then takes a copy of the list. Mutable state is touched on
 * the serial queue, except for an atomic hint that can be read without waiting.
 */
#include "inputs/caches/InputCache.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/General/RefusalCounter.h"
#include "app/dispatch/Queue.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystem.h"

namespace pelomar {

namespace {

// An identifier in a log line: a sender's made-up ones may be of any length.
std::string quotedIdentifier(std::string_view identifier) {
    constexpr std::size_t kShown = 64;
    if (identifier.size() <= kShown) return "input \"" + std::string(identifier) + "\"";
    // If byte 64 lies inside a character that began at byte 63, the cut moves back to 63 and that
    // whole character is left out, so the log line stays valid UTF-8.
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(identifier[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return "input \"" + std::string(identifier.substr(0, cut)) + "…\"";
}

}  // namespace

// Returns whatever the work returns. Operations can therefore call one another: a queued removal
// runs removeInput, whose own onQueue then runs in place.
template <typename F>
auto InputCache::onQueue(F&& work) const {
    return dispatch::runOrSync(*queue_, std::forward<F>(work));
}

InputCache::InputCache(InputSystemType type, std::unique_ptr<dispatch::Queue> queue,
                       const std::vector<std::shared_ptr<InputSystemVariable>>& variables,
                       const std::vector<std::shared_ptr<UserInputSystem>>& userInputSystems)
    : type_(type), identifiers_(variableIdentifiers(type)), queue_(std::move(queue)) {
    // Made in the body because members are initialised in declaration order: queue_ is declared
    // last, so it does not exist yet when refused_ is initialised.
    refused_ = std::make_unique<RefusalCounter>(*queue_, [](const RefusalReport& report) {
        const std::string line =
            report.first ? report.subject + " holds " + groupedCount(kMaxInputs) +
                               " inputs, the most it keeps, all updated within the last second; refused: " +
                               report.lastReason
                         : refusalSummary(report, "input", "inputs");
        Log::shared().add("[Error] " + line);
        networkError(line);
    });
    for (const std::shared_ptr<InputSystemVariable>& variable : variables) {
        // Seeds go through the same routine as live values, with no world and no names. The last
        // argument marks them as seeded, which exempts them from the limit and from replacement.
        onQueue([&] {
            apply(std::nullopt, std::to_string(variable->identifier()), std::nullopt, std::nullopt,
                  {variable->minValue()}, queue_->clock().now(), true);
        });
    }
    for (const std::shared_ptr<UserInputSystem>& system : userInputSystems) {
        onQueue([&] {
            _userInputSystems.push_back(system);
            apply(std::nullopt, std::to_string(system->identifier()), std::nullopt, std::nullopt, {0.0, 0.0, 0.0},
                  queue_->clock().now(), true);
        });
    }
}

InputCache::~InputCache() = default;

const std::vector<std::string>& InputCache::variableIdentifiers(InputSystemType type) {
    // Never destroyed: the caches' queues may still name variables while the process exits.
    static const auto* axis = new std::vector<std::string>{"Axis"};
    static const auto* position = new std::vector<std::string>{"X", "Y", "Z"};
    static const auto* pose = new std::vector<std::string>{"X", "Y", "Z", "X Rot", "Y Rot", "Z Rot"};
    switch (type) {
        case InputSystemType::foy:
        case InputSystemType::psn1:
        case InputSystemType::osc:
        case InputSystemType::user: return *position;
        case InputSystemType::psn2:
        case InputSystemType::otp: return *pose;
        default: return *axis;
    }
}

// The match is exact: for osc "Y" gives 1, while "Axis" gives none.
std::optional<std::size_t> InputCache::variableIndex(InputSystemType type, std::string_view name) {
    const std::vector<std::string>& names = variableIdentifiers(type);
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

std::optional<std::string> InputCache::variableIdentifier(InputSystemType type, std::int64_t index) {
    const std::vector<std::string>& names = variableIdentifiers(type);
    if (names.size() == 1) return names.front();
    // The negative test comes first because the cast would turn -1 into a huge unsigned number.
    if (index < 0 || static_cast<std::uint64_t>(index) >= names.size()) return std::nullopt;
    return names[static_cast<std::size_t>(index)];
}

std::vector<InputVariable> InputCache::variablesFrom(const std::vector<double>& values) const {
    std::vector<InputVariable> variables;
    variables.reserve(values.size());
    // Names apply only when the counts agree. For osc, three values become X, Y and Z, while two
    // become "Variable 0" and "Variable 1".
    const bool named = identifiers_.size() == values.size();
    for (std::size_t i = 0; i < values.size(); ++i)
        variables.push_back({named ? identifiers_[i] : "Variable " + std::to_string(i), values[i]});
    return variables;
}

// The flags are set before the handler is called, so a loop woken by it already sees news. Must
// run on the queue.
void InputCache::changed() {
    _dirty = true;
    news_.store(true, std::memory_order_release);
    _refreshedDisplays.clear();
    if (onNews_) onNews_(type_);
}

void InputCache::update(const std::optional<std::string>& world, const std::string& identifier,
                        const std::optional<std::string>& systemName, const std::optional<std::string>& name,
                        const std::vector<double>& values) {
    // The time is read when the work runs on the queue, not when the caller asked, so the stamps
    // follow the order in which updates are applied.
    onQueue([&] { apply(world, identifier, systemName, name, values, queue_->clock().now(), false); });
}

// Must run on the queue. World and identifier together are the identity, and a known input keeps
// its position. Only a real difference in names or values reports a change, so repeated equal data
// does not wake the consumer.
void InputCache::apply(const std::optional<std::string>& world, const std::string& identifier,
                       const std::optional<std::string>& systemName, const std::optional<std::string>& name,
                       const std::vector<double>& values, dispatch::TimePoint now, bool seeded) {
    bool found = false;
    if (const auto slots = index_.find(std::string_view(identifier)); slots != index_.end()) {
        for (const std::size_t at : slots->second) {
            Input& input = internalInputs[at];
            // The same identifier in another world is a separate input, and an absent world
            // matches only an absent one.
            if (input.world != world) continue;
            found = true;
            // Stamped even when the values are equal, so a tracker that stands still but keeps
            // sending does not become stale.
            held_[at].updated = now;
            // Seeding an input that first came from outside makes it permanent and takes it out of
            // the limited count. The reverse never happens here: a live update leaves a seeded
            // input seeded.
            if (seeded && !held_[at].seeded) {
                held_[at].seeded = true;
                --fromOutside_;
            }
            if (systemName && input.systemName != systemName) {
                input.systemName = systemName;
                changed();
            }
            if (name && input.name != name) {
                input.name = name;
                changed();
            }
            // Compared in place: the variables' names follow from the number of values alone.
            bool same = input.variables.size() == values.size();
            // Testing `same` first stops at the first difference and also keeps the loop from
            // reading past the shorter list when the counts differ.
            for (std::size_t i = 0; same && i < values.size(); ++i) same = input.variables[i].value == values[i];
            if (!same) {
                input.variables = variablesFrom(values);
                changed();
            }
        }
    }
    if (found) return;
    // Making room can shift positions and rebuild the index, so it must come before the new
    // position is taken from the list's size. A refused input leaves the lists unchanged.
    if (!seeded && !makeRoom(now)) {
        refused_->refuse(displayName(type_), quotedIdentifier(identifier));
        return;
    }
    // The size before the append is the new input's position. The index, the input list and held_
    // must all grow together.
    index_[identifier].push_back(internalInputs.size());
    internalInputs.push_back(Input{world, identifier, systemName, name, variablesFrom(values)});
    held_.push_back({now, seeded});
    if (!seeded) ++fromOutside_;
    changed();
}

// Stale inputs are removed only when the limit is reached; below it, silent ones stay in the list.
bool InputCache::makeRoom(dispatch::TimePoint now) {
    if (fromOutside_ < kMaxInputs) return true;
    // Updates only move stamps later, so the bound stays valid until it passes. If the oldest
    // stamp is 9.4 s when the full cache is scanned at 10.0 s, new inputs are refused without
    // another scan until 10.4 s.
    if (noneStaleBefore_ && now < *noneStaleBefore_) return false;
    // One pass takes out every input from outside that has been silent for a second, so a
    // cache that a flood fills is cleared once a second, not once per refused input.
    std::size_t kept = 0;
    dispatch::TimePoint oldest = now;
    for (std::size_t i = 0; i < internalInputs.size(); ++i) {
        const bool stale = !held_[i].seeded && now - held_[i].updated >= kFreshFor;
        if (stale) continue;
        if (!held_[i].seeded) oldest = std::min(oldest, held_[i].updated);
        // Survivors slide down over the gaps in their old order. The test avoids moving an input
        // onto itself.
        if (kept != i) {
            internalInputs[kept] = std::move(internalInputs[i]);
            held_[kept] = held_[i];
        }
        ++kept;
    }
    const std::size_t removed = internalInputs.size() - kept;
    // With nothing removed no input has moved, so the index still holds and only the next useful
    // scan time is noted.
    if (removed == 0) {
        noneStaleBefore_ = oldest + kFreshFor;
        return false;
    }
    noneStaleBefore_.reset();
    // Cuts off the moved-from tail. All that went came from outside, so the count drops by the
    // same number, and the index needs new positions.
    internalInputs.resize(kept);
    held_.resize(kept);
    fromOutside_ -= removed;
    rebuildIndex();
    _refreshedDisplays.clear();  // the monitors still show them
    return true;
}

// Needed after anything that shifts positions. Walking upwards keeps each position list ascending,
// which is what makes its front the first input with that identifier.
void InputCache::rebuildIndex() {
    index_.clear();
    for (std::size_t i = 0; i < internalInputs.size(); ++i) index_[internalInputs[i].identifier].push_back(i);
}

// Unlike an update, this replaces both names together and leaves the time stamp alone. Only the
// monitors are told to redraw; the consumer is not woken.
void InputCache::updateNames(const std::optional<std::string>& world, const std::string& identifier,
                             const std::string& system, const std::string& name) {
    onQueue([&] {
        const auto slots = index_.find(std::string_view(identifier));
        if (slots == index_.end()) return;
        for (const std::size_t at : slots->second) {
            Input& input = internalInputs[at];
            if (input.world != world) continue;
            if (input.name != name || input.systemName != system) {
                input.systemName = system;
                input.name = name;
                _refreshedDisplays.clear();
            }
        }
    });
}

void InputCache::removeInput(const std::string& identifier) {
    onQueue([&] {
        const auto slots = index_.find(std::string_view(identifier));
        if (slots == index_.end()) return;
        const std::size_t at = slots->second.front();  // the first in the list, whatever its world
        // A seeded input was never counted, so removing one must not lower the count.
        if (!held_[at].seeded) --fromOutside_;
        // Every later input moves down by one, in both lists alike, which makes the old index
        // positions wrong until the rebuild.
        internalInputs.erase(internalInputs.begin() + static_cast<std::ptrdiff_t>(at));
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(at));
        rebuildIndex();
        _refreshedDisplays.clear();  // the monitors still show it
    });
}

void InputCache::enqueueUpdate(std::optional<std::string> world, std::string identifier,
                               std::optional<std::string> systemName, std::optional<std::string> name,
                               std::vector<double> values, bool wait) {
    // The arguments are moved into the task, so it owns its data and the caller's strings may be
    // gone by the time it runs.
    auto work = [this, world = std::move(world), identifier = std::move(identifier),
                 systemName = std::move(systemName), name = std::move(name), values = std::move(values)] {
        update(world, identifier, systemName, name, values);
    };
    if (wait) {
        queue_->sync(work);
    } else {
        queue_->async(std::move(work));
    }
}

void InputCache::enqueueUpdates(std::vector<InputSystemInput> inputs) {
    queue_->async([this, inputs = std::move(inputs)] {
        // One time serves the whole batch, so its records become stale together. Names are passed
        // as absent, which leaves stored ones as they are.
        const dispatch::TimePoint now = queue_->clock().now();
        for (const InputSystemInput& input : inputs)
            apply(input.world, input.identifier, std::nullopt, std::nullopt, input.values, now, false);
    });
}

void InputCache::enqueueUpdates(std::vector<InputSystemInputDescription> descriptions) {
    // This form also carries names, so one pass can change both the names and the values of an
    // input.
    queue_->async([this, descriptions = std::move(descriptions)] {
        const dispatch::TimePoint now = queue_->clock().now();
        for (const InputSystemInputDescription& input : descriptions)
            apply(input.world, input.identifier, input.system, input.name, input.values, now, false);
    });
}

void InputCache::enqueueRemoveInput(std::string identifier) {
    queue_->async([this, identifier = std::move(identifier)] { removeInput(identifier); });
}

void InputCache::reorderInputs(std::vector<OrderPair> pairs) {
    onQueue([&] {
        if (pairs.size() != internalInputs.size()) return;
        // Equal order numbers keep the sequence in which they were given: A 2, B 1, C 1 becomes B,
        // C, A.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const OrderPair& a, const OrderPair& b) { return a.second < b.second; });
        std::vector<Input> ordered;
        std::vector<Held> held;
        ordered.reserve(pairs.size());
        for (const OrderPair& pair : pairs) {
            // The first input with the text, whatever its world.
            const auto slots = index_.find(std::string_view(pair.first));
            if (slots == index_.end()) continue;
            const std::size_t at = slots->second.front();
            // Copied rather than moved, because an unknown identifier makes the size test below
            // fail and the current list must then be intact.
            ordered.push_back(internalInputs[at]);
            held.push_back(held_[at]);
        }
        if (ordered.size() != internalInputs.size()) return;
        internalInputs = std::move(ordered);
        held_ = std::move(held);
        // Counted afresh from the new entries so that the limit matches what the list now holds.
        fromOutside_ = static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), [](const Held& h) { return !h.seeded; }));
        rebuildIndex();
    });
}

// Clearing the flags and copying the list are one step on the queue, so a later change sets them
// again and is not lost. The cache starts dirty, so the first take returns a list even if it is
// empty.
std::optional<std::vector<Input>> InputCache::takeInputs() {
    return onQueue([this]() -> std::optional<std::vector<Input>> {
        if (!_dirty && !_outputRequested) return std::nullopt;
        _dirty = false;
        _outputRequested = false;
        news_.store(false, std::memory_order_release);
        return internalInputs;
    });
}

bool InputCache::takeDisplayRefresh(const Uuid& display) {
    // The insertion reports whether the display was absent: true on the first call after a change,
    // false until the set is cleared again.
    return onQueue([this, &display] { return _refreshedDisplays.insert(display).second; });
}

void InputCache::addUserInputSystem(const std::shared_ptr<UserInputSystem>& system) {
    onQueue([this, &system] { _userInputSystems.push_back(system); });
    std::string identifier = std::to_string(system->identifier());
    // Seeded with zeros like the systems given at construction, so the input exists before any
    // result arrives and does not count towards the limit.
    queue_->sync([&] {
        apply(std::nullopt, identifier, std::nullopt, std::nullopt, {0.0, 0.0, 0.0}, queue_->clock().now(), true);
    });
}

void InputCache::removeUserInputSystem(const std::shared_ptr<UserInputSystem>& system) {
    std::string identifier = std::to_string(system->identifier());
    onQueue([this, &system] { std::erase(_userInputSystems, system); });
    enqueueRemoveInput(std::move(identifier));
}

std::optional<dispatch::TimePoint> InputCache::lastIn() const {
    return onQueue([this] { return _lastIn; });
}
void InputCache::setLastIn(dispatch::TimePoint time) {
    onQueue([this, time] { _lastIn = time; });
}
bool InputCache::dirty() const {
    return onQueue([this] { return _dirty; });
}
bool InputCache::outputRequested() const {
    return onQueue([this] { return _outputRequested; });
}
// A request makes the next take return the list even if nothing changed. Withdrawing one only
// clears the flag and wakes nobody.
void InputCache::setOutputRequested(bool requested) {
    onQueue([this, requested] {
        _outputRequested = requested;
        if (!requested) return;
        news_.store(true, std::memory_order_release);
        if (onNews_) onNews_(type_);
    });
}
std::set<Uuid> InputCache::refreshedDisplays() const {
    return onQueue([this] { return _refreshedDisplays; });
}
// Returns a copy made on the queue, so the caller holds a consistent snapshot that later updates
// do not touch.
std::vector<Input> InputCache::inputs() const {
    return onQueue([this] { return internalInputs; });
}
std::vector<std::shared_ptr<UserInputSystem>> InputCache::userInputSystems() const {
    return onQueue([this] { return _userInputSystems; });
}

}  // namespace pelomar
