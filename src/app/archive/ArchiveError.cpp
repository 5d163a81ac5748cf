/*
 * Turns an archive error into one line of text: a fixed phrase for its kind, then the detail when
 * there is one.
 */
#include "app/archive/ArchiveError.h"

namespace pelomar::archive {

namespace {

const char* kindText(ArchiveError::Kind kind) {
    switch (kind) {
    case ArchiveError::Kind::notAnArchive: return "Not a keyed archive";
    case ArchiveError::Kind::malformed: return "Malformed archive";
    case ArchiveError::Kind::badReference: return "Reference out of range";
    case ArchiveError::Kind::cycle: return "Reference cycle";
    case ArchiveError::Kind::tooDeep: return "Archive nested too deeply";
    case ArchiveError::Kind::unknownClass: return "Unknown archived class";
    case ArchiveError::Kind::wrongKind: return "Wrong kind of value";
    case ArchiveError::Kind::missingKey: return "Missing required key";
    case ArchiveError::Kind::invalidValue: return "Invalid value";
    }
    // Reached only by a value outside the enumeration; without a default case above, compilers can
    // warn about a forgotten kind.
    return "Unreadable archive";
}

}  // namespace

std::string ArchiveError::errorDescription() const {
    std::string text = kindText(kind);
    // For example, missingKey with the detail "root" gives "Missing required key: root".
    if (!detail.empty()) text += ": " + detail;
    return text;
}

}  // namespace pelomar::archive
