#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar {

// The default text form of a logged value: text unchanged, integers in decimal, floating
// point as its shortest round-trip text with ".0" for whole numbers, booleans "true" or
// "false", identifiers upper-case.
std::string logValueText(std::string_view value);
std::string logValueText(bool value);
std::string logValueText(double value);
std::string logValueText(float value);
std::string logValueText(const Uuid& value);
std::string logValueText(long long value);
std::string logValueText(unsigned long long value);

template <typename T>
std::string logValueText(const T& value)
    requires(std::is_integral_v<T> && !std::same_as<T, bool>)
{
    if constexpr (std::is_signed_v<T>)
        return logValueText(static_cast<long long>(value));
    else
        return logValueText(static_cast<unsigned long long>(value));
}
inline std::string logValueText(const char* value) { return std::string(value); }
inline std::string logValueText(const std::string& value) { return value; }

// A count in log lines: decimal with a comma between groups of three digits (48211 -> "48,211").
std::string groupedCount(std::uint64_t count);

// The two cores: "<prefix><context> : <key> : "<value>"" and "<prefix><key> : "<value>"",
// each written through settingsInfo. Called before the new value is stored.
void logSettingChange(std::string_view modelPrefix, std::string_view context, std::string_view key,
                      std::string_view valueText);
void logPlainSettingChange(std::string_view modelPrefix, std::string_view key, std::string_view valueText);

// Setting-change writers, one per model: (object context, key, new value).
template <typename T>
void logConversionChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Conversion] ", context, key, logValueText(value));
}
template <typename T>
void logConversionGroupChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[ConversionGroup] ", context, key, logValueText(value));
}
template <typename T>
void logChannelChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Channel] ", context, key, logValueText(value));
}
template <typename T>
void logFixtureChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Fixture] ", context, key, logValueText(value));
}
template <typename T>
void logParameterChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Parameter] ", context, key, logValueText(value));
}
template <typename T>
void logCaptureSetChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Capture Set] ", context, key, logValueText(value));
}
template <typename T>
void logInputSystemChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[InputSystem] ", context, key, logValueText(value));
}
template <typename T>
void logInputSystemVariableChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[InputSystemVariable] ", context, key, logValueText(value));
}
template <typename T>
void logUserInputSystemChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[UserInputSystem] ", context, key, logValueText(value));
}
template <typename T>
void logOutputSystemChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[OutputSystem] ", context, key, logValueText(value));
}
template <typename T>
void logCoordinateChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Coordinate] ", context, key, logValueText(value));
}
template <typename T>
void logZoneChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[Zone] ", context, key, logValueText(value));
}
template <typename T>
void logZoneActionChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[ZoneAction] ", context, key, logValueText(value));
}
template <typename T>
void logLogicActionChange(std::string_view context, std::string_view key, const T& value) {
    logSettingChange("[LogicAction] ", context, key, logValueText(value));
}

// Machine-wide and show-wide changes carry no object context.
template <typename T>
void logDeviceChange(std::string_view key, const T& value) {
    logPlainSettingChange("[Device] ", key, logValueText(value));
}
template <typename T>
void logGeneralChange(std::string_view key, const T& value) {
    logPlainSettingChange("[General] ", key, logValueText(value));
}

// User actions, through userInfo.
void logTextEntered(std::string_view fieldName, std::string_view text);  // "[Text] <field> Entered: <text>"
void logPopupSelected(std::string_view popupName, std::string_view item);  // "[Popup] <name> Selected: <item>"
void logCheckChanged(bool state);                                          // "[Check] : true"
// Rows named in a user-action line: "[number of indexes: 2 (in 2 ranges), indexes: (1 3)]".
std::string indexSetDescription(const std::vector<std::size_t>& sortedIndexes);

// Debug traces: the console shows "[Debug] Conversion <text>", the file "[Debug] [Conversion] <text>".
void debugConversion(std::string_view text);
void debugZoneAction(std::string_view text);
// The forms engine queues use: the line is built and written on the main queue.
void debugConversionOnMain(std::string text);
void debugZoneActionOnMain(std::string text);

}  // namespace pelomar
