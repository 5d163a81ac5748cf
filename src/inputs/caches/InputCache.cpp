#include "inputs/caches/InputCache.h"

#include <algorithm>

#include "app/dispatch/Queue.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystem.h"

namespace pelomar {

namespace {

bool sameIdentity(const Input& input, const std::optional<std::string>& world, const std::string& identifier) {
    return sameObject(input.identifier, input.world, identifier, world);
}

}  // namespace

template <typename F>
auto InputCache::onQueue(F&& work) const {
    return dispatch::runOrSync(*queue_, std::forward<F>(work));
}

InputCache::InputCache(InputSystemType type, std::unique_ptr<dispatch::Queue> queue,
                       const std::vector<std::shared_ptr<InputSystemVariable>>& variables,
                       const std::vector<std::shared_ptr<UserInputSystem>>& userInputSystems)
    : type_(type), identifiers_(variableIdentifiers(type)), queue_(std::move(queue)) {
    for (const std::shared_ptr<InputSystemVariable>& variable : variables)
        update(std::nullopt, std::to_string(variable->identifier()), std::nullopt, std::nullopt, {variable->minValue()});
    for (const std::shared_ptr<UserInputSystem>& system : userInputSystems) {
        onQueue([this, &system] { _userInputSystems.push_back(system); });
        update(std::nullopt, std::to_string(system->identifier()), std::nullopt, std::nullopt, {0.0, 0.0, 0.0});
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

std::optional<std::size_t> InputCache::variableIndex(InputSystemType type, std::string_view name) {
    const std::vector<std::string>& names = variableIdentifiers(type);
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

std::optional<std::string> InputCache::variableIdentifier(InputSystemType type, std::int64_t index) {
    const std::vector<std::string>& names = variableIdentifiers(type);
    if (names.size() == 1) return names.front();
    if (index < 0 || static_cast<std::uint64_t>(index) >= names.size()) return std::nullopt;
    return names[static_cast<std::size_t>(index)];
}

std::vector<InputVariable> InputCache::variablesFrom(const std::vector<double>& values) const {
    std::vector<InputVariable> variables;
    variables.reserve(values.size());
    const bool named = identifiers_.size() == values.size();
    for (std::size_t i = 0; i < values.size(); ++i)
        variables.push_back({named ? identifiers_[i] : "Variable " + std::to_string(i), values[i]});
    return variables;
}

void InputCache::changed() {
    _dirty = true;
    news_.store(true, std::memory_order_release);
    _refreshedDisplays.clear();
    if (onNews_) onNews_(type_);
}

void InputCache::update(const std::optional<std::string>& world, const std::string& identifier,
                        const std::optional<std::string>& systemName, const std::optional<std::string>& name,
                        const std::vector<double>& values) {
    onQueue([&] {
        bool found = false;
        for (Input& input : internalInputs) {
            if (!sameIdentity(input, world, identifier)) continue;
            found = true;
            if (systemName && input.systemName != systemName) {
                input.systemName = systemName;
                changed();
            }
            if (name && input.name != name) {
                input.name = name;
                changed();
            }
            std::vector<InputVariable> variables = variablesFrom(values);
            if (variables != input.variables) {
                input.variables = std::move(variables);
                changed();
            }
        }
        if (!found) {
            internalInputs.push_back(Input{world, identifier, systemName, name, variablesFrom(values)});
            changed();
        }
    });
}

void InputCache::enqueueUpdate(std::optional<std::string> world, std::string identifier,
                               std::optional<std::string> systemName, std::optional<std::string> name,
                               std::vector<double> values, bool wait) {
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

void InputCache::updateNames(const std::optional<std::string>& world, const std::string& identifier,
                             const std::string& system, const std::string& name) {
    onQueue([&] {
        for (Input& input : internalInputs) {
            if (!sameIdentity(input, world, identifier)) continue;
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
        auto it = std::find_if(internalInputs.begin(), internalInputs.end(),
                               [&identifier](const Input& input) { return input.identifier == identifier; });
        if (it == internalInputs.end()) return;
        internalInputs.erase(it);
        _refreshedDisplays.clear();  // the monitors still show it
    });
}

void InputCache::enqueueRemoveInput(std::string identifier) {
    queue_->async([this, identifier = std::move(identifier)] { removeInput(identifier); });
}

void InputCache::reorderInputs(std::vector<OrderPair> pairs) {
    onQueue([&] {
        if (pairs.size() != internalInputs.size()) return;
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const OrderPair& a, const OrderPair& b) { return a.second < b.second; });
        std::vector<Input> ordered;
        ordered.reserve(pairs.size());
        for (const OrderPair& pair : pairs) {
            auto it = std::find_if(internalInputs.begin(), internalInputs.end(),
                                   [&pair](const Input& input) { return input.identifier == pair.first; });
            if (it != internalInputs.end()) ordered.push_back(*it);
        }
        if (ordered.size() == internalInputs.size()) internalInputs = std::move(ordered);
    });
}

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
    return onQueue([this, &display] { return _refreshedDisplays.insert(display).second; });
}

void InputCache::addUserInputSystem(const std::shared_ptr<UserInputSystem>& system) {
    onQueue([this, &system] { _userInputSystems.push_back(system); });
    enqueueUpdate(std::nullopt, std::to_string(system->identifier()), std::nullopt, std::nullopt, {0.0, 0.0, 0.0}, true);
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
std::vector<Input> InputCache::inputs() const {
    return onQueue([this] { return internalInputs; });
}
std::vector<std::shared_ptr<UserInputSystem>> InputCache::userInputSystems() const {
    return onQueue([this] { return _userInputSystems; });
}

}  // namespace pelomar
