/*
 * Turns three text packet formats into input lists or an error result. Each parser first reads the
 * bytes as UTF-8, then cuts the text into views with the split helpers and copies out the names
 * and numbers it keeps. Malformed records are skipped in the STS and PRG formats, while a
 * Spikemark packet holds one command and is taken or turned down whole. No state is kept between
 * packets.
 */
#include "inputs/parsers/TextPackets.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/base/UTF8Text.h"
#include "inputs/types/InputSystem.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

// Values of 21 characters or more are cut down to their digits and points.
constexpr std::size_t kLongValueLength = 21;
constexpr std::string_view kSpikemarkCommand = "setInput \"";
constexpr std::string_view kSpikemarkNameEnd = "\" ";

// Every piece between the separators, empty pieces included.
template <typename IsSeparator>
std::vector<std::string_view> splitWhere(std::string_view text, IsSeparator isSeparator) {
    // The pieces are views, so the text must outlive them. One separator more gives one piece
    // more: "a,,b" gives "a", "" and "b".
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isSeparator(text[i])) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // After a final separator start equals text.size(), which substr accepts, so an empty last
    // piece is added.
    pieces.push_back(text.substr(start));
    return pieces;
}

// The separator must not be empty, or start would stop moving and the loop would not end.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string_view::npos;
         found = text.find(separator, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    // Text made up wholly of these characters has no first position, and passing npos to substr
    // would throw.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// Counts grapheme clusters, not bytes, so a letter with a combining accent counts once.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t offset = 0; offset < text.size(); offset = nextGraphemeClusterBoundary(text, offset)) ++count;
    return count;
}

double numberOrZero(std::string_view field) { return readDouble(field).value_or(0.0); }

}  // namespace

PacketConversionResult parseSTSPacket(std::span<const std::uint8_t> data) {
    const std::optional<std::string_view> text = utf8Text(data);
    if (!text) return errorResult("STS data not in format expected");
    std::vector<InputSystemInput> list;
    for (std::string_view record : split(*text, ";")) {
        const std::vector<std::string_view> fields = splitWhere(record, [](char c) { return c == ':' || c == ','; });
        // Exactly three filled fields make a record: "A:1.5:x" gives A with 1.5. The empty piece
        // after a closing ";" has one field and drops out here.
        if (fields.size() != 3 || fields[0].empty() || fields[1].empty() || fields[2].empty()) continue;
        list.push_back({std::nullopt, std::string(fields[0]), {numberOrZero(fields[1])}});
    }
    return inputsResult(std::move(list));
}

PacketConversionResult parsePRGPacket(std::span<const std::uint8_t> data, const InputSystem_PRG& system) {
    static const std::string kLayoutError = "PRG data contains unexpected axis properties";
    const std::int64_t properties = system.axisPropertiesCount();
    const std::optional<std::string_view> text = utf8Text(data);
    if (!text) return errorResult("PRG data not in format expected");
    // A show file can hold any count; below 0 there is no group to read (and -1 would make
    // the group size zero).
    if (properties < 0) return errorResult(kLayoutError);
    const std::vector<std::string_view> fields = splitWhere(*text, [](char c) { return c == ','; });
    // At least one whole group must fit. This also keeps the + 1 below from overflowing, since
    // properties is now less than a field count.
    if (static_cast<std::uint64_t>(properties) >= fields.size()) return errorResult(kLayoutError);
    const std::size_t groupSize = static_cast<std::size_t>(properties) + 1;
    // With 2 properties a group is 3 fields, so 7 fields make 2 groups and the last field is
    // ignored.
    const std::size_t groups = fields.size() / groupSize;
    std::vector<InputSystemInput> list;
    for (std::size_t group = 0; group < groups; ++group) {
        // Read anew for each group, so the range check has to be repeated with it.
        const std::int64_t index = system.axisPositionIndex();
        // The value must lie in its own group, or it would be read from the next axis or
        // from past the end of the text.
        if (index < 0 || index > properties) return errorResult(kLayoutError);
        const std::string_view name = fields[group * groupSize];
        const std::string_view value = fields[group * groupSize + static_cast<std::size_t>(index)];
        // Both fields must start with a space, the first group's name included; otherwise the
        // group is skipped.
        if (name.empty() || value.empty() || name.front() != ' ' || value.front() != ' ') continue;
        const std::string_view cutName = trimmed(name, " \t");
        // The last field of a packet can carry the line end, so the value is trimmed of more
        // characters than the name.
        const std::string_view cutValue = trimmed(value, " \t\r\n");
        if (cutName.empty() || cutValue.empty()) continue;
        std::string number(cutValue);
        if (characterCount(cutValue) >= kLongValueLength) {
            std::erase_if(number, [](char c) { return !((c >= '0' && c <= '9') || c == '.'); });
        }
        list.push_back({std::nullopt, std::string(cutName), {numberOrZero(number)}});
    }
    return inputsResult(std::move(list));
}

PacketConversionResult parseSpikemarkPacket(std::span<const std::uint8_t> data) {
    const std::optional<std::string_view> text = utf8Text(data);
    if (!text) return errorResult("Spikemark data not in format expected");
    if (!text->starts_with(kSpikemarkCommand)) return errorResult("Spikemark data not recognised");
    const std::vector<std::string_view> pieces = split(text->substr(kSpikemarkCommand.size()), kSpikemarkNameEnd);
    if (pieces.size() != 2) return errorResult("Spikemark data not recognised");
    // For setInput "A" 12.5 go the pieces are A and 12.5 go, and the value is 12.5. With no space,
    // find gives npos and substr takes the whole piece.
    const std::string_view value = pieces[1].substr(0, pieces[1].find(' '));
    const std::optional<double> number = readDouble(value);
    // An unreadable number gives a default-constructed result, not an input of 0.
    if (!number) return {};
    return inputsResult({{std::nullopt, std::string(pieces[0]), {*number}}});
}

}  // namespace pelomar
