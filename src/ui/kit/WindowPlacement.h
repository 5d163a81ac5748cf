#pragma once

#include <string>

#include <QPoint>
#include <QRect>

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

// The frames of the windows, stored by autosave name in "WindowFrames.ini" in the storage
// folder. Without a storage folder nothing is restored or stored.
class WindowFrames {
public:
    WindowFrames() = delete;
    // False when nothing is stored under the name; the window keeps its frame then. A stored
    // frame that no longer fits a screen (a monitor unplugged) comes back on screen.
    static bool restore(QWidget& window, const std::string& autosaveName);
    static void save(const QWidget& window, const std::string& autosaveName);
};

// Keeps `window`'s frame under `autosaveName`: restored before it is first shown, stored each
// time it hides, and kept on screen each time it shows. A window without an autosave name
// keeps its frame while it exists, since hiding leaves the frame alone.
void keepFrame(QWidget& window, std::string autosaveName);

}  // namespace pelomar
