/*
 * Builds the controllers behind one window's outlines and wires them to the show, the device and
 * the window's callbacks. Construction order matters: the tree commands refer to the outline
 * controller, and the cell edits call into the console patch edits. The callbacks are copied into
 * each controller, while the model, views and device are passed on by reference and must outlive
 * the result.
 */
#include "shell/main_window/OutlineControllers.h"

#include "model/Settings.h"
#include "shell/main_window/MainWindowController.h"

namespace pelomar {

OutlineControllers makeOutlineControllers(const OutlineServices& services, const OutlineWindow& window) {
    OutlineControllers made;
    made.columns = std::make_unique<OutlineColumns>(services.device);
    made.columns->restore();
    // A copy, so the `conversions` callback below can capture it by value and does not depend on
    // `services` after this function returns.
    auto show = services.show;
    made.controller = std::make_unique<OutlineController>(OutlineController::Services{
        .views = window.views,
        .device = services.device,
        .saveShow = services.saveShow,
        .publishSelection = services.publishSelection,
        .updateSummary = window.updateSummary,
        .conversions = [show] { return show().conversions(); },
    });
    // The controllers below dereference these pointers, so if either is null their members stay
    // null and callers must check them.
    if (!services.alerts || !services.pasteboard) return made;
    // The reference to `*made.controller` survives moving `made`, because the controller lives on
    // the heap and only its owning pointer moves.
    made.commands = std::make_unique<OutlineCommands>(OutlineCommands::Services{
        .model = window.model,
        .views = window.views,
        .outline = *made.controller,
        .device = services.device,
        .show = show,
        .engine = services.engine,
        .saveShow = services.saveShow,
        .updateSummary = window.updateSummary,
        .reloadActive = [reload = window.reloadOutline] { reload(Outline::active); },
        .pasteboard = *services.pasteboard,
        .alerts = *services.alerts,
    });
    made.consolePatch = std::make_unique<ConsolePatchEdits>(ConsolePatchEdits::Services{
        .model = window.model,
        .views = window.views,
        .show = show,
        .engine = services.engine,
        .saveShow = services.saveShow,
        .reloadCells = window.reloadCells,
        .reloadOutline = window.reloadOutline,
        .updateSummary = window.updateSummary,
        .refreshEditor = window.refreshEditor,
    });
    made.cellEdits = std::make_unique<OutlineCellEdits>(OutlineCellEdits::Services{
        .views = window.views,
        .show = show,
        .engine = services.engine,
        .alerts = *services.alerts,
        .saveShow = services.saveShow,
        .reloadCells = window.reloadCells,
        .reloadGroupCells = window.reloadGroupCells,
        .reloadOutline = window.reloadOutline,
        .updateSummary = window.updateSummary,
        .requestFullRefresh = services.requestFullRefresh,
        .refreshConsolePatch = [&network = services.network] { network.refreshConsolePatch(); },
        .assignChannelParameter =
            [patch = made.consolePatch.get()](const std::shared_ptr<Conversion>& conversion,
                                              const std::shared_ptr<Channel>& channel,
                                              const std::shared_ptr<Parameter>& parameter) {
                // `patch` is a raw pointer owned by `made.consolePatch`, which must therefore be
                // created earlier and not be replaced while the cell edits exist. Members are
                // destroyed in reverse order, so the cell edits go first.
                patch->applyChannelParameterAssignment(conversion, channel, parameter);
            },
    });
    return made;
}

}  // namespace pelomar
