/*
 * Passes the logic-action editor's notices straight on to the network, which does the work;
 * nothing is kept here.
 */
#include "shell/logic_editor/LogicEngine.h"

#include "engine/Network.h"
#include "spatial/LogicAction.h"

namespace pelomar {

void NetworkLogicEngine::logicActionTypeChanged(const LogicAction& action, LogicActionType previous) {
    // The action already carries its new type, so only whether it was a control rule before is
    // handed on.
    network_.applyLogicIntensityChange(action, previous == LogicActionType::control);
}

void NetworkLogicEngine::logicActionsChanged() { network_.reportLogicActionsChanged(); }

void NetworkLogicEngine::logicActionRemoved(const LogicAction& action) { network_.applyLogicActionRemoval(action); }

void NetworkLogicEngine::setLogicActionDelegate(std::weak_ptr<NetworkLogicActionDelegate> delegate) {
    network_.setLogicActionDelegate(std::move(delegate));
}

}  // namespace pelomar
