#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Alert.h"
#include "shell/main_window/OutlineController.h"
#include "shell/main_window/ShowTreeEdits.h"

namespace pelomar {

class AlertPanel;
class ConversionTreeModel;
class Pasteboard;
class Settings;

// The kinds the add buttons make.
enum class AddKind { array, map, mapIntensity, arrayIntensity, threeD };

// The settings paste-into copies, by the menu item's identifier.
enum class PasteIntoFieldGroup { pasteInto, inputOutput, inputExtents, offsets, logicTime, inhibitLevel };
std::optional<PasteIntoFieldGroup> pasteIntoFieldGroup(std::string_view identifier);
// Copies one group of settings from `source` into `target` through its logged setters;
// output values are held to 0...100 for an intensity target.
void copyFieldGroup(Conversion& target, PasteIntoFieldGroup group, const Conversion& source);

// The confirmation of a delete of `conversions` conversions and `groups` groups.
Alert removalAlert(std::size_t conversions, std::size_t groups);
// The confirmation of a paste-into from the menu item's title.
Alert pasteIntoAlert(std::string_view title);

// The outline's tree commands: add, groups, copy, paste, paste-into and delete. Every
// structural change goes through the tree model, so both outlines follow; every command
// that changes the show ends with one save. Main thread.
class OutlineCommands {
public:
    struct Services {
        ConversionTreeModel& model;
        OutlineViews& views;  // over `model`'s tree
        OutlineController& outline;
        Device& device;
        std::function<Settings&()> show;
        std::function<ConversionOutputEngine*()> engine;
        std::function<void()> saveShow;  // with the changed flag
        std::function<void(std::int64_t selected, bool recount)> updateSummary;
        std::function<void()> reloadActive;
        Pasteboard& pasteboard;
        AlertPanel& alerts;
    };

    explicit OutlineCommands(Services services);

    // Returns the new conversion (the primary of a pan/tilt pair).
    std::shared_ptr<Conversion> addConversion(AddKind kind);
    std::shared_ptr<ConversionGroup> addConversionGroup();
    std::shared_ptr<ConversionGroup> addConversionGroupFromSelection();
    void copy();
    void paste();
    // The Paste Into menu item's identifier and title.
    void pasteInto(const std::string& identifier, const std::string& title);
    void deleteItems();

    ShowTreeEdits edits();

private:
    Settings& show() { return services_.show(); }
    VisibleRows rows(Outline outline);
    bool editMode() const;
    // Drops the items that lie inside another listed group.
    static std::vector<const OutlineNode*> topmost(const std::vector<const OutlineNode*>& items);
    void select(const std::vector<Uuid>& rows, bool scroll);

    Services services_;
};

}  // namespace pelomar
