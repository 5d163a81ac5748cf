/*
 * Opens the calibration tools and hands them the conversions to work on. The address and output
 * entry points look up their control's tag in a fixed table, and every pane tool then goes through
 * `openTool`. That method turns the tab, checks that the tool can open, sets its mode, announces
 * the conversions and finally shows the pane.
 */
#include "shell/main_window/ToolOpenings.h"

#include "app/General/Log.h"
#include "model/Conversion.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar {

namespace {
// The entries have static storage, so the pointers `toolTag` returns stay valid for the whole run.
constexpr ToolTag kToolTags[] = {
    {1, ToolsTab::addresses, AddressType::control, std::nullopt, "[Button] Modify Control Address"},
    {2, ToolsTab::addresses, AddressType::output, std::nullopt, "[Button] Modify Output Address"},
    {3, ToolsTab::addresses, AddressType::coordinateIdentifier, std::nullopt,
     "[Button] Modify Coordinate Override Address"},
    {21, ToolsTab::outputValues, std::nullopt, true, "[Button] Modify Output (Offset)"},
    {22, ToolsTab::outputValues, std::nullopt, false, "[Button] Modify Output (Absolute)"},
};
}  // namespace

const ToolTag* toolTag(int tag) {
    for (const ToolTag& entry : kToolTags)
        if (entry.tag == tag) return &entry;
    return nullptr;
}

void ToolOpenings::showQuickCalibration() {
    userInfo("[Button] Quick Cal");
    // The window comes before the announcement, so a tool that joins the listeners when it is made
    // can hear it.
    services_.showQuickCalibrationWindow();
    services_.announce(services_.outlines.selectedConversions());
}

void ToolOpenings::showModifyInputExtents() {
    openTool(ToolsTab::inputExtents, nullptr, "[Button] Modify Input Extents View");
}

void ToolOpenings::showCreateOffsetVariables() {
    openTool(ToolsTab::offsetVariables, nullptr, "[Button] Create Offset Variables View");
}

void ToolOpenings::showModifyAddress(std::optional<int> tag) {
    const ToolTag* entry = tag ? toolTag(*tag) : nullptr;
    // A missing or unknown tag does nothing. Tag 21 arriving here is known but belongs to the
    // output tool, so `openTool` turns to the address tab and stops there.
    if (entry) openTool(ToolsTab::addresses, entry, entry->logLine);
}

void ToolOpenings::showModifyOutput(std::optional<int> tag) {
    const ToolTag* entry = tag ? toolTag(*tag) : nullptr;
    if (entry) openTool(ToolsTab::outputValues, entry, entry->logLine);
}

void ToolOpenings::openTool(ToolsTab tab, const ToolTag* tag, std::string_view logLine) {
    services_.pane.selectToolsTab(tab);
    if (!services_.pane.holdsTool(tab)) return;
    // A tag of the other tool leaves the tab turned and the pane as it was.
    if (tag && tag->tab != tab) return;
    userInfo(logLine);
    // The mode is set before the announcement, so the tool is already in it when the conversions
    // arrive.
    if (tag) services_.pane.setToolMode(*tag);
    ConversionList conversions;
    // Rows without a conversion are skipped, so the list may be empty; it is still selected and
    // announced.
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
