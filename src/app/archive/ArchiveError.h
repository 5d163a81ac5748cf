#pragma once

#include <string>

namespace pelomar::archive {

// Why a keyed archive could not be read. The kinds are in the order the reader checks:
// the container first, then references, then the objects' classes and keys.
struct ArchiveError {
    enum class Kind { notAnArchive, malformed, badReference, cycle, tooDeep, unknownClass,
                      wrongKind, missingKey, invalidValue };
    Kind kind;
    std::string detail;  // key, class name or reason

    std::string errorDescription() const;
    friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

}  // namespace pelomar::archive
