#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/Device.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineCommandTargets.h"
#include "shell/main_window/OutlineSearch.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

// What the outline controller asks of the three outline views. Rows are named by the
// identifier of their group or conversion, never by position.
class OutlineViews {
public:
    virtual ~OutlineViews() = default;
    virtual const OutlineTree& tree() = 0;
    virtual std::unordered_set<Uuid> expandedGroups(Outline outline) = 0;
    // Selected rows in row order; the Active outline's are conversions.
    virtual std::vector<Uuid> selectedRows(Outline outline) = 0;
    virtual ConversionList activeRows() = 0;
    // Replaces the selection; identifiers without a row are left out.
    virtual void selectRows(Outline outline, const std::vector<Uuid>& rows) = 0;
    virtual void scrollTo(Outline outline, const Uuid& row) = 0;
    virtual void setGroupExpanded(Outline outline, const Uuid& group, bool expanded) = 0;
    // Opens these groups, in their order.
    virtual void expandGroups(Outline outline, const std::vector<Uuid>& groups) {
        for (const Uuid& group : groups) setGroupExpanded(outline, group, true);
    }
    virtual void showDisplayMode(Device::DisplayMode mode) = 0;
    virtual void showFindResults(const std::string& countText, bool buttonsEnabled) = 0;
    // The row the current context-menu click or row action came from; none without one.
    virtual std::optional<Uuid> clickedRow(Outline) { return std::nullopt; }
};

// The outline rules that are not cells: expansion and its mirror between Edit and Show,
// publishing the selection, display modes with their Shift carry-over, search, and the
// columns button. Main thread.
class OutlineController {
public:
    struct Services {
        OutlineViews& views;
        Device& device;
        std::function<void()> saveShow;                          // with the changed flag
        std::function<void(ConversionList)> publishSelection;   // to the selection's listeners
        std::function<void(std::int64_t selected, bool recount)> updateSummary;
        std::function<ConversionList()> conversions;            // the show's list, in order
    };

    explicit OutlineController(Services services);

    // The user expanded or collapsed a group row; conversions are not groups and change nothing.
    void groupExpansionChanged(Outline outline, const OutlineNode& node, bool expanded);
    void selectionChanged(Outline outline);
    // The conversions among the selected rows of the current mode's outline, in row order.
    ConversionList selectedConversions();

    void changeDisplayMode(Device::DisplayMode mode, bool shift);

    void searchForText(const std::string& text, bool visibleOnly);
    void findNext();
    void findPrevious();
    void findAll();
    void clearSearch();
    const SearchNavigator& search() const { return search_; }

    // The columns button: logs, then names the menu to pop up.
    OutlineColumns::Family showColumnsMenu();
    // The Select menu opens: logs.
    void showSelectMenu();

    // Expands, in `outline`, every group above these conversions, outer groups first.
    void expandGroups(const ConversionList& conversions, Outline outline);
    // Selects the rows of these conversions in `outline`, replacing the selection; `reveal`
    // first opens the Edit outline's groups above them (the Show outline follows). Those
    // left without a row are skipped.
    void selectConversions(const ConversionList& conversions, Outline outline, bool reveal);
    // Rows were dropped under `target`: it opens (at the top level every group row does;
    // the Show outline follows) and the show is saved.
    void rowsDropped(const OutlineNode* target);

    // Command targets of the Edit and Show outlines.
    OutlinePointing pointing(Outline outline);
    std::vector<const OutlineNode*> itemsForAction(Outline outline);
    std::optional<InsertionPoint> insertionPoint(Outline outline);

private:
    VisibleRows rows(Outline outline);
    void selectSearchRows(const std::vector<std::size_t>& rows);
    void updateFindButtons();

    Services services_;
    SearchNavigator search_;
};

Outline outlineOf(Device::DisplayMode mode);

}  // namespace pelomar
