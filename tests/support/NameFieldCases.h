#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelomar::test {

// Names at the edge of a fixed-width name field of `width` bytes, made of characters of one
// to four bytes. The field keeps at most `room` bytes of whole characters: `width` - 1 where
// it must end with a NUL, `width` where a name may fill it. `kept` is how many leading bytes
// of `text` survive.
struct NameFieldCase {
    std::string name;
    std::string text;
    std::size_t kept = 0;
};

inline std::vector<NameFieldCase> nameFieldCases(std::size_t width, std::size_t room) {
    const std::string letters(room + 1, 'a');
    std::vector<NameFieldCase> cases{
        {"as many ASCII letters as there is room", letters.substr(0, room), room},
        {"one ASCII letter more than there is room", letters, room},
        {"empty", "", 0},
    };
    for (const std::string character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
        const std::size_t bytes = character.size();
        const std::string n = std::to_string(bytes);
        cases.push_back({n + "-byte character ending at the last byte of room", letters.substr(0, room - bytes) + character,
                         room});
        cases.push_back({n + "-byte character one byte over: dropped whole", letters.substr(0, room - bytes + 1) + character,
                         room - bytes + 1});
    }
    std::string accents;
    while (accents.size() <= width) accents += "\xC3\xA9";
    cases.push_back({"two-byte characters only", accents, room - room % 2});
    // "e" and a combining acute are one character of three bytes: "e" alone would fit.
    cases.push_back({"a combining mark stays with its letter", letters.substr(0, room - 2) + "e\xCC\x81", room - 2});
    return cases;
}

// A field that always ends with its terminating NUL.
inline std::vector<NameFieldCase> nameFieldCases(std::size_t width) { return nameFieldCases(width, width - 1); }

}  // namespace pelomar::test
