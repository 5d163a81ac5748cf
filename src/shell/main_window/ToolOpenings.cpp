#include "shell/main_window/ToolOpenings.h"

#include "app/General/Log.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar {

void ToolOpenings::showQuickCalibration() {
    userInfo("[Button] Quick Cal");
    services_.showQuickCalibrationWindow();
    services_.announce(services_.outlines.selectedConversions());
}

void ToolOpenings::showModifyInputExtents() {
    services_.pane.selectToolsTab(ToolsTab::inputExtents);
    userInfo("[Button] Modify Input Extents View");
    ConversionList conversions;
    for (const OutlineNode* node : services_.outlines.itemsForAction(Outline::edit))
        if (node->conversion) conversions.push_back(node->conversion);
    services_.outlines.selectConversions(conversions, Outline::edit, false);
    services_.announce(conversions);
    services_.pane.setToolsPaneVisible(true);
}

void ToolOpenings::closeToolsPopup() {
    services_.pane.setToolsPaneVisible(false);
    services_.pane.selectToolsTab(ToolsTab::none);
}

}  // namespace pelomar
