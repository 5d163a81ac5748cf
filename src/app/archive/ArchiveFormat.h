#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Names the archiver and the unarchiver share; used only inside this folder.
namespace pelomar::archive::format {

inline constexpr std::string_view kArchiverName = "NSKeyedArchiver";
inline constexpr std::int64_t kVersion = 100000;
inline constexpr std::string_view kNull = "$null";

// Keys of the archiver's own begin with "$"; a caller's key that does is stored with one
// more "$" in front, as the platform's archiver does.
inline std::string storedKey(std::string_view key) {
    std::string stored;
    if (!key.empty() && key.front() == '$') stored.push_back('$');
    stored.append(key);
    return stored;
}

inline bool isArrayClass(std::string_view name) { return name == "NSArray" || name == "NSMutableArray"; }
inline bool isDictionaryClass(std::string_view name) {
    return name == "NSDictionary" || name == "NSMutableDictionary";
}
inline bool isStringClass(std::string_view name) { return name == "NSString" || name == "NSMutableString"; }
inline bool isDataClass(std::string_view name) { return name == "NSData" || name == "NSMutableData"; }
inline bool isUUIDClass(std::string_view name) { return name == "NSUUID"; }
inline bool isValueClass(std::string_view name) {
    return isArrayClass(name) || isDictionaryClass(name) || isStringClass(name) || isDataClass(name) ||
           isUUIDClass(name);
}

}  // namespace pelomar::archive::format
