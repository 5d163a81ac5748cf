#pragma once

#include "model/InputSystemType.h"
#include "model/OutputSystemType.h"

namespace pelomar {

// How a monitoring window comes to be shown. The windows add their number to
// Device::monitoringDisplays when the operator opens them; one reopened at launch is already
// listed there and must not add it again, or the list grows with every launch.
enum class MonitoringOpening { command, reopenAtLaunch };

// Opens the windows the main window leads to. Each is made once and shown again later.
// Main queue.
class WindowRouter {
public:
    virtual ~WindowRouter() = default;
    virtual void showInputMonitoring(InputSystemType select, MonitoringOpening opening) = 0;
    virtual void showCoordinateMonitoring(MonitoringOpening opening) = 0;
    virtual void showOutputMonitoring(OutputSystemType select, MonitoringOpening opening) = 0;
    // The desk sync windows, each handed the conversions selected in the current outline.
    virtual void showDeskSyncArray() = 0;
    virtual void showDeskSyncMap() = 0;
};

}  // namespace pelomar
