#pragma once

#include <string>

namespace pelomar::otp {

struct OTPPointValidationError {
    enum class Kind {
        notExists,
        invalidPointNumber,
        invalidGroupNumber,
        invalidSystemNumber,
        invalidPriority,
        exists,
        moduleExists,
        moduleSomeExist,
        moduleNotExists,
        moduleSomeNotExist,
        moduleAssociatedExists,
    };
    Kind kind;
    bool priority = false;  // notExists: whether the search was for an address and a priority

    std::string logDescription() const;
    friend bool operator==(const OTPPointValidationError&, const OTPPointValidationError&) = default;
};

}  // namespace pelomar::otp
