/*
 * Compares two values as their variant bases: kind first, then content.
 */
#include "app/archive/ArchiveValue.h"

namespace pelomar::archive {

bool operator==(const ArchiveValue& a, const ArchiveValue& b) {
    return a.storage() == b.storage();
}

}  // namespace pelomar::archive
