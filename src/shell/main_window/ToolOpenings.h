#pragma once

#include <functional>

#include "shell/NetworkControl.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {

class OutlineController;

// The tabs of the main window's tools pane, at the indexes the tools are addressed by.
enum class ToolsTab { none = 0, offsetVariables = 1, addresses = 2, inputExtents = 3, outputValues = 4 };

// The tools pane as the openings use it. Main queue.
class ToolsPane {
public:
    virtual ~ToolsPane() = default;
    virtual void selectToolsTab(ToolsTab tab) = 0;
    virtual void setToolsPaneVisible(bool visible) = 0;
};

// The main window's ways into calibration: the quick calibration window and the input
// extents tool of the tools pane. Both tools listen to the conversion selection (they join
// it when they are made, held weakly); an opening tells them which conversions to act on.
// Main queue.
class ToolOpenings {
public:
    struct Services {
        OutlineController& outlines;
        ToolsPane& pane;
        std::function<void()> showQuickCalibrationWindow;  // made once, shown again
        std::function<void(ConversionList)> announce;       // to the selection's listeners
    };

    explicit ToolOpenings(Services services) : services_(std::move(services)) {}

    // The window, then the conversions selected in the current mode's outline.
    void showQuickCalibration();
    // The conversions the Edit outline's command acts on become its whole selection and are
    // announced, then the pane opens on the input extents tab.
    void showModifyInputExtents();
    // What a tool asks for when it is done: the pane hides on its resting tab.
    void closeToolsPopup();

private:
    Services services_;
};

}  // namespace pelomar
