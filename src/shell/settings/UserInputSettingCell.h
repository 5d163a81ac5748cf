#pragma once

#include <string>

#include "shell/ports/TableCells.h"

namespace pelomar {

// One row of the additional-settings table: its title and the control that edits it.
struct UserInputSettingCell {
    enum class Kind { text, check, popup };
    std::string title;
    Kind kind = Kind::text;
    std::string text{};     // a text field's value
    bool editable = false;  // a text field's
    CellControl control{};  // a check box or a popup; its identifier is the row's title
    friend bool operator==(const UserInputSettingCell&, const UserInputSettingCell&) = default;
};

}  // namespace pelomar
