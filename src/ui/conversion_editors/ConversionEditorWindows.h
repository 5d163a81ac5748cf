#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPoint>

#include "shell/conversion_editors/ModifyAddressViewController.h"
#include "shell/ports/EditorHandover.h"
#include "shell/ports/Pasteboard.h"

class QWidget;

namespace pelomar {

class AlertPanel;
class Conversion;
class CreateOffsetVariablePage;
class Device;
class InputVariablesEngine;
class ModifyAddressPage;
class ModifyOutputPage;
class Settings;
class ShowStore;
namespace dispatch {
class Queue;
}

// Makes the conversion editors for the main window, which reaches them only through the
// handover and the editor port. Main thread.
class ConversionEditorWindows {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        Device& device;
        AlertPanel& alerts;
        dispatch::Queue& main;
        Pasteboard& pasteboard = appPasteboard();  // the map points' copy and paste
        // The 3D editor's output: the engine (none without a network runtime), the main
        // window told of a changed output or state, and the console tab's patch tables.
        std::function<ConversionOutputEngine*()> engine = [] { return nullptr; };
        std::function<void(const std::vector<std::shared_ptr<Conversion>>&)> conversionOutputsChanged = {};
        std::function<void(const std::shared_ptr<Conversion>&)> conversionStateChanged = {};
        std::function<void()> refreshConsolePatch = {};
    };

    explicit ConversionEditorWindows(Services services) : services_(std::move(services)) {}

    // The input/output editor of the handover's scene beside the clicked cell (`anchor`, global
    // coordinates), a new one at each opening; none for a scene that has no editor yet.
    std::optional<std::weak_ptr<ConversionEditor>> presentInputOutput(EditorHandover handover, QPoint anchor,
                                                                      QWidget* parent);
    // The smoothing popover; `smoothingChanged` is told after each change.
    void presentSmoothing(std::shared_ptr<Conversion> conversion, QPoint anchor, QWidget* parent,
                          std::function<void(const std::shared_ptr<Conversion>&)> smoothingChanged);
    // The output tool's page, in offset mode until the main window sets its mode.
    ModifyOutputPage* makeModifyOutputPage(std::function<void()> closeToolsPane, QWidget* parent = nullptr);
    // The address tool's page, in control mode until the main window sets its mode.
    ModifyAddressPage* makeModifyAddressPage(
        std::function<ConversionOutputEngine*()> engine,
        std::function<void(const std::vector<std::shared_ptr<Conversion>>&)> addressesModified,
        std::function<void()> closeToolsPane, QWidget* parent = nullptr);

    // The offset-variable tool's page; `reloadSettingsVariables` redraws the settings window's
    // variables after a run.
    CreateOffsetVariablePage* makeCreateOffsetVariablePage(InputVariablesEngine* variables,
                                                           std::function<void()> reloadSettingsVariables,
                                                           std::function<void()> closeToolsPane,
                                                           QWidget* parent = nullptr);

private:
    Services services_;
};

}  // namespace pelomar
