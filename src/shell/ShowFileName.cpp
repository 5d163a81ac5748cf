/*
 * Makes the time-stamped names of show copies and takes the stamp off again. A copy's name is
 * built by cutting the first stamp out of the old name and appending one for the given time, so
 * dating a dated name leaves a single stamp. The strftime format and the suffix pattern must
 * agree, or stripping would miss the stamps written here.
 */
#include "shell/ShowFileName.h"

#include <ctime>
#include <regex>

namespace pelomar {

namespace {

constexpr std::size_t kTimeStampLength = 19;  // "yyyy-MM-dd HH-mm-ss"

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;  // count UTF-8 lead bytes only
    }
    return count;
}

const std::regex& dateSuffix() {
    static const std::regex expression(" [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}");
    return expression;
}

}  // namespace

std::string showFileTimeStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H-%M-%S", &parts);
    return buffer;
}

std::string stripDateSuffix(std::string_view name, bool dateOnly) {
    // A suffix is the 19-character stamp plus its leading blank, 20 in all, so a name this short
    // cannot hold one.
    if (characterCount(name) <= kTimeStampLength) return dateOnly ? std::string() : std::string(name);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(name.begin(), name.end(), match, dateSuffix())) {
        return dateOnly ? std::string() : std::string(name);
    }
    if (!dateOnly) {
        std::string stripped(name.begin(), match[0].first);
        stripped.append(match[0].second, name.end());
        return stripped;
    }
    std::string date = match.str(0);
    // The last six characters are the "-mm-ss" part, from index 14 of 20: the time 12-34-56
    // becomes 12:34:56 while the date keeps its dashes.
    for (std::size_t i = date.size() - 6; i < date.size(); ++i) {
        if (date[i] == '-') date[i] = ':';
    }
    return date;
}

std::string datedShowFileName(std::string_view name, std::chrono::system_clock::time_point when) {
    return stripDateSuffix(name, false) + " " + showFileTimeStamp(when);
}

}  // namespace pelomar
