/*
 * Builds each conversion editor from the services held here, picking out those it needs and adding
 * the callbacks that vary from call to call. Popovers are presented at the anchor straight away,
 * while pages are returned for the caller to place. The held services are copied or referred to
 * and never moved from, so one object can open editors repeatedly.
 */
#include "ui/conversion_editors/ConversionEditorWindows.h"

#include "ui/conversion_editors/InputOutputMapPopover.h"
#include "ui/conversion_editors/InputOutputPopover.h"
#include "ui/conversion_editors/CreateOffsetVariablePage.h"
#include "ui/conversion_editors/ModifyAddressPage.h"
#include "ui/conversion_editors/ModifyOutputPage.h"
#include "ui/conversion_editors/SmoothingPopover.h"
#include "ui/conversion_editors/SourceTargetPopover.h"

namespace pelomar {

// The scene picks the popover class, and is read before the handover is moved into the one popover
// that gets built. The caller receives a weak pointer, so holding the result does not keep the
// editor alive.
std::optional<std::weak_ptr<ConversionEditor>> ConversionEditorWindows::presentInputOutput(EditorHandover handover,
                                                                                           QPoint anchor,
                                                                                           QWidget* parent) {
    // Shared by the three scenes below; just one branch runs, so each may move it.
    InputOutputController::Services services{
        .show = services_.show, .store = services_.store, .device = services_.device};
    if (handover.scene == EditorScene::map) {
        auto* popover = new InputOutputMapPopover(std::move(handover), std::move(services), services_.alerts,
                                                  services_.pasteboard, parent);
        popover->present(anchor);
        // The editor is read after present(), so the popover must still exist when that call
        // returns.
        return popover->editor();
    }
    // This scene also needs the output side: alerts, pasteboard, engine and the callbacks that
    // report changed outputs, changed state and a stale console patch.
    if (handover.scene == EditorScene::sourceTarget) {
        auto* popover = new SourceTargetPopover(std::move(handover), std::move(services),
                                                InputOutputSourceTargetViewController::OutputServices{
                                                    .alerts = services_.alerts,
                                                    .pasteboard = services_.pasteboard,
                                                    .engine = services_.engine,
                                                    .conversionOutputsChanged = services_.conversionOutputsChanged,
                                                    .conversionStateChanged = services_.conversionStateChanged,
                                                    .refreshConsolePatch = services_.refreshConsolePatch},
                                                parent);
        popover->present(anchor);
        return popover->editor();
    }
    // Any other scene leaves with nullopt before a window is made. That differs from a weak
    // pointer that has expired, which means an editor was opened and is gone.
    if (handover.scene != EditorScene::array) return std::nullopt;
    auto* popover = new InputOutputPopover(std::move(handover), std::move(services), parent);
    popover->present(anchor);
    return popover->editor();
}

// The change callback belongs to this one opening and is moved into the popover's services, not
// kept in services_.
void ConversionEditorWindows::presentSmoothing(
    std::shared_ptr<Conversion> conversion, QPoint anchor, QWidget* parent,
    std::function<void(const std::shared_ptr<Conversion>&)> smoothingChanged) {
    auto* popover = new SmoothingPopover(
        std::move(conversion),
        SmoothingViewController::Services{
            .show = services_.show, .store = services_.store, .smoothingChanged = std::move(smoothingChanged)},
        parent);
    popover->present(anchor);
}

// The page is not shown here. Its close callback is moved in, so each page keeps the one it was
// made with.
ModifyOutputPage* ConversionEditorWindows::makeModifyOutputPage(std::function<void()> closeToolsPane, QWidget* parent) {
    return new ModifyOutputPage(services_.alerts, services_.store, services_.main, std::move(closeToolsPane), parent);
}

// The engine getter is the caller's argument, not services_.engine, which goes to the source and
// target popover alone. Being a function, it lets the page ask for the engine when needed instead
// of holding a pointer from the time it was made.
ModifyAddressPage* ConversionEditorWindows::makeModifyAddressPage(
    std::function<ConversionOutputEngine*()> engine,
    std::function<void(const std::vector<std::shared_ptr<Conversion>>&)> addressesModified,
    std::function<void()> closeToolsPane, QWidget* parent) {
    return new ModifyAddressPage(ModifyAddressViewController::Services{.show = services_.show,
                                                                       .engine = std::move(engine),
                                                                       .store = services_.store,
                                                                       .main = services_.main,
                                                                       .addressesModified = std::move(addressesModified),
                                                                       .closeToolsPane = std::move(closeToolsPane)},
                                 parent);
}

// The variables engine is a plain pointer passed on as given, with no ownership taken by this
// method, so its lifetime stays the caller's concern.
CreateOffsetVariablePage* ConversionEditorWindows::makeCreateOffsetVariablePage(
    InputVariablesEngine* variables, std::function<void()> reloadSettingsVariables,
    std::function<void()> closeToolsPane, QWidget* parent) {
    return new CreateOffsetVariablePage(
        CreateOffsetVariableViewController::Services{.show = services_.show,
                                                     .alerts = services_.alerts,
                                                     .store = services_.store,
                                                     .main = services_.main,
                                                     .variables = variables,
                                                     .reloadSettingsVariables = std::move(reloadSettingsVariables),
                                                     .closeToolsPane = std::move(closeToolsPane)},
        parent);
}

}  // namespace pelomar
