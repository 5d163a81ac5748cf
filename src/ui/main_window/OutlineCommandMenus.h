#pragma once

#include <functional>

class QMenu;
class QMenuBar;

namespace pelomar {

class AlertPanel;
class Device;
class MainWindow;
class OutlineCommands;
class Pasteboard;
class Settings;

struct OutlineCommandServices {
    std::function<Settings&()> show;
    AlertPanel& alerts;
    Device& device;
    std::function<void()> saveShow;  // with the changed flag
};

// The Edit menu (Find), the Select menu (by coordinate, "All" and "Visible", and by match)
// and the Conversions menu (bulk linear and integer output, map and distance points) of the
// main window. The commands act on the Edit outline's clicked or selected rows.
void addOutlineCommandMenus(QMenuBar& bar, MainWindow& window, OutlineCommandServices services);

// The Edit outline's context menu ("OutlineContextMenu"): copy, paste, paste into
// ("PasteIntoMenu") and delete. While it is open the row it opened on is the clicked row, so
// the commands act on that row alone when it lies outside the selection.
void installOutlineContextMenu(MainWindow& window, OutlineCommands& commands, const Pasteboard& pasteboard,
                               std::function<Settings&()> show);

// Sets the paste-into entries of the outline's context menu ("OutlineContextMenu") or its
// submenu ("PasteIntoMenu") from the pasteboard as the menu opens; other menus are left alone.
void outlineMenuWillOpen(QMenu& menu, const Pasteboard& pasteboard, const Settings& show);

}  // namespace pelomar
