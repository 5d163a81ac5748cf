#include "ui/monitoring/MonitoringWindows.h"

namespace pelomar {

MonitoringWindows::MonitoringWindows(Services services) : services_(services) {}

MonitoringWindows::~MonitoringWindows() = default;

// TODO(issue 28): the input and output cache viewers.
void MonitoringWindows::showInputMonitoring(InputSystemType, MonitoringOpening) {}

// TODO(issue 28): the input monitoring and capture window.
void MonitoringWindows::showCoordinateMonitoring(MonitoringOpening) {}

void MonitoringWindows::showOutputMonitoring(OutputSystemType, MonitoringOpening) {}

}  // namespace pelomar
