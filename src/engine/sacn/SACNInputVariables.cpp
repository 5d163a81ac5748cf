/*
 * Picks the show's first sACN input system, reads those of its variables that lie on the received
 * universe out of the level array, and passes the results on as one batch of inputs. It works
 * synchronously on the caller's thread and queues nothing itself. The only state kept between
 * calls is the mutex-guarded set of variable and address pairs already logged.
 */
#include "engine/sacn/SACNInputVariables.h"

#include <memory>
#include <string>
#include <vector>

#include "app/General/Log.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/InputRecords.h"
#include "model/Settings.h"

namespace pelomar {

void SACNInputVariables::cacheInputs(InputSystemType type, std::uint16_t universe,
                                     std::span<const std::uint8_t> levels, const Settings& show,
                                     InputCaches* caches) {
    if (type != InputSystemType::sAcn) return;
    std::shared_ptr<InputSystem> system;
    for (const std::shared_ptr<ShowInputSystem>& candidate : show.inputSystems()) {
        if (candidate->type() != InputSystemType::sAcn) continue;
        // A failed cast leaves this null and the loop still stops, so a later sACN system is never
        // tried instead.
        system = std::dynamic_pointer_cast<InputSystem>(candidate);
        break;
    }
    if (!system) return;

    std::vector<InputSystemInput> inputs;
    for (const std::shared_ptr<InputSystemVariable>& variable : system->variables()) {
        const auto* sacn = dynamic_cast<const InputSystemVariable_SACN*>(variable.get());
        if (!sacn || sacn->universe() != universe) continue;
        const std::int64_t address = sacn->address();
        // Addresses count from 1, so with 512 levels address 512 passes and 513 is skipped.
        if (address < 1 || address > static_cast<std::int64_t>(levels.size())) {
            std::lock_guard guard(mutex_);
            // Levels arrive many times a second; one line per variable and address is enough.
            if (reported_.emplace(sacn->uniqueIdentifier(), address).second) {
                networkError("sACN input variable " + sacn->displayName() + " : address " + std::to_string(address) +
                             " is outside 1...512, not read");
            }
            continue;
        }
        // The absent world and the number as text are the identity under which InputCache seeds a
        // variable, so a value reaching that cache updates the seeded input instead of adding one.
        if (std::optional<double> value = sacn->valueFromLevels(levels)) {
            inputs.push_back({std::nullopt, std::to_string(sacn->identifier()), {*value}});
        }
    }
    // An empty list would still mark the sACN input as alive.
    if (inputs.empty() || !caches) return;
    caches->update(inputs, InputSystemType::sAcn);
}

}  // namespace pelomar
