#include "shell/settings/SettingsEngine.h"

#include "engine/Network.h"
#include "inputs/types/InputSystem.h"
#include "model/OutputSystem.h"

namespace pelomar {

void NetworkSettingsEngine::restartInputSystem(const std::shared_ptr<InputSystem>& system) {
    network_.restartInputSystem(system);
    if (auto reports = network_.delegate()) reports->inputSystemsChanged();
}

void NetworkSettingsEngine::restartOutputSystem(const std::shared_ptr<OutputSystem>& system) {
    if (auto reports = network_.delegate()) reports->outputSystemsChanged();
    network_.restartOutputSystem(system);
    network_.refreshOutputs();
}

}  // namespace pelomar
