#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar {

// A drop of dragged rows at `row` of a table of identified items:
// the dragged rows leave their places and land together, in their order, where the drop
// row was among the rows that stay.
template <typename Item>
struct RowMove {
    std::vector<std::size_t> from;  // the dragged rows' old indexes, ascending
    std::size_t to = 0;             // the new index of the first of them
    std::vector<Item> moved;
    std::vector<Item> rest;         // the rows that stay, in their order

    std::vector<Item> result() const {
        std::vector<Item> rows = rest;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), moved.begin(), moved.end());
        return rows;
    }
};

// `items` are the drag's texts; those that are no UUID text, or name no row, are ignored.
// `identify` gives a row's identifier.
template <typename Item, typename Identify>
RowMove<Item> planRowMove(const std::vector<Item>& rows, const std::vector<std::string>& items, std::size_t row,
                          Identify identify) {
    std::vector<Uuid> identifiers;
    for (const std::string& item : items)
        if (auto identifier = Uuid::fromString(item)) identifiers.push_back(*identifier);
    RowMove<Item> move;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (std::find(identifiers.begin(), identifiers.end(), identify(rows[i])) != identifiers.end()) {
            move.from.push_back(i);
            move.moved.push_back(rows[i]);
        } else {
            move.rest.push_back(rows[i]);
        }
    }
    const auto above = static_cast<std::size_t>(
        std::count_if(move.from.begin(), move.from.end(), [row](std::size_t i) { return i < row; }));
    move.to = std::min(row - std::min(row, above), move.rest.size());
    return move;
}

// Rows that carry a `uniqueIdentifier()`.
template <typename Item>
RowMove<Item> planRowMove(const std::vector<Item>& rows, const std::vector<std::string>& items, std::size_t row) {
    return planRowMove(rows, items, row, [](const Item& item) { return item->uniqueIdentifier(); });
}

// "[0, 2]", as the move lines name the rows.
inline std::string indexListText(const std::vector<std::size_t>& indexes) {
    std::string text = "[";
    for (std::size_t i = 0; i < indexes.size(); ++i) text += (i ? ", " : "") + std::to_string(indexes[i]);
    return text + "]";
}

}  // namespace pelomar
