#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelomar {

// The one control of a table cell that holds a control instead of text.
enum class TableCellKind { button, check, popup, color };

struct CellPopupItem {
    std::string title;
    std::int64_t tag = 0;
    bool enabled = true;  // a choice the row cannot take stays listed, greyed out
    friend bool operator==(const CellPopupItem&, const CellPopupItem&) = default;
};

// Everything a table's owner sets on a cell's control each time it hands the cell out: a
// reused cell keeps whatever its previous row left, so nothing here is optional.
struct CellControl {
    TableCellKind kind = TableCellKind::check;
    std::string identifier{};  // the column's identifier, or an additional setting's key
    std::string title{};       // button title
    bool checked = false;
    bool enabled = true;
    std::vector<CellPopupItem> items{};  // a popup's items, in order
    std::int64_t selectedTag = 0;  // a tag no item has: nothing chosen
    std::string color{};           // a colour swatch's named colour; empty: none
    friend bool operator==(const CellControl&, const CellControl&) = default;
};

// "--" with tag 0 stands for no choice in a popup.
inline CellPopupItem noChoiceItem() { return {"--", 0}; }

}  // namespace pelomar
