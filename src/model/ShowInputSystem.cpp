/*
 * Holds one process-wide completion function in an atomic pointer and passes a show's input
 * systems through it, or returns them unchanged while none is set.
 */
#include "model/ShowInputSystem.h"

#include <atomic>

namespace pelomar {

namespace {

std::atomic<InputSystemCompletion> gCompletion{nullptr};

}  // namespace

void setInputSystemCompletion(InputSystemCompletion completion) { gCompletion.store(completion); }

ShowInputSystemList completeInputSystems(ShowInputSystemList systems) {
    InputSystemCompletion completion = gCompletion.load();
    return completion ? completion(std::move(systems)) : systems;
}

}  // namespace pelomar
