#pragma once

#include <memory>

namespace pelomar {

class AppDelegate;
class MainWindow;
class Network;
class NetworkControl;

// The program put together: the main queue on the Qt event loop, the application delegate,
// the menus, the main window and its controller, and the terminate requests (menu Quit,
// closing the window, SIGTERM or SIGINT from the desktop or a terminal). Needs a
// QApplication; main thread.
class PelomarApplication {
public:
    // SIGTERM and SIGINT held back from here until launch() has its handlers in place, so a
    // request that arrives while the program starts is answered, not fatal. First thing in
    // main, before any thread exists: threads inherit the mask.
    static void holdTerminateSignals();

    PelomarApplication();
    ~PelomarApplication();
    PelomarApplication(const PelomarApplication&) = delete;
    PelomarApplication& operator=(const PelomarApplication&) = delete;

    // Launch; the main window's first load follows on the main queue once the working copy,
    // read off the main thread, is in.
    void launch();
    // One terminate request, as the platform would make it: granted once termination is
    // prepared, which ends the event loop.
    void requestTerminate();

    AppDelegate& delegate();
    MainWindow& window();
    NetworkControl& network();
    // The engine the program owns; from launch on.
    Network& engine();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelomar
