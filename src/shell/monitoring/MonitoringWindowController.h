#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ports/WindowRouter.h"

namespace pelomar {

class Device;
namespace dispatch {
class Queue;
}

// The monitoring windows' numbers in Device::monitoringDisplays.
enum class MonitoringDisplay : std::int64_t { inputCache = 0, coordinateCache = 1, outputCache = 2 };

// What the shared part of a monitoring window asks of its window. Main queue.
struct MonitoringWindowView {
    virtual ~MonitoringWindowView() = default;
    // Closes the window without the operator's close step, so its number stays listed.
    virtual void closeWithoutForgetting() = 0;
};

// The rows selected in one of a window's tables, kept on the window's queue: the display
// tick reads them there instead of waiting on the main queue, which may be busy for a
// while (a modal alert) and must never be waited on by a queue it waits on itself.
class SelectionMirror {
public:
    explicit SelectionMirror(dispatch::Queue& queue) : queue_(queue) {}

    // Main queue, from the table's selection change: the tick after it sees the new rows.
    void set(std::vector<std::size_t> rows);
    // Any thread but the window's queue. Ascending.
    std::vector<std::size_t> rows() const;
    std::optional<std::size_t> first() const;

private:
    dispatch::Queue& queue_;
    std::vector<std::size_t> rows_;  // on queue_
};

// What every monitoring window shares: its own serial queue, its number in the device's
// list of open monitoring windows, the name its frame is saved under, the line it logs on
// appearing, and closing itself when another show is opened. Made with make_shared: the
// close it queues holds it weakly.
class MonitoringWindowController : public std::enable_shared_from_this<MonitoringWindowController> {
public:
    struct Identity {
        MonitoringDisplay display = MonitoringDisplay::inputCache;
        std::string controllerName;      // lower camel case; names the queue
        std::string title;               // the window's title
        std::string windowAutosaveName;  // the frame is saved under it
        // Logged as "[Display] " + this on appearing; the title when empty.
        std::string displayLine{};
    };

    MonitoringWindowController(Identity identity, Device& device, dispatch::Queue& main);
    virtual ~MonitoringWindowController();
    MonitoringWindowController(const MonitoringWindowController&) = delete;
    MonitoringWindowController& operator=(const MonitoringWindowController&) = delete;

    // "com.brenholt.Pelomar." + the controller's name + "Queue".
    static std::string queueLabel(std::string_view controllerName);

    const Identity& identity() const { return identity_; }
    dispatch::Queue& queue() const { return *queue_; }
    dispatch::Queue& mainQueue() const { return main_; }
    Device& device() const { return device_; }

    // Main queue. Not owned; the window clears it before it goes.
    void setView(MonitoringWindowView* view) { view_ = view; }

    // Main queue, as the window is about to come on screen. One the operator opens adds
    // its number; one reopened at launch is listed already, and a number added twice would
    // open the window twice at the next launch.
    void viewWillAppear(MonitoringOpening opening);
    void viewDidAppear();
    // Main queue: the operator's close control. The number leaves the list; the window
    // closes (always true).
    bool windowShouldClose();

    // Display tick, off the main queue. A newly opened show replaces the caches the window
    // holds: it closes, keeping its number so it opens again at the next launch, and the
    // tick does nothing more (true).
    bool closeOnOpenedShow(bool openedShow);

private:
    const Identity identity_;
    Device& device_;
    dispatch::Queue& main_;
    std::unique_ptr<dispatch::Queue> queue_;
    MonitoringWindowView* view_ = nullptr;  // main queue
};

}  // namespace pelomar
