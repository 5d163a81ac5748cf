#pragma once

namespace pelomar {

// The lighting-console link.
enum class ConsoleConnectionStatus { disconnected, connected, receiving };
// Why a connection is asked for; what the link does once connected.
enum class ConnectOnDemand { initialSync, channelInfo, targetChannels, autoCapture };

// The console link's observers; called on the main queue.
class ConsoleConnectionModelDelegate {
public:
    virtual ~ConsoleConnectionModelDelegate() = default;
    virtual void consoleConnectionStatusChanged(ConsoleConnectionStatus status) = 0;
    virtual void consoleConnectionModelUpdated() = 0;
};

}  // namespace pelomar
