/*
 * Carries the panes' restart requests to the running network. The base class fixes the order of
 * the steps for one input or output system, and NetworkSettingsEngine fills in each step with a
 * call to Network or its delegate. An override of a single step therefore keeps the sequence
 * intact.
 */
#include "shell/settings/SettingsEngine.h"

#include "engine/Network.h"
#include "engine/backup/BackupSenderReceiver.h"
#include "inputs/types/InputSystem.h"
#include "model/OutputSystem.h"

namespace pelomar {

void SettingsEngine::restartOutputSystem(const std::shared_ptr<OutputSystem>& system) {
    outputSystemsChanged();
    startSACNOutputs(system);
    startOSCAndUDPOutputs(system);
    refreshOutputs();
}

// The system is configured before it is started, and the change is announced only after both,
// whereas an output restart announces first.
void SettingsEngine::restartInputSystem(const std::shared_ptr<InputSystem>& system) {
    configureInputs(system);
    startInputs(system);
    inputSystemsChanged();
}

void NetworkSettingsEngine::configureInputs(const std::shared_ptr<InputSystem>& system) {
    // The braces make a list of this one system, which is what limits the restart to it; the start
    // calls below do the same.
    network_.configureInputs({system});
}

void NetworkSettingsEngine::startInputs(const std::shared_ptr<InputSystem>& system) { network_.startInputs({system}); }

void NetworkSettingsEngine::inputSystemsChanged() {
    // The delegate is fetched at each call and may be none, in which case the step does nothing.
    if (auto reports = network_.delegate()) reports->inputSystemsChanged();
}

void NetworkSettingsEngine::outputSystemsChanged() {
    if (auto reports = network_.delegate()) reports->outputSystemsChanged();
}

void NetworkSettingsEngine::startSACNOutputs(const std::shared_ptr<OutputSystem>& system) {
    network_.startSACNOutputs({system});
}

void NetworkSettingsEngine::startOSCAndUDPOutputs(const std::shared_ptr<OutputSystem>& system) {
    network_.startOSCAndUDPOutputs({system});
}

void NetworkSettingsEngine::refreshOutputs() { network_.refreshOutputs(); }

void NetworkSettingsEngine::applyInterfaceChange(std::int64_t deviceInterface) {
    network_.applyInterfaceChange(deviceInterface);
}

void NetworkSettingsEngine::applyInputOutputSettings(const std::string& deviceName) {
    network_.applyInputOutputSettings(deviceName);
}

void NetworkSettingsEngine::configureBackupLink() { network_.configureBackupLink(); }

void NetworkSettingsEngine::startBackupLink() { network_.startBackupLink(); }

std::optional<std::string> NetworkSettingsEngine::refusedBackupSender() {
    // No link and a link that has refused nobody both come back as none.
    if (BackupSenderReceiver* link = network_.backupLink()) return link->refusedSender();
    return std::nullopt;
}

}  // namespace pelomar
