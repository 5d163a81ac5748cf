/*
 * Stands in for the window's outlines in tests. Queries answer from public maps that a test fills
 * first, while commands change those maps or append to lists that the test reads afterwards.
 * Selection and expansion are live state, so one call changes what the next query returns, whereas
 * scrolls and display modes are merely recorded.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineController.h"

namespace pelomar::test {

// Three outline views over one tree, as the window keeps them.
struct FakeViews final : OutlineViews {
    explicit FakeViews(const OutlineTree& tree) : shown(tree) {}

    const OutlineTree& tree() override { return shown; }
    std::unordered_set<Uuid> expandedGroups(Outline outline) override { return expanded[outline]; }
    std::vector<Uuid> selectedRows(Outline outline) override { return selection[outline]; }
    ConversionList activeRows() override { return active; }
    void selectRows(Outline outline, const std::vector<Uuid>& rows) override {
        // Rows are looked up under the current expansion, so a group must be opened before a row
        // inside it can be selected. The active outline skips this check and keeps what it is
        // given.
        const VisibleRows visible(shown, expanded[outline]);
        std::vector<Uuid> kept;
        for (const Uuid& row : rows)
            if (outline == Outline::active || visible.rowOf(row)) kept.push_back(row);
        selection[outline] = kept;
    }
    void scrollTo(Outline outline, const Uuid& row) override { scrolled.emplace_back(outline, row); }
    void setGroupExpanded(Outline outline, const Uuid& group, bool on) override {
        // Recorded for closing as well as opening; the entry does not say which.
        expansions.emplace_back(outline, group);
        if (on)
            expanded[outline].insert(group);
        else
            expanded[outline].erase(group);
    }
    void showDisplayMode(Device::DisplayMode mode) override { modes.push_back(mode); }
    std::optional<Uuid> clickedRow(Outline outline) override { return clicked[outline]; }
    void showFindResults(const std::string& text, bool enabled) override {
        findText = text;
        findEnabled = enabled;
    }

    // Held by reference, so the tree must outlive the views, and later changes to it show here.
    const OutlineTree& shown;
    std::map<Outline, std::unordered_set<Uuid>> expanded;
    std::map<Outline, std::vector<Uuid>> selection;
    std::map<Outline, std::optional<Uuid>> clicked;
    ConversionList active;
    std::vector<std::pair<Outline, Uuid>> scrolled, expansions;
    std::vector<Device::DisplayMode> modes;
    std::string findText;
    bool findEnabled = false;
};

}  // namespace pelomar::test
