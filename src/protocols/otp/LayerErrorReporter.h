#pragma once

#include <functional>
#include <string>

namespace pelomar::otp {

// Receives the text of each inner layer that a parser reports and skips, in the order found.
// The component forwards it to its protocol-error delegate; an empty reporter drops them.
using LayerErrorReporter = std::function<void(const std::string& text)>;

}  // namespace pelomar::otp
