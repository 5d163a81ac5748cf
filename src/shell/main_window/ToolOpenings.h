#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/ConversionKinds.h"
#include "shell/NetworkControl.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/ports/EditorHandover.h"

namespace pelomar {

class OutlineController;

// The tabs of the main window's tools pane, at the indexes the tools are addressed by.
enum class ToolsTab { none = 0, offsetVariables = 1, addresses = 2, inputExtents = 3, outputValues = 4 };

// The mode a tagged control opens the address or the output tool in. Both tools' controls
// share one numbering, so each tag also says which tool it is meant for.
struct ToolTag {
    int tag;
    ToolsTab tab;
    std::optional<AddressType> addressType;  // the address tool's
    std::optional<bool> offset;              // the output tool's
    std::string_view logLine;
};
// The entry of a tag; none for a tag outside the table.
const ToolTag* toolTag(int tag);

// The tools pane as the openings use it. Main queue.
class ToolsPane {
public:
    virtual ~ToolsPane() = default;
    virtual void selectToolsTab(ToolsTab tab) = 0;
    virtual void setToolsPaneVisible(bool visible) = 0;
    // Whether the tab holds its tool; an opening stops on a tab that does not.
    virtual bool holdsTool(ToolsTab) const { return true; }
    // The mode of the address or output tool; a tab without its tool yet ignores it.
    virtual void setToolMode(const ToolTag&) {}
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
    // The same for the other tools. The address and output tools open in the mode of the
    // control's tag; a tag of the other tool only turns the pane to that tab.
    void showModifyAddress(std::optional<int> tag);
    void showModifyOutput(std::optional<int> tag);
    void showCreateOffsetVariables();
    // What a tool asks for when it is done: the pane hides on its resting tab.
    void closeToolsPopup();

private:
    // `tag` set: the address or output tool in that tag's mode.
    void openTool(ToolsTab tab, const ToolTag* tag, std::string_view logLine);

    Services services_;
};

}  // namespace pelomar
