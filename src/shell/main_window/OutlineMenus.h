#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/NetworkControl.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

class Pasteboard;

// The enabled states, titles and checks the outline's context menu, its paste-into submenu
// and the network menu take each time they open. Items a rule does not name keep theirs.

inline constexpr const char* kPasteIntoItems[] = {"pasteInto", "inputOutput", "inputExtents",
                                                  "offsets",   "logicTime",   "inhibitLevel"};

// The one conversion the private pasteboard names; none with no text, no identifier, more
// than one, or one naming no conversion of the show.
std::shared_ptr<Conversion> pasteboardConversion(const Pasteboard& pasteboard, const ConversionList& all);

// The context menu's paste-into entries: all enabled or all disabled; none (left as they
// are) while the pasteboard holds no text.
std::optional<bool> pasteIntoEntriesEnabled(const Pasteboard& pasteboard, const ConversionList& all);

// The submenu's items with a rule, by identifier; empty (all left as they are) without one
// pasteboard conversion.
std::vector<std::pair<std::string, bool>> pasteIntoSubmenuStates(const Pasteboard& pasteboard,
                                                                 const ConversionList& all);

struct NetworkMenuState {
    std::string startStopTitle;
    bool outputAtLaunch = false;
    std::string consoleTitle;
    friend bool operator==(const NetworkMenuState&, const NetworkMenuState&) = default;
};
NetworkMenuState networkMenuState(bool converting, bool autoStart, ConsoleConnectionStatus console,
                                  bool subscribeForChanges);

}  // namespace pelomar
