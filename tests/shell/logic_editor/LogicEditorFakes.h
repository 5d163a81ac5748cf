/*
 * Stands in for the logic engine in editor tests: each call adds one readable line to a list in
 * call order, so a test can compare the whole sequence at once. A removal can also run a hook, and
 * the network delegate is held only weakly.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/logic_editor/LogicEngine.h"
#include "spatial/LogicAction.h"

namespace pelomar::test {

// Writes down what the logic editor tells the engine, one line per call.
class RecordingLogicEngine final : public LogicEngine {
public:
    void logicActionTypeChanged(const LogicAction& action, LogicActionType previous) override {
        calls.push_back("typeChanged " + action.label() + " from " + std::string(caseName(previous)));
    }
    void logicActionsChanged() override { calls.push_back("logicActionsChanged"); }
    void logicActionRemoved(const LogicAction& action) override {
        calls.push_back("removed " + action.label());
        // Runs after the line is stored, so the hook already finds the removal in calls.
        if (onRemoved) onRemoved();
    }
    void setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate> d) override { delegate = std::move(d); }
    std::vector<std::string> calls;
    std::weak_ptr<NetworkLogicActionDelegate> delegate;
    std::function<void()> onRemoved;
};

}  // namespace pelomar::test
