#include "model/ChannelListParser.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/TextEntry.h"

namespace pelomar {

namespace {

static_assert(ChannelListParser::kLargestNumber == 999'999'999, "kMaximumLength counts the digits of the largest");

using Range = std::pair<std::int64_t, std::int64_t>;  // both ends included

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// UTF-8 lead bytes: the field counts characters, the parser is handed bytes.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string cleaned(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

// A number above the largest is ignored, as one too large for 64 bits is.
std::optional<std::int64_t> number(std::string_view digits) {
    const std::optional<std::int64_t> read = readInteger(digits);
    if (!read || *read > ChannelListParser::kLargestNumber) return std::nullopt;
    return read;
}

// One kind of item, found as its expression finds them: "+a>b" (or "a>b" at the very start)
// to add a range, "-a>b" to remove one, "+a" (or "a" at the start) to add a number, "-a" to
// remove one. Leftmost first, each search going on where the last item ended, so the items
// of one kind never overlap; the four kinds are read independently, so "+4>20" is both a
// range and the number 4. A range with a bound out of range keeps its other bound alone.
void collect(std::string_view text, char sign, bool range, std::vector<Range>& into) {
    const auto digitsEnd = [text](std::size_t at) {
        while (at < text.size() && isDigit(text[at])) ++at;
        return at;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t first = at;
        if (text[at] == sign) {
            first = at + 1;
        } else if (at != 0 || sign != '+') {
            ++at;
            continue;
        }
        const std::size_t firstEnd = digitsEnd(first);
        if (firstEnd == first) {
            ++at;
            continue;
        }
        const std::optional<std::int64_t> from = number(text.substr(first, firstEnd - first));
        if (!range) {
            if (from) into.emplace_back(*from, *from);
            at = firstEnd;
            continue;
        }
        const std::size_t second = firstEnd + 1;
        const std::size_t secondEnd = firstEnd < text.size() && text[firstEnd] == '>' ? digitsEnd(second) : second;
        if (secondEnd == second) {
            ++at;
            continue;
        }
        const std::optional<std::int64_t> to = number(text.substr(second, secondEnd - second));
        if (from && to)
            into.emplace_back(std::min(*from, *to), std::max(*from, *to));
        else if (const std::optional<std::int64_t> only = from ? from : to)
            into.emplace_back(*only, *only);
        at = secondEnd;
    }
}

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
    if (characterCount(text) > kMaximumLength) return {.numbers = {}, .tooMany = true};
    const std::string entry = cleaned(text);
    std::vector<Range> added, removed;
    collect(entry, '+', true, added);
    collect(entry, '-', true, removed);
    collect(entry, '+', false, added);
    collect(entry, '-', false, removed);

    const std::vector<Range> result = without(merged(std::move(added)), merged(std::move(removed)));
    std::int64_t count = 0;
    for (const Range& range : result) count += range.second - range.first + 1;
    if (count > kMaximumChannels) return {.numbers = {}, .tooMany = true};

    ChannelListNumbers out;
    out.numbers.reserve(static_cast<std::size_t>(count));
    for (const Range& range : result)
        for (std::int64_t n = range.first; n <= range.second; ++n) out.numbers.push_back(n);
    return out;
}

}  // namespace pelomar
