/*
 * Turns a validation error into English text for the log. Range errors take their limits from the
 * shared constants, so the text follows when a limit changes.
 */
#include "protocols/otp/OTPPointValidationError.h"

#include "protocols/otp/OTPLimits.h"

namespace pelomar::otp {
namespace {

// The limits widen to unsigned long long, so narrow integer constants print as numbers: "Priority"
// with 1 and 9 gives "Priority must be between 1 and 9".
std::string between(const char* what, unsigned long long min, unsigned long long max) {
    return std::string(what) + " must be between " + std::to_string(min) + " and " + std::to_string(max);
}

}  // namespace

std::string OTPPointValidationError::logDescription() const {
    switch (kind) {
        case Kind::notExists:
            // Only this kind looks at priority, which tells a search for one point from a search
            // for every point at an address.
            return priority ? "No Points exist with this Address and Priority" : "No Points exist with this Address";
        case Kind::invalidPointNumber: return between("Point Number", kMinPointNumber, kMaxPointNumber);
        case Kind::invalidGroupNumber: return between("Group Number", kMinGroupNumber, kMaxGroupNumber);
        case Kind::invalidSystemNumber: return between("System Number", kMinSystemNumber, kMaxSystemNumber);
        case Kind::invalidPriority: return between("Priority", kMinPriority, kMaxPriority);
        case Kind::exists: return "A Point already exists with this Address and Priority";
        case Kind::moduleExists: return "A Module already exists with this Module Identifier";
        case Kind::moduleSomeExist: return "Some Points using this Address already contain this Module";
        case Kind::moduleNotExists: return "No Module exists with this Module Identifier";
        case Kind::moduleSomeNotExist: return "Some Points using this Address do not contain this Module";
        case Kind::moduleAssociatedExists:
            return "All associated Modules must be removed before removing a Module of this type.";
    }
    // Reached only if kind holds a value outside the enumerators; the text is then empty.
    return {};
}

}  // namespace pelomar::otp
