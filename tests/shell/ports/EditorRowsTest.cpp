/*
 * Checks the row arithmetic of editor lists: which rows a command acts on, where a new row goes,
 * and what is selected after a removal.
 */
#include "shell/ports/EditorRows.h"

#include <gtest/gtest.h>

namespace pelomar {
namespace {

using Rows = std::vector<std::size_t>;

TEST(EditorRows, ACommandActsOnAClickedRowOutsideTheSelectionAloneAndInsertsAfterTheLast) {
    struct Case {
        const char* name;
        Rows selected;
        // Empty when the command did not come from a click on a row.
        std::optional<std::size_t> clicked;
        Rows acted;
        std::size_t inserted;  // in a list of 8
    };
    const Case cases[] = {
        {"nothing selected: the end", {}, std::nullopt, {}, 8},
        {"rows 2 and 5", {2, 5}, std::nullopt, {2, 5}, 6},
        {"right-click on unselected row 3", {2, 5}, 3, {3}, 4},
        {"right-click inside the selection", {2, 5}, 5, {2, 5}, 6},
        {"right-click with nothing selected", {}, 0, {0}, 1},
        {"the last row", {7}, std::nullopt, {7}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rows acted = actionRows(c.selected, c.clicked);
        EXPECT_EQ(acted, c.acted);
        // The index comes from the acted rows, not the selection: with 2 and 5 selected, a click
        // on 3 gives 4, not 6. With no rows it is the list size, 8.
        EXPECT_EQ(insertionIndex(acted, 8), c.inserted);
    }
}

TEST(EditorRows, TheRowAboveTheFirstRemovedIsSelectedNoneAfterTheTop) {
    EXPECT_EQ(rowAfterRemoval(0), std::nullopt);
    EXPECT_EQ(rowAfterRemoval(2), 1u);
    // Sorting also drops duplicates, so the second 5 disappears.
    EXPECT_EQ(sortedRows({5, 2, 5, 0}), (Rows{0, 2, 5}));
}

}  // namespace
}  // namespace pelomar
