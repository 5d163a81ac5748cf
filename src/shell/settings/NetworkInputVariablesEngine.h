#pragma once

#include <functional>

#include "shell/ports/InputVariablesEngine.h"

namespace pelomar {

class Display;
class Network;
class Settings;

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
