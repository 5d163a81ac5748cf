/*
 * Builds the text of log lines and passes each finished line to the writer for its kind. A setting
 * change arrives with its value already in text form, and one of two builders pairs the full
 * message with a subject that leaves the value out, so that repeats of one field can be counted
 * together. User actions go to userInfo, while debug traces go to both the console and debugInfo,
 * directly or by way of the main queue. Nothing here keeps state between calls.
 */
#include "app/General/LogLines.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "app/General/Log.h"
#include "app/General/PeerTraffic.h"
#include "app/dispatch/Queue.h"

namespace pelomar {

namespace {

// Fixed notation inside [1e-4, upper), exponent notation outside, as the value texts in
// our logs have always read ("1000000.0", "0.0001", "1e-05", "1e+16").
template <typename F>
std::string floatingText(F value, F upper) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Holds either notation: the longest fixed text is a sign, "0.", three zeros and 17
    // significant digits.
    char buffer[64];
    const F magnitude = std::fabs(value);
    // Zero is named apart because it lies below 1e-4 and would otherwise read "0e+00".
    const bool fixed = magnitude == 0 || (magnitude >= F(1e-4) && magnitude < upper);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                fixed ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (fixed && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The object as a change line's subject: its context without the label in double quotes
// that most models begin it with, so that a label which changes with every line still
// names one object ("\"Spot 1\" (ID)" and "\"Spot 2\" (ID)" are both "(ID)").
std::string_view subjectContext(std::string_view context) {
    if (!context.starts_with('"')) return context;
    // The last quote ends the label, so a label with quotes inside it goes as a whole. When the
    // opening quote is the only one, the context stays as it is.
    const std::size_t close = context.rfind('"');
    if (close == 0) return context;
    context.remove_prefix(close + 1);
    while (context.starts_with(' ')) context.remove_prefix(1);
    return context;
}

}  // namespace

std::string logValueText(std::string_view value) { return std::string(value); }
std::string logValueText(bool value) { return value ? "true" : "false"; }
std::string logValueText(double value) { return floatingText(value, 1e16); }
// From 2^24 on a float can't hold every whole number, so 16777216 reads "1.6777216e+07".
std::string logValueText(float value) { return floatingText(value, 16777216.0f); }
std::string logValueText(const Uuid& value) { return value.toString(); }
std::string logValueText(long long value) { return std::to_string(value); }
std::string logValueText(unsigned long long value) { return std::to_string(value); }

std::string groupedCount(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: for 48211 that is at i =
        // 2. The i > 0 test keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

void logSettingChange(std::string_view modelPrefix, std::string_view context, std::string_view key,
                      std::string_view valueText) {
    std::string message;
    // The 8 is the separators' exact length: 3 for " : ", 4 for the next with its opening quote, 1
    // for the closing quote.
    message.reserve(modelPrefix.size() + context.size() + key.size() + valueText.size() + 8);
    message.append(modelPrefix).append(context).append(" : ").append(key);
    message.append(" : \"").append(valueText).append("\"");
    std::string subject;
    subject.append(modelPrefix).append(subjectContext(context)).append(" : ").append(key);
    settingChangeInfo(subject, message);
}

void logPlainSettingChange(std::string_view modelPrefix, std::string_view key, std::string_view valueText) {
    std::string message;
    message.append(modelPrefix).append(key);
    // Only the length is kept here, since the appends below may move the buffer; the subject view
    // is cut from the finished message.
    const std::size_t field = message.size();
    message.append(" : \"").append(valueText).append("\"");
    settingChangeInfo(std::string_view(message).substr(0, field), message);
}

void logTextEntered(std::string_view fieldName, std::string_view text) {
    userInfo(std::string("[Text] ").append(fieldName).append(" Entered: ").append(text));
}

void logPopupSelected(std::string_view popupName, std::string_view item) {
    userInfo(std::string("[Popup] ").append(popupName).append(" Selected: ").append(item));
}

void logCheckChanged(bool state) {
    userInfo(std::string("[Check] : ") + (state ? "true" : "false"));
}

// Expects ascending indexes without duplicates. {1, 2, 3, 7} gives "[number of indexes: 4 (in 2
// ranges), indexes: (1-3 7)]"; an empty list gives 0 indexes in 0 ranges.
std::string indexSetDescription(const std::vector<std::size_t>& sortedIndexes) {
    std::string ranges;
    std::size_t rangeCount = 0;
    for (std::size_t i = 0; i < sortedIndexes.size();) {
        std::size_t end = i;
        while (end + 1 < sortedIndexes.size() && sortedIndexes[end + 1] == sortedIndexes[end] + 1) ++end;
        if (!ranges.empty()) ranges += ' ';
        ranges += std::to_string(sortedIndexes[i]);
        if (end > i) ranges += '-' + std::to_string(sortedIndexes[end]);
        ++rangeCount;
        i = end + 1;
    }
    return "[number of indexes: " + std::to_string(sortedIndexes.size()) + " (in " + std::to_string(rangeCount) +
           (rangeCount == 1 ? " range" : " ranges") + "), indexes: (" + ranges + ")]";
}

void debugConversion(std::string_view text) {
    Log::shared().add(std::string("[Debug] Conversion ").append(text));
    debugInfo(std::string("[Conversion] ").append(text));
}

void debugZoneAction(std::string_view text) {
    Log::shared().add(std::string("[Debug] Zone Action ").append(text));
    debugInfo(std::string("[Zone Action] ").append(text));
}

void debugConversionOnMain(std::string text) {
    // The lambda owns the text because it may run after the caller's string is gone.
    dispatch::mainQueue().async([text = std::move(text)] { debugConversion(text); });
}

void debugZoneActionOnMain(std::string text) {
    dispatch::mainQueue().async([text = std::move(text)] { debugZoneAction(text); });
}

}  // namespace pelomar
