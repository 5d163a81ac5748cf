/*
 * Stands in for the engine the variables table talks to. Registrations go to a registry that
 * counts observers for a universe, while injections, removals, reloads and refreshes become lines
 * of text in one ordered list. The registry's calls leave no line in that list, so a test checks
 * them through the registry's own members.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inputs/types/InputSystemVariable.h"
#include "shell/ports/InputVariablesEngine.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar::test {

// Observer counts per universe, as both engines keep them.
class CountingRegistry final : public DeskUniverseRegistry {
public:
    void addReceiveUniverse(std::uint16_t universe) override { ++observers[universe]; }
    void removeReceiveUniverse(std::uint16_t universe) override {
        // The entry goes once its count is back at zero: two adds and one remove leave 1, a second
        // remove erases it. A remove with no add before it leaves -1, so the imbalance stays
        // visible.
        if (--observers[universe] == 0) observers.erase(universe);
    }
    void requestAllLevels(std::uint16_t universe) override { levelRequests.push_back(universe); }
    std::map<std::uint16_t, int> observers;
    std::vector<std::uint16_t> levelRequests;
};

// The variables table's engine calls, in order, over a counting registry (or another one).
class RecordingVariablesEngine final : public InputVariablesEngine {
public:
    bool networkRunning() const override { return running; }
    DeskUniverseRegistry& receiveUniverses() override { return *registry; }
    void injectVariableInput(const InputSystemVariable& variable, InputSystemType type) override {
        calls.push_back("inject " + std::to_string(variable.identifier()) + " " + std::to_string(static_cast<int>(type)));
    }
    void removeVariableInput(std::int64_t identifier, InputSystemType type) override {
        calls.push_back("remove " + std::to_string(identifier) + " " + std::to_string(static_cast<int>(type)));
    }
    void reloadInputs(InputSystemType type) override { calls.push_back("reload " + std::to_string(static_cast<int>(type))); }
    void requestFullRefresh() override { calls.push_back("full refresh"); }

    bool running = true;
    CountingRegistry counting;
    // Not owned: a registry put here instead has to outlive the calls made through this engine.
    DeskUniverseRegistry* registry = &counting;
    std::vector<std::string> calls;
};

}  // namespace pelomar::test
