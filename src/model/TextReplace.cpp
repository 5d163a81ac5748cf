#include "model/TextReplace.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pelomar {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::size_t position = text.find(from);
    if (position == std::string::npos) return;
    // One pass into a new text: a replacement in place moves the whole rest at each match,
    // which made many matches in a long template quadratic.
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t start = 0;
    for (; position != std::string::npos; position = text.find(from, start)) {
        replaced.append(text, start, position - start);
        replaced.append(to);
        start = position + from.size();
    }
    replaced.append(text, start);
    text = std::move(replaced);
}

namespace {

// The UTF-8 forms of the tab and of the space separators (general category Zs).
constexpr std::array<std::string_view, 18> kBlanks{
    "\t", " ", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::size_t blankPrefix(std::string_view text) {
    for (std::string_view blank : kBlanks) {
        if (text.starts_with(blank)) return blank.size();
    }
    return 0;
}

std::size_t blankSuffix(std::string_view text) {
    for (std::string_view blank : kBlanks) {
        if (text.ends_with(blank)) return blank.size();
    }
    return 0;
}

}  // namespace

std::string trimmedBlanks(std::string_view text) {
    while (std::size_t n = blankPrefix(text)) text.remove_prefix(n);
    while (std::size_t n = blankSuffix(text)) text.remove_suffix(n);
    return std::string(text);
}

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Made once: opening a collator loads its tables. Its const calls are safe from any thread.
const icu::Collator* caseInsensitiveCollator() {
    static const std::unique_ptr<icu::Collator> collator = []() -> std::unique_ptr<icu::Collator> {
        icu::Locale locale = icu::Locale::getDefault();
        // The C locale maps to en_US_POSIX, whose order is by code, upper case first; an unset
        // locale means no preference, so the root order holds.
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) return nullptr;
        made->setStrength(icu::Collator::SECONDARY);  // accents count, case does not
        return made;
    }();
    return collator.get();
}

}  // namespace

int compareCaseInsensitive(std::string_view a, std::string_view b) {
    const icu::UnicodeString ua = unicode(a);
    const icu::UnicodeString ub = unicode(b);
    if (const icu::Collator* collator = caseInsensitiveCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compare(ua, ub, status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    const std::int8_t folded = ua.caseCompare(ub, U_FOLD_CASE_DEFAULT);
    return folded < 0 ? -1 : folded > 0 ? 1 : 0;
}

std::string lowercased(std::string_view text) {
    std::string out;
    unicode(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

}  // namespace pelomar
