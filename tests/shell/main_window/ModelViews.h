/*
 * Answers questions about the outlines from plain maps that a test fills directly or through the
 * setters, so what is selected or expanded in one call is what the next one reads. Each map is
 * keyed by outline, which keeps the Edit and Show states apart. The tree is the model's own, held
 * by reference, so a model reload shows here without further steps and the model must outlive this
 * object.
 */
#pragma once

#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar::test {

// The Edit and Show outlines over the model's tree, with a selection, expanded groups and a
// clicked row each.
struct ModelViews final : OutlineViews {
    explicit ModelViews(ConversionTreeModel& treeModel) : model(treeModel) {}

    const OutlineTree& tree() override { return model.tree(); }
    // An outline that was never touched gets an empty entry here and reads as having nothing
    // expanded.
    std::unordered_set<Uuid> expandedGroups(Outline outline) override { return expanded[outline]; }
    std::vector<Uuid> selectedRows(Outline outline) override { return selection[outline]; }
    ConversionList activeRows() override { return {}; }
    void selectRows(Outline outline, const std::vector<Uuid>& rows) override { selection[outline] = rows; }
    void scrollTo(Outline outline, const Uuid& row) override { scrolled[outline] = row; }
    void setGroupExpanded(Outline outline, const Uuid& g, bool on) override {
        if (on)
            expanded[outline].insert(g);
        else
            expanded[outline].erase(g);
    }
    void showDisplayMode(Device::DisplayMode) override {}
    void showFindResults(const std::string&, bool) override {}
    std::optional<Uuid> clickedRow(Outline outline) override { return clicked[outline]; }

    ConversionTreeModel& model;
    std::map<Outline, std::unordered_set<Uuid>> expanded;
    std::map<Outline, std::vector<Uuid>> selection;
    std::map<Outline, std::optional<Uuid>> clicked;
    std::map<Outline, Uuid> scrolled;
};

}  // namespace pelomar::test
