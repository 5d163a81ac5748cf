#pragma once

#include <cstdint>
#include <functional>

#include "model/InputSystemType.h"
#include "spatial/SpatialRuntime.h"

namespace pelomar {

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

// The program's: the caches exist only while networking runs; without them the cache
// steps do nothing and the next start reads the variables from the show. The show's
// variables are observed from networking start to teardown, which count them from the show
// themselves, so observers are added and released here only in between: one added while
// stopped would be counted twice and never released.
class NetworkInputVariablesEngine final : public InputVariablesEngine {
public:
    NetworkInputVariablesEngine(Network& network, std::function<Settings&()> show, Display& display)
        : network_(network), show_(std::move(show)), display_(display), registry_(network) {}
    bool networkRunning() const override;
    DeskUniverseRegistry& receiveUniverses() override;
    void injectVariableInput(const InputSystemVariable& variable, InputSystemType type) override;
    void removeVariableInput(std::int64_t identifier, InputSystemType type) override;
    void reloadInputs(InputSystemType type) override;
    void requestFullRefresh() override;

private:
    class WhileRunning final : public DeskUniverseRegistry {
    public:
        explicit WhileRunning(Network& network) : network_(network) {}
        void addReceiveUniverse(std::uint16_t universe) override;
        void removeReceiveUniverse(std::uint16_t universe) override;
        void requestAllLevels(std::uint16_t universe) override;

    private:
        Network& network_;
    };

    Network& network_;
    std::function<Settings&()> show_;
    Display& display_;
    WhileRunning registry_;
};

}  // namespace pelomar
