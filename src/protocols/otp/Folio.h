#pragma once

#include <cstdint>
#include <vector>

#include "protocols/otp/OTPPoint.h"

namespace pelomar::otp {

// The pages of one transform message of one producer for one system, as they arrive.
struct Folio {
    std::uint32_t number = 0;
    std::vector<std::uint16_t> pages;  // in order of arrival
    std::uint16_t lastPage = 0;
    bool fullPointSet = false;
    std::vector<ConsumerPoint> points;
};

}  // namespace pelomar::otp
