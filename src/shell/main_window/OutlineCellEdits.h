#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QVariant>

#include "app/Alert.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar {

class AlertPanel;
class Channel;
class ConversionOutputEngine;
class Parameter;
class Settings;
enum class Outline;

// A pop-up item as chosen: its position and the identifiers of what it stands for.
struct PopupChoice {
    int index = -1;
    std::string object;
    std::string channel;
    friend bool operator==(const PopupChoice&, const PopupChoice&) = default;
};
// The value a pop-up cell commits (a map of "index", "object", "channel", or a bare position).
PopupChoice popupChoice(const QVariant& value);

// The edits made in the outline's cells: check boxes, pop-ups and text fields. Every edit
// acts on its row alone when that row is outside the selection, else on the selection's
// items of the row's kind, as the selection stood when the control was pressed; most also
// reach the shadows of pan/tilt pairs. Each redraws the cells it changed and saves the
// show. Main thread.
class OutlineCellEdits {
public:
    struct Services {
        OutlineViews& views;
        std::function<Settings&()> show;
        std::function<ConversionOutputEngine*()> engine;  // none without a network runtime
        AlertPanel& alerts;
        std::function<void()> saveShow;  // with the changed flag
        // Redraws these conversions' (groups') cells in the named columns of one outline.
        std::function<void(Outline, const ConversionList&, const std::vector<std::string>&)> reloadCells;
        std::function<void(Outline, const ConversionGroupList&, const std::vector<std::string>&)> reloadGroupCells;
        std::function<void(Outline)> reloadOutline;
        std::function<void(std::int64_t selected, bool recount)> updateSummary;
        std::function<void()> requestFullRefresh;  // the monitoring windows
        std::function<void()> refreshConsolePatch;  // the console window's tables; may be empty
        // Links one conversion to a console channel and parameter, taking its addressing and
        // output from them. Without it a parameter choice changes nothing.
        std::function<void(const std::shared_ptr<Conversion>&, const std::shared_ptr<Channel>&,
                           const std::shared_ptr<Parameter>&)>
            assignChannelParameter;
    };

    explicit OutlineCellEdits(Services services);

    // A cell of `row` in `outline` committed `value` (check state, pop-up choice or text);
    // `selected` is that outline's selection when the control was pressed. True when the
    // edit was handled (the cells then show what was stored).
    bool commit(Outline outline, const OutlineNode& row, OutlineColumn column, const QVariant& value,
                const std::vector<Uuid>& selected);

    void changeCheck(const OutlineNode& row, OutlineColumn column, bool on, const std::vector<Uuid>& selected);
    void changePopup(const OutlineNode& row, OutlineColumn column, const PopupChoice& choice,
                     const std::vector<Uuid>& selected);
    void commitText(Outline outline, const OutlineNode& row, OutlineColumn column, const std::string& text,
                    const std::vector<Uuid>& selected);

private:
    struct Targets {
        ConversionList affected;   // with rows, in row order
        ConversionList extended;   // the affected, then their shadows
        ConversionGroupList groups;
    };
    Targets targets(Outline outline, const OutlineNode& row, const std::vector<Uuid>& selected);
    void reload(const ConversionList& rows, const std::vector<std::string>& columns, bool activeWhole = false);
    void requestLevels(const std::vector<std::int64_t>& universes);

    void changeEnabled(const Targets& targets, bool on);
    void changeBit16(const Targets& targets, bool on);
    void changeOutputSystem(const Targets& targets, int index);
    void changeLogic(const Targets& targets, const PopupChoice& choice);
    void changeCoordinate(const Targets& targets, const PopupChoice& choice);
    // A parameter item of a channel's submenu; false when it changed nothing and saves nothing.
    bool changeParameter(const Targets& targets, const PopupChoice& choice);
    // False when nothing may happen at all (no change, no save).
    bool commitAddress(const Targets& targets, OutlineColumn column, const std::string& text);

    Services services_;
};

}  // namespace pelomar
