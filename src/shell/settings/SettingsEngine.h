#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pelomar {

class InputSystem;
class Network;
class OutputSystem;

// What the settings panes ask of the running engine once an edit is in the live object:
// restart that one system and nothing else. Main thread.
class SettingsEngine {
public:
    virtual ~SettingsEngine() = default;
    // Configure, start, then tell the main window: the three steps below, in that order,
    // each given this system alone.
    virtual void restartInputSystem(const std::shared_ptr<InputSystem>& system);
    // Tell the main window, start sACN and then OSC/UDP output, then refresh the outputs:
    // the four steps below, in that order, each given this system alone.
    virtual void restartOutputSystem(const std::shared_ptr<OutputSystem>& system);

    // The input restart's steps; an engine without inputs leaves them empty.
    virtual void configureInputs(const std::shared_ptr<InputSystem>&) {}
    virtual void startInputs(const std::shared_ptr<InputSystem>&) {}
    virtual void inputSystemsChanged() {}

    // The output restart's steps; an engine without outputs leaves them empty.
    virtual void outputSystemsChanged() {}
    virtual void startSACNOutputs(const std::shared_ptr<OutputSystem>&) {}
    virtual void startOSCAndUDPOutputs(const std::shared_ptr<OutputSystem>&) {}
    virtual void refreshOutputs() {}

    // A device interface now stands for another host interface: the backup link when it
    // uses that entry, then every input and output system bound to its identifier.
    virtual void applyInterfaceChange(std::int64_t) {}

    // The system pane, once a machine setting is in the live device: the sACN output system
    // again under the new source name and the OTP consumers renamed; the primary/backup link
    // takes the device's partner, interface and mode, then starts.
    virtual void applyInputOutputSettings(const std::string&) {}
    virtual void configureBackupLink() {}
    virtual void startBackupLink() {}
    // The last sender the primary/backup link refused since it last heard its partner.
    virtual std::optional<std::string> refusedBackupSender() { return std::nullopt; }
};

class NetworkSettingsEngine final : public SettingsEngine {
public:
    explicit NetworkSettingsEngine(Network& network) : network_(network) {}
    void configureInputs(const std::shared_ptr<InputSystem>& system) override;
    void startInputs(const std::shared_ptr<InputSystem>& system) override;
    // The main window, when the engine has one.
    void inputSystemsChanged() override;
    void outputSystemsChanged() override;
    void startSACNOutputs(const std::shared_ptr<OutputSystem>& system) override;
    void startOSCAndUDPOutputs(const std::shared_ptr<OutputSystem>& system) override;
    void refreshOutputs() override;
    void applyInterfaceChange(std::int64_t deviceInterface) override;
    void applyInputOutputSettings(const std::string& deviceName) override;
    void configureBackupLink() override;
    void startBackupLink() override;
    std::optional<std::string> refusedBackupSender() override;

private:
    Network& network_;
};

}  // namespace pelomar
