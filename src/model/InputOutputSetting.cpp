/*
 * Picks a value's cell text by testing the variant's alternatives in turn; a Boolean matches none
 * and falls through to the empty string.
 */
#include "model/InputOutputSetting.h"

#include "app/General/LogLines.h"

namespace pelomar {

std::string settingValueText(const InputOutputSetting::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&value)) return logValueText(*real);
    return {};
}

}  // namespace pelomar
