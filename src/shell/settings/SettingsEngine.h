#pragma once

#include <memory>

namespace pelomar {

class InputSystem;
class Network;
class OutputSystem;

// What the settings panes ask of the running engine once an edit is in the live object:
// restart that one system and nothing else. Main thread.
class SettingsEngine {
public:
    virtual ~SettingsEngine() = default;
    // Configure, start, then tell the main window.
    virtual void restartInputSystem(const std::shared_ptr<InputSystem>& system) = 0;
    // Tell the main window, start sACN and then OSC/UDP output, then refresh the outputs.
    virtual void restartOutputSystem(const std::shared_ptr<OutputSystem>& system) = 0;
};

class NetworkSettingsEngine final : public SettingsEngine {
public:
    explicit NetworkSettingsEngine(Network& network) : network_(network) {}
    void restartInputSystem(const std::shared_ptr<InputSystem>& system) override;
    void restartOutputSystem(const std::shared_ptr<OutputSystem>& system) override;

private:
    Network& network_;
};

}  // namespace pelomar
