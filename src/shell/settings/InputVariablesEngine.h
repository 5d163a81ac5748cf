#pragma once

#include <cstdint>
#include <functional>

#include "model/InputSystemType.h"

namespace pelomar {

class DeskUniverseRegistry;
class Display;
class InputSystemVariable;
class Network;
class Settings;

// What the variables table asks of the running engine: the live input cache kept in step
// with the variables, and the receive observers of the sACN engine in use (the hub or the
// package-based service, both counted per universe). No variable edit restarts an input.
// Main thread.
class InputVariablesEngine {
public:
    virtual ~InputVariablesEngine() = default;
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

// The program's: the caches exist only while networking runs; without them the cache
// steps do nothing and the next start reads the variables from the show.
class NetworkInputVariablesEngine final : public InputVariablesEngine {
public:
    NetworkInputVariablesEngine(Network& network, std::function<Settings&()> show, Display& display)
        : network_(network), show_(std::move(show)), display_(display) {}
    DeskUniverseRegistry& receiveUniverses() override;
    void injectVariableInput(const InputSystemVariable& variable, InputSystemType type) override;
    void removeVariableInput(std::int64_t identifier, InputSystemType type) override;
    void reloadInputs(InputSystemType type) override;
    void requestFullRefresh() override;

private:
    Network& network_;
    std::function<Settings&()> show_;
    Display& display_;
};

}  // namespace pelomar
