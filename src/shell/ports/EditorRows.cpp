/*
 * Plain list arithmetic for the editors' rows, holding no state: which rows a command acts on,
 * where a new row lands, what is selected after a removal, and the question asked before one.
 */
#include "shell/ports/EditorRows.h"

#include <algorithm>

namespace pelomar {

std::vector<std::size_t> actionRows(const std::vector<std::size_t>& selected, std::optional<std::size_t> clicked) {
    // With 2 and 3 selected, a click on 5 gives {5}; a click on 3 keeps {2, 3}.
    if (clicked && std::find(selected.begin(), selected.end(), *clicked) == selected.end()) return {*clicked};
    return selected;
}

std::size_t insertionIndex(const std::vector<std::size_t>& actionRows, std::size_t count) {
    if (actionRows.empty()) return count;
    // Rows {1, 4} of 6 give 5; the cap keeps a row past the end from giving an index beyond count.
    return std::min(*std::max_element(actionRows.begin(), actionRows.end()) + 1, count);
}

std::optional<std::size_t> rowAfterRemoval(std::size_t firstRemoved) {
    // The row is unsigned, so 0 - 1 would wrap to a huge index.
    if (firstRemoved == 0) return std::nullopt;
    return firstRemoved - 1;
}

Alert removalAlert(std::string_view title, std::string_view text) {
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.title = std::string(title);
    alert.text = std::string(text);
    alert.buttons = {"Remove", "Cancel"};
    return alert;
}

std::vector<std::size_t> sortedRows(std::vector<std::size_t> rows) {
    std::sort(rows.begin(), rows.end());
    // unique drops only neighbouring repeats, hence the sort first: {3, 1, 3} becomes {1, 3}.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

}  // namespace pelomar
