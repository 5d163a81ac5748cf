#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "app/Alert.h"

namespace pelomar {

// The list rules the editors of coordinates, zones and their actions share. Rows count from
// 0 in the order the view shows them; selections are given ascending.

// The rows a command acts on: a clicked row (a context menu) outside the selection alone,
// otherwise the selection.
std::vector<std::size_t> actionRows(const std::vector<std::size_t>& selected, std::optional<std::size_t> clicked);

// Where a new row goes: one past the last row acted on, or the end of a list of `count`.
std::size_t insertionIndex(const std::vector<std::size_t>& actionRows, std::size_t count);

// The row selected once rows from `firstRemoved` on have gone: the one just above it, none
// when the top row went.
std::optional<std::size_t> rowAfterRemoval(std::size_t firstRemoved);

// The question every removal asks first: "Remove" (first, confirming) and "Cancel".
Alert removalAlert(std::string_view title, std::string_view text);

// Rows ascending and each once, as the rules take them.
std::vector<std::size_t> sortedRows(std::vector<std::size_t> rows);

}  // namespace pelomar
