#include "ui/conversion_editors/ConversionEditorWindows.h"

#include "ui/conversion_editors/InputOutputPopover.h"
#include "ui/conversion_editors/ModifyOutputPage.h"
#include "ui/conversion_editors/SmoothingPopover.h"

namespace pelomar {

std::optional<std::weak_ptr<ConversionEditor>> ConversionEditorWindows::presentInputOutput(EditorHandover handover,
                                                                                           QPoint anchor,
                                                                                           QWidget* parent) {
    if (handover.scene != EditorScene::array) return std::nullopt;
    auto* popover = new InputOutputPopover(
        std::move(handover),
        InputOutputController::Services{.show = services_.show, .store = services_.store, .device = services_.device},
        parent);
    popover->present(anchor);
    return popover->editor();
}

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

ModifyOutputPage* ConversionEditorWindows::makeModifyOutputPage(std::function<void()> closeToolsPane, QWidget* parent) {
    return new ModifyOutputPage(services_.alerts, services_.store, services_.main, std::move(closeToolsPane), parent);
}

}  // namespace pelomar
