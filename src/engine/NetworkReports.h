#pragma once

#include <memory>
#include <vector>

#include "engine/backup/BackupState.h"
#include "engine/backup/FileTransferStatus.h"
#include "model/InputSystemType.h"
#include "model/OutputSystemType.h"
#include "model/RunningMode.h"

namespace pelomar {

class Channel;
class Conversion;
class Parameter;
class Settings;

// What the engine tells the main window; held weakly, called from any thread (the window
// moves to the main queue itself).
class NetworkReports {
public:
    virtual ~NetworkReports() = default;
    virtual void networkStatusChanged(RunningMode mode, BackupState state) = 0;
    virtual void outputSystemStateChanged(OutputSystemType type, bool active) = 0;
    virtual void settingsReloaded() = 0;
    virtual void inputSystemReceivingChanged(InputSystemType type, bool receiving) = 0;

    // Live edits and remote control; a report that a window does not show does nothing.
    virtual void inputSystemsChanged() {}
    virtual void outputSystemsChanged() {}
    virtual void coordinatesChanged() {}
    virtual void logicActionsChanged() {}
    virtual void conversionStateChanged(std::shared_ptr<Conversion>) {}
    virtual void parametersChanged(std::shared_ptr<Parameter>) {}
    virtual void startOutputIfStopped() {}
    virtual void stopOutputIfStarted() {}
    // A conversion follows another coordinate now.
    virtual void runningCoordinatesChanged() {}
    // The console link read a channel's patch or its 3D position.
    virtual void channelAddressesChanged(std::vector<std::shared_ptr<Parameter>>,
                                         std::vector<std::shared_ptr<Channel>>) {}
    virtual void channelsChanged(std::shared_ptr<Channel>) {}

    // The primary/backup link: the partner acts as master; a show transfer begins and goes
    // on; the show the primary sent, to replace the current one (main queue).
    virtual void backupMasterDetected() {}
    virtual void presentTransferSheet() {}
    virtual void updateTransferSheet(FileTransferStatus) {}
    virtual void receivedShow(std::shared_ptr<Settings>) {}
};

}  // namespace pelomar
