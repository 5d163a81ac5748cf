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

// The console tab, which redraws its parameter and channel tables when the patch changed
// behind it. Any thread; the tab hops to the main queue itself.
class NetworkConsoleDelegate {
public:
    virtual ~NetworkConsoleDelegate() = default;
    virtual void refreshPatchTables() = 0;
};

}  // namespace pelomar
