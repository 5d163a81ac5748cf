#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/console/ConsoleLinkTypes.h"

namespace pelomar {

namespace dispatch {
class Queue;
}

class Channel;
class ConsoleClient;
class ConsoleConnectionModel;
class NetworkReports;
class Settings;
enum class CaptureSetTarget : int;

// The lighting-console link as the engine wires it: its client (OSC over TCP on a queue of
// its own unless one is handed in), the connection model over it, the working copy saved
// after a sync, and the model's news carried to the window.
class ConsoleWiring {
public:
    struct Services {
        std::function<Settings&()> show;
        dispatch::Queue& main;
        std::function<std::shared_ptr<dispatch::Queue>(const std::string& label)> makeQueue;
        // Writes the working copy, marked changed.
        std::function<void(Settings&)> save;
        std::function<std::shared_ptr<NetworkReports>()> reports;
        // The console tab's tables, after a patch reply changed a channel; may be empty.
        std::function<void()> refreshPatchTables = {};
    };

    // `client`: none gives the program's own.
    ConsoleWiring(Services services, std::unique_ptr<ConsoleClient> client);
    ~ConsoleWiring();
    ConsoleWiring(const ConsoleWiring&) = delete;
    ConsoleWiring& operator=(const ConsoleWiring&) = delete;

    // Main queue, but for its status.
    ConsoleConnectionModel& model() { return *model_; }
    // Connects if needed and syncs what the reason names, with the lists of the show's
    // console record.
    void sync(std::optional<ConnectOnDemand> reason);
    // The patch of these channels, only while connected and subscribed.
    void requestChannelInfo(std::vector<std::shared_ptr<Channel>> channels);
    // While the link is not disconnected and the show's console subscribes for changes: a
    // sync of these target numbers of one kind, with the console's capture sets.
    void requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers);

private:
    std::function<Settings&()> show_;
    std::unique_ptr<ConsoleConnectionModel> model_;
};

}  // namespace pelomar
