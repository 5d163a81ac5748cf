/*
 * Keeps a record per coordinate with its pose, dirty mark and zone path, and turns incoming input
 * values into poses. update() gives each typed batch to buildPoses as a task of its own;
 * buildPoses resolves the axis bindings through an InputLookup, writes the record's pose and then
 * has its zones checked. The other entry points reach the same records either through onQueue,
 * which waits, or through an async task, so the records need no lock. Pose and list edits end in
 * changed(), which moves the generation number and tells the runtime.
 */
#include "spatial/CoordinateCache.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string_view>
#include <utility>

#include "model/Conversion.h"
#include "spatial/Coordinate.h"
#include "spatial/Zone.h"

namespace pelomar {

namespace {

// Inputs of one type looked up by identifier. A long list is indexed once per pass (an
// open-addressing table of positions, no allocation per input) so that a thousand
// coordinates do not each scan a thousand trackers; the answer is the scan's: the first
// input, in list order, with the identifier (and world). The axes of one coordinate
// usually name the same input, so the last answer is kept.
class InputLookup {
public:
    static constexpr std::size_t kIndexedFrom = 16;

    // Keeps a reference to the list and later hands out pointers into it, so the list must outlive
    // the lookup and stay unchanged. With fewer than 16 inputs slots_ stays empty, which is how
    // search() knows to scan.
    InputLookup(const std::vector<Input>& inputs, bool matchWorld) : inputs_(inputs), matchWorld_(matchWorld) {
        if (inputs.size() < kIndexedFrom) return;
        // A power of two, so that a mask can replace the modulo, and at least twice the inputs, so
        // that free slots remain and every probe ends: 20 inputs give 64 slots.
        std::size_t size = 1;
        while (size < inputs.size() * 2) size <<= 1;
        slots_.assign(size, kEmpty);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::size_t slot = std::hash<std::string_view>{}(inputs[i].identifier) & (size - 1);
            // Every input gets a slot, in list order along its probe sequence, so the
            // first match met while probing is the first in the list.
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (size - 1);
            slots_[slot] = static_cast<std::uint32_t>(i);
        }
    }

    // A miss leaves last_ alone, so the next axis can still profit from the earlier hit.
    const Input* find(std::string_view identifier, std::string_view world) {
        // The first input that matches stays the first for the same identifier and world.
        if (last_ && matches(*last_, identifier, world)) return last_;
        if (const Input* found = search(identifier, world))
            last_ = found;
        else
            return nullptr;
        return last_;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;

    const Input* search(std::string_view identifier, std::string_view world) const {
        if (slots_.empty()) {
            for (const Input& input : inputs_)
                if (matches(input, identifier, world)) return &input;
            return nullptr;
        }
        const std::size_t mask = slots_.size() - 1;
        // Must start from the same hash and mask as the constructor. Nothing is ever removed from
        // the table, so the first empty slot proves that no further candidate exists; other
        // identifiers met on the way are rejected by matches().
        for (std::size_t slot = std::hash<std::string_view>{}(identifier)&mask; slots_[slot] != kEmpty;
             slot = (slot + 1) & mask) {
            const Input& input = inputs_[slots_[slot]];
            if (matches(input, identifier, world)) return &input;
        }
        return nullptr;
    }
    // An input without a world never matches where worlds count.
    bool matches(const Input& input, std::string_view identifier, std::string_view world) const {
        return input.identifier == identifier && (!matchWorld_ || (input.world && *input.world == world));
    }

    const std::vector<Input>& inputs_;
    bool matchWorld_;
    std::vector<std::uint32_t> slots_;
    const Input* last_ = nullptr;
};

// Serves position and rotation bindings alike. No value comes back when the axis belongs to
// another input type, or when the input or its variable is absent; the caller then leaves the axis
// as it was.
template <typename Binding>
std::optional<double> axisValue(const Binding& binding, InputSystemType type, InputLookup& lookup) {
    if (inputSystemTypeFromRawValue(binding.system) != type) return std::nullopt;
    const Input* input = lookup.find(binding.identifier, binding.world);
    if (!input) return std::nullopt;
    for (const InputVariable& variable : input->variables)
        if (variable.identifier == binding.variableIdentifier) return variable.value;
    return std::nullopt;
}

// fmod keeps the sign of its argument, hence the added turn and the second fmod: -90 becomes 270
// and 450 becomes 90. Finite angles end in [0, 360); an infinity or NaN gives NaN.
double wrappedDegrees(double angle) { return std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0); }

}  // namespace

std::shared_ptr<CoordinateCache> CoordinateCache::make(Services services,
                                                       const std::vector<std::shared_ptr<Coordinate>>& coordinates) {
    // The constructor is private, which rules out make_shared. The records are filled without the
    // queue because nobody else holds the cache yet.
    std::shared_ptr<CoordinateCache> cache(new CoordinateCache(services));
    for (const std::shared_ptr<Coordinate>& coordinate : coordinates)
        cache->coordinateInputs_.push_back(cache->newRecord(coordinate));
    return cache;
}

CoordinateCache::CoordinateCache(Services services) : services_(services) {}

template <typename F>
auto CoordinateCache::onQueue(F&& work) {
    // Waiting on the queue from one of its own tasks would never end, so such a caller runs the
    // work inline.
    if (services_.queue.isCurrent()) return work();
    return services_.queue.sync(std::forward<F>(work));
}

CoordinateInput CoordinateCache::newRecord(const std::shared_ptr<Coordinate>& coordinate) const {
    const Coordinate::PoseBinding binding = coordinate->poseBinding();
    CoordinateInput record;
    record.coordinate = coordinate;
    // Until an input arrives the pose is the bare offsets. Rotation offsets come from the
    // coordinate itself because the binding's rotation part is optional.
    record.pose = Pose{binding.position[0].offset,
                       binding.position[1].offset,
                       binding.position[2].offset,
                       coordinate->rotOffset(CoordinateAxis::x),
                       coordinate->rotOffset(CoordinateAxis::y),
                       coordinate->rotOffset(CoordinateAxis::z)};
    record.dirty = true;
    record.zones.reserve(3);
    record.zones.push_back(coordinate->rootZone());
    return record;
}

void CoordinateCache::update(std::vector<InputSystemTypeInput> inputs) {
    // Counted before anything is queued, and once per call rather than per element, so
    // updatesPending() is true by the time update() returns unless the work has already run.
    updatesPending_.fetch_add(1, std::memory_order_acq_rel);
    services_.queue.async([self = shared_from_this(), inputs = std::move(inputs)]() mutable {
        // An empty list queues no element task that could lower the count, so it is lowered here.
        if (inputs.empty()) self->updatesPending_.fetch_sub(1, std::memory_order_acq_rel);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const bool last = i + 1 == inputs.size();
            self->services_.queue.async([self, element = std::move(inputs[i]), last] {
                self->buildPoses(element.inputSystemType, element.inputs);
                if (last) self->updatesPending_.fetch_sub(1, std::memory_order_acq_rel);
            });
        }
    });
}

void CoordinateCache::buildPoses(InputSystemType type, const std::vector<Input>& inputs) {
    InputLookup lookup(inputs, usesWorld(type));
    for (std::size_t index = 0; index < coordinateInputs_.size(); ++index) {
        CoordinateInput& record = coordinateInputs_[index];
        const Coordinate::PoseBinding binding = record.coordinate->poseBinding();
        // Only the position axes decide. A coordinate that takes nothing but rotation from this
        // type is passed over, zone check included.
        const bool takesPart = std::any_of(binding.position.begin(), binding.position.end(), [type](const auto& axis) {
            return inputSystemTypeFromRawValue(axis.system) == type;
        });
        if (!takesPart) continue;

        bool found = false;
        const Pose before = record.pose;
        double* const position[3] = {&record.pose.x, &record.pose.y, &record.pose.z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const Coordinate::AxisBinding& bound = binding.position[axis];
            if (std::optional<double> value = axisValue(bound, type, lookup)) {
                *position[axis] = bound.multiplier * *value + bound.offset;
                found = true;
            }
        }
        if (binding.rotation) {
            double* const rotation[3] = {&record.pose.rX, &record.pose.rY, &record.pose.rZ};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const Coordinate::RotationBinding& bound = (*binding.rotation)[axis];
                std::optional<double> value = axisValue(bound, type, lookup);
                if (!value) continue;
                double angle = bound.multiplier * *value + bound.offset;
                // The offset was added before this conversion, so for a radians binding it counts
                // as radians too.
                if (bound.format == RotationFormat::radians) angle = angle * 180.0 / std::numbers::pi;
                *rotation[axis] = wrappedDegrees(angle);
                found = true;
            }
        }
        // A repeated value still marks the record dirty, but only a pose that really differs moves
        // the generation.
        if (found) {
            record.dirty = true;
            dirty_ = true;
            dirtyDisplay_ = true;
            if (record.pose != before) changed();
        }
        // Runs even if no input was found for the record.
        checkZones(index);
    }
}

void CoordinateCache::addCoordinate(const std::shared_ptr<Coordinate>& coordinate) {
    onQueue([&] {
        coordinateInputs_.push_back(newRecord(coordinate));
        changed();
    });
}

void CoordinateCache::removeCoordinate(const Coordinate& coordinate) {
    onQueue([&] {
        // Matched by address, not by identifier. An unknown coordinate leaves the list and the
        // generation as they were.
        auto it = std::find_if(coordinateInputs_.begin(), coordinateInputs_.end(),
                               [&](const CoordinateInput& record) { return record.coordinate.get() == &coordinate; });
        if (it == coordinateInputs_.end()) return;
        coordinateInputs_.erase(it);
        changed();
    });
}

void CoordinateCache::sortByOrder() {
    onQueue([&] {
        std::stable_sort(coordinateInputs_.begin(), coordinateInputs_.end(),
                         [](const CoordinateInput& a, const CoordinateInput& b) {
                             return a.coordinate->order() < b.coordinate->order();
                         });
        changed();
    });
}

void CoordinateCache::offsetChanged(const std::shared_ptr<Coordinate>& coordinate, std::string axis) {
    // The task owns the coordinate and the axis name, so both are still there when it runs after
    // the caller has returned.
    services_.queue.async(
        [self = shared_from_this(), coordinate, axis = std::move(axis)] { self->applyOffset(*coordinate, axis); });
}

// Overwrites the axis with the offset alone; the input's share returns with the next pass that
// finds a value. An unknown axis name alters no pose, yet still counts as a change.
void CoordinateCache::applyOffset(const Coordinate& coordinate, std::string_view axis) {
    auto it = std::find_if(coordinateInputs_.begin(), coordinateInputs_.end(),
                           [&](const CoordinateInput& record) { return record.coordinate.get() == &coordinate; });
    if (it == coordinateInputs_.end()) return;
    Pose& pose = it->pose;
    if (axis == "x")
        pose.x = coordinate.axisOffset(CoordinateAxis::x);
    else if (axis == "y")
        pose.y = coordinate.axisOffset(CoordinateAxis::y);
    else if (axis == "z")
        pose.z = coordinate.axisOffset(CoordinateAxis::z);
    else if (axis == "xRot")
        pose.rX = coordinate.rotOffset(CoordinateAxis::x);
    else if (axis == "yRot")
        pose.rY = coordinate.rotOffset(CoordinateAxis::y);
    else if (axis == "zRot")
        pose.rZ = coordinate.rotOffset(CoordinateAxis::z);
    changed();
}

std::optional<CoordinateInput> CoordinateCache::coordinateInput(const Conversion& conversion) {
    // Read on the calling thread, before the wait for the queue.
    const std::int64_t identifier = conversion.coordinateIdentifierRunning();
    return onQueue([&]() -> std::optional<CoordinateInput> {
        for (const CoordinateInput& record : coordinateInputs_)
            if (record.coordinate->identifier() == identifier) return record;
        return std::nullopt;
    });
}

std::vector<CoordinateInput> CoordinateCache::takeCoordinateInputs() {
    return onQueue([&] {
        // Copied before the flags are cleared, so the copy still shows which records were dirty.
        // Both happen in one task, so no pose pass can slip in between. dirtyDisplay_ is left
        // alone, as it has its own take.
        std::vector<CoordinateInput> taken = coordinateInputs_;
        for (CoordinateInput& record : coordinateInputs_) record.dirty = false;
        dirty_ = false;
        return taken;
    });
}

std::vector<CoordinateInput> CoordinateCache::coordinateInputs() {
    return onQueue([&] { return coordinateInputs_; });
}

bool CoordinateCache::dirtyDisplay() {
    return onQueue([&] { return dirtyDisplay_; });
}

void CoordinateCache::setDirtyDisplay(bool dirty) {
    onQueue([&] { dirtyDisplay_ = dirty; });
}

bool CoordinateCache::takeDirtyDisplay() {
    return onQueue([&] { return std::exchange(dirtyDisplay_, false); });
}

bool CoordinateCache::dirty() {
    return onQueue([&] { return dirty_; });
}

}  // namespace pelomar
