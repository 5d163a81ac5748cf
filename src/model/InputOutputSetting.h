#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelomar {

// One row of the additional-settings table of an input, output or user input system. `key`
// names the setting in the row and again when an edited value comes back to the system.
// A Boolean value shows as a check box, the others as a text cell.
struct InputOutputSetting {
    using Value = std::variant<std::string, std::int64_t, double, bool>;

    std::string key;
    std::optional<std::string> tooltip;
    Value object;
    std::optional<std::vector<std::string>> objects;  // the values to choose from, when offered
    bool editable = false;

    bool isBoolean() const { return std::holds_alternative<bool>(object); }

    friend bool operator==(const InputOutputSetting&, const InputOutputSetting&) = default;
};

// What a text cell shows of a value: the text itself, an integer in decimal, a floating-point
// number in its shortest round-trip form ("0.5", "1.0"); empty for a Boolean (a check box).
std::string settingValueText(const InputOutputSetting::Value& value);

}  // namespace pelomar
