#pragma once

class QTreeView;
class QWidget;

namespace pelomar {

class OutlineCommands;

// The add buttons under `window` and the Edit outline's copy, paste and delete keys, each
// calling its command.
void installOutlineCommandActions(QWidget& window, QTreeView& editOutline, OutlineCommands& commands);

}  // namespace pelomar
