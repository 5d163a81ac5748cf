#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/main_window/ConsolePatchEdits.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/OutlineCellEdits.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineCommands.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar {

class AlertPanel;
class ConversionOutputEngine;
class Device;
class NetworkControl;
class Pasteboard;
class Settings;

// What the outlines read and where their changes go.
struct OutlineServices {
    std::function<Settings&()> show;
    NetworkControl& network;
    Device& device;
    std::function<void()> saveShow;  // with the changed flag
    std::function<void(ConversionList)> publishSelection;
    CellCommit commit;  // none: the cells' own edits (with `alerts`), else nothing
    // Without both: no tree commands, console patch or cell edits.
    AlertPanel* alerts = nullptr;
    Pasteboard* pasteboard = nullptr;
    std::function<ConversionOutputEngine*()> engine = [] { return nullptr; };  // null: no network runtime
    std::function<void()> requestFullRefresh = [] {};  // the monitoring windows' full redraw
};

// What the outline controllers ask of the window that shows them. Main queue.
struct OutlineWindow {
    ConversionTreeModel& model;  // the Edit and Show outlines' tree
    OutlineViews& views;         // over `model`'s tree
    std::function<void(Outline, const ConversionList&, const std::vector<std::string>&)> reloadCells;
    std::function<void(Outline, const ConversionGroupList&, const std::vector<std::string>&)> reloadGroupCells;
    std::function<void(Outline)> reloadOutline;
    std::function<void(std::int64_t selected, bool recount)> updateSummary;
    std::function<void()> refreshEditor;  // the open conversion editor redraws; may be empty
};

// The controllers behind one window's outlines, the columns restored from the device.
// Without alerts and a pasteboard only the columns and the outline controller.
struct OutlineControllers {
    std::unique_ptr<OutlineColumns> columns;
    std::unique_ptr<OutlineController> controller;
    std::unique_ptr<OutlineCommands> commands;
    std::unique_ptr<ConsolePatchEdits> consolePatch;
    std::unique_ptr<OutlineCellEdits> cellEdits;
};

OutlineControllers makeOutlineControllers(const OutlineServices& services, const OutlineWindow& window);

}  // namespace pelomar
