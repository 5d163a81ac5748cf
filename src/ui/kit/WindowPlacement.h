#pragma once

#include <string>

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace pelomar {

// Shows a top-level window that may exist already: un-minimised, raised and made active.
// Every window a menu item or a button opens comes forward this way.
void presentWindow(QWidget& window);

// The available area (without panels and docks) of the screen that holds `point`; the
// primary screen's when no screen holds it.
QRect availableArea(const QPoint& point);

// `frame` moved, and shrunk where it is larger than `area`, so it lies inside `area`.
QRect fitInside(const QRect& frame, const QRect& area);

// Moves and, where it is too large, shrinks a top-level window into the available area of
// the screen it belongs to (the one under its centre, else its own or the primary screen).
void keepOnScreen(QWidget& window);

// Moves a popup or popover to `topLeft`, kept inside the available area of the screen that
// holds `anchor`. Call it once the popup has its size.
void placePopup(QWidget& popup, QPoint topLeft, QPoint anchor);

// The frame, inside `area`, of a window of `size` that is used beside the window `owner` (both
// frames): beside the owner where it fits, on the right first, else over the owner from its
// top, ending above `keepClearTop` (the owner's status line stays in view) unless that would
// leave it lower than `minimum`.
QRect frameBeside(const QRect& owner, int keepClearTop, QSize size, QSize minimum, const QRect& area);

// Gives a window that has not been shown yet its first frame by frameBeside: its own size, on
// the owner's screen, keeping `keepClear` (a widget of the owner) in view.
void placeBeside(QWidget& window, const QWidget& owner, const QWidget* keepClear);

// The frames of the windows, stored by autosave name in "WindowFrames.ini" in the storage
// folder. Without a storage folder nothing is restored or stored.
class WindowFrames {
public:
    WindowFrames() = delete;
    // False when nothing is stored under the name; the window keeps its frame then. A stored
    // frame that no longer fits a screen (a monitor unplugged) comes back on screen.
    static bool restore(QWidget& window, const std::string& autosaveName);
    static void save(const QWidget& window, const std::string& autosaveName);
    static bool stored(const std::string& autosaveName);
};

// Keeps `window`'s frame under `autosaveName`: restored before it is first shown, stored each
// time it hides, and kept on screen each time it shows. A window without an autosave name
// keeps its frame while it exists, since hiding leaves the frame alone.
void keepFrame(QWidget& window, std::string autosaveName);

}  // namespace pelomar
