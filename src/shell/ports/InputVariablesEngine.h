#pragma once

#include <cstdint>

#include "model/InputSystemType.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

// The refusal when every variable number is taken, the variables table's and the tools'.
inline constexpr const char* kNoFreeVariableNumberTitle = "No free variable number";

class InputSystemVariable;

// What the variables table asks of the running engine: the live input cache kept in step
// with the variables, and the receive observers of the sACN engine in use (the hub or the
// package-based service, both counted per universe). No variable edit restarts an input.
// Main thread.
class InputVariablesEngine {
public:
    virtual ~InputVariablesEngine() = default;
    // Whether networking runs: its start builds the caches and observes the show's variables.
    virtual bool networkRunning() const = 0;
    virtual DeskUniverseRegistry& receiveUniverses() = 0;
    // The variable shows in the type's cache at once, valued at its minimum.
    virtual void injectVariableInput(const InputSystemVariable& variable, InputSystemType type) = 0;
    // Takes the variable's input out of the type's cache, later on that cache's queue.
    virtual void removeVariableInput(std::int64_t identifier, InputSystemType type) = 0;
    // The type's cache takes the show's order of the variables again.
    virtual void reloadInputs(InputSystemType type) = 0;
    // The monitoring windows redraw everything at their next tick.
    virtual void requestFullRefresh() = 0;
};

}  // namespace pelomar
