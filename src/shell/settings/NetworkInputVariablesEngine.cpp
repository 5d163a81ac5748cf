/*
 * Carries the variables table's requests to the live input caches, the receive registry and the
 * display. The caches are fetched anew on each removal or reorder, and the step is skipped when
 * there are none. The registry handed out is a member that checks the network at each add or
 * release, so one reference stays usable across a stop and start.
 */
#include "shell/settings/NetworkInputVariablesEngine.h"

#include <string>

#include "app/Display.h"
#include "engine/Network.h"
#include "inputs/caches/InputCaches.h"

namespace pelomar {

void NetworkInputVariablesEngine::WhileRunning::addReceiveUniverse(std::uint16_t universe) {
    // While stopped, the call is dropped, not kept for later, and the caller is not told.
    if (network_.networkStarted()) network_.deskUniverseRegistry().addReceiveUniverse(universe);
}

void NetworkInputVariablesEngine::WhileRunning::removeReceiveUniverse(std::uint16_t universe) {
    if (network_.networkStarted()) network_.deskUniverseRegistry().removeReceiveUniverse(universe);
}

void NetworkInputVariablesEngine::WhileRunning::requestAllLevels(std::uint16_t universe) {
    network_.deskUniverseRegistry().requestAllLevels(universe);
}

bool NetworkInputVariablesEngine::networkRunning() const { return network_.networkStarted(); }

DeskUniverseRegistry& NetworkInputVariablesEngine::receiveUniverses() { return registry_; }

void NetworkInputVariablesEngine::injectVariableInput(const InputSystemVariable& variable, InputSystemType type) {
    network_.injectVariableInput(variable, type);
}

void NetworkInputVariablesEngine::removeVariableInput(std::int64_t identifier, InputSystemType type) {
    // Holding the shared pointer keeps the caches alive until the removal is queued.
    const std::shared_ptr<InputCaches> caches = network_.inputCaches();
    if (!caches) return;
    if (InputCache* cache = caches->cache(type)) cache->enqueueRemoveInput(std::to_string(identifier));
}

void NetworkInputVariablesEngine::reloadInputs(InputSystemType type) {
    if (const std::shared_ptr<InputCaches> caches = network_.inputCaches()) caches->reorderInputs(type, show_());
}

void NetworkInputVariablesEngine::requestFullRefresh() { display_.requestFullRefresh(); }

}  // namespace pelomar
