#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace pelomar {

namespace dispatch {
class Queue;
}

class AlertPanel;
class CaptureSetsWindow;
class DeskSyncWindow;
class Network;
class NetworkControl;
class NetworkDeskCommands;
class NetworkLevelSource;
class Pasteboard;
class Settings;
class ShowStore;

// The capture-sets window and the two desk sync windows, each made at its first opening and
// shown again afterwards. Main thread.
class DeskSyncWindows {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        AlertPanel& alerts;
        NetworkControl& network;
        Pasteboard& pasteboard;
        // The desk sync windows: the engine whose sACN they read, the run's save at its end
        // (any thread) and the main queue.
        Network& engine;
        ShowStore& runStore;
        dispatch::Queue& main;
    };

    explicit DeskSyncWindows(Services services);
    ~DeskSyncWindows();
    DeskSyncWindows(const DeskSyncWindows&) = delete;
    DeskSyncWindows& operator=(const DeskSyncWindows&) = delete;

    void showCaptureSets();
    // Another show was opened: the window and its targets editor close.
    void closeCaptureSets();
    CaptureSetsWindow* captureSetsWindow() const { return captureSets_.get(); }

    // Each joins the shared conversion selection when it is made.
    void showDeskSyncArray();
    void showDeskSyncMap();
    DeskSyncWindow* deskSyncArrayWindow() const { return array_.get(); }
    DeskSyncWindow* deskSyncMapWindow() const { return map_.get(); }

private:
    template <typename Model>
    void showDeskSync(std::unique_ptr<DeskSyncWindow>& window, std::unique_ptr<dispatch::Queue>& queue);

    Services services_;
    std::unique_ptr<CaptureSetsWindow> captureSets_;
    std::unique_ptr<NetworkDeskCommands> commands_;
    std::unique_ptr<NetworkLevelSource> levels_;
    // Each window's lists and run; they outlive the windows, whose late work they may hold.
    std::unique_ptr<dispatch::Queue> arrayQueue_;
    std::unique_ptr<dispatch::Queue> mapQueue_;
    std::unique_ptr<DeskSyncWindow> array_;
    std::unique_ptr<DeskSyncWindow> map_;
};

}  // namespace pelomar
