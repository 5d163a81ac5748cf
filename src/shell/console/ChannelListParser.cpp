/*
 * Turns a typed channel list into ascending, unique channel numbers, working on closed ranges
 * until the last step. The text is stripped of blanks, four expressions collect the added and
 * removed ranges, both lists are sorted and merged, and the removals are cut out of the additions.
 * Removals win wherever they stand in the text, so "-3+1>5" gives 1, 2, 4 and 5. Numbers are
 * written out only once the ranges pass both bounds.
 */
#include "shell/console/ChannelListParser.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "app/base/UTF8Text.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

using Range = std::pair<std::int64_t, std::int64_t>;  // both ends included

// The value expressions also match the first number of a range, such as "+4" in "+4>20". That
// changes nothing, as merging folds 4 into 4 to 20.
struct Expressions {
    std::regex addRange{"([+]|^)[0-9]{1,}[>][0-9]{1,}"};
    std::regex removeRange{"[-][0-9]{1,}[>][0-9]{1,}"};
    std::regex addValue{"([+]|^)[0-9]{1,}"};
    std::regex removeValue{"[-][0-9]{1,}"};
};

const Expressions& expressions() {
    static const Expressions compiled;
    return compiled;
}

// Tabs go only at the two ends, spaces everywhere, so "1 > 2" reads as "1>2".
std::string cleaned(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

std::string_view stripped(std::string_view text, char sign) {
    while (!text.empty() && text.front() == sign) text.remove_prefix(1);
    while (!text.empty() && text.back() == sign) text.remove_suffix(1);
    return text;
}

// A number above the largest (one too large for 64 bits too) marks the list refused.
std::optional<std::int64_t> bounded(std::string_view digits, bool& tooMany) {
    const std::optional<std::int64_t> number = readInteger(digits);
    if (!number || *number > ChannelListParser::kLargestNumber) {
        tooMany = true;
        return std::nullopt;
    }
    return number;
}

void collect(const std::regex& expression, const std::string& text, char sign, bool range, std::vector<Range>& into,
             bool& tooMany) {
    for (std::string_view match : matchedSubstrings(expression, text)) {
        match = stripped(match, sign);
        if (!range) {
            if (auto value = bounded(match, tooMany)) into.emplace_back(*value, *value);
            continue;
        }
        const auto arrow = match.find('>');
        const auto from = bounded(match.substr(0, arrow), tooMany);
        const auto to = bounded(match.substr(arrow + 1), tooMany);
        if (from && to) into.emplace_back(std::min(*from, *to), std::max(*from, *to));
    }
}

// Joins overlapping and touching ranges, so that no channel is counted twice: 1-2, 3-3 and 4-20
// become 1-20, as each start is at most one past the previous end.
std::vector<Range> merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> out;
    for (const Range& range : ranges) {
        if (!out.empty() && range.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, range.second);
        else
            out.push_back(range);
    }
    return out;
}

// Both lists merged and ascending.
std::vector<Range> without(const std::vector<Range>& kept, const std::vector<Range>& removed) {
    std::vector<Range> out;
    auto cut = removed.begin();
    for (Range range : kept) {
        while (cut != removed.end() && cut->second < range.first) ++cut;
        // Cutting 15-16 from 1-20 emits 1-14, moves the start to 17 and leaves 17-20 for after the
        // loop. `cut` itself stays put here, because one removal may reach into the next kept
        // range.
        for (auto at = cut; at != removed.end() && at->first <= range.second; ++at) {
            if (at->first > range.first) out.emplace_back(range.first, at->first - 1);
            range.first = at->second + 1;
            if (range.first > range.second) break;
        }
        if (range.first <= range.second) out.push_back(range);
    }
    return out;
}

}  // namespace

ChannelListNumbers ChannelListParser::parse(std::string_view text) {
    const std::string entry = cleaned(text);
    const Expressions& e = expressions();
    std::vector<Range> added, removed;
    bool tooMany = false;
    collect(e.addRange, entry, '+', true, added, tooMany);
    collect(e.removeRange, entry, '-', true, removed, tooMany);
    collect(e.addValue, entry, '+', false, added, tooMany);
    collect(e.removeValue, entry, '-', false, removed, tooMany);
    // One number out of bounds refuses the whole list, even when it stands in a removal.
    if (tooMany) return {.numbers = {}, .tooMany = true};

    const std::vector<Range> result = without(merged(std::move(added)), merged(std::move(removed)));
    std::int64_t count = 0;
    // Counted after the removals, so "1>100001-5" is just within the limit at 100,000.
    for (const Range& range : result) count += range.second - range.first + 1;
    if (count > kMaximumChannels) return {.numbers = {}, .tooMany = true};

    ChannelListNumbers out;
    out.numbers.reserve(static_cast<std::size_t>(count));
    for (const Range& range : result)
        for (std::int64_t n = range.first; n <= range.second; ++n) out.numbers.push_back(n);
    return out;
}

}  // namespace pelomar
