#pragma once

#include <string_view>

#include "app/Alert.h"

namespace pelomar {

// The questions before a channel/parameter choice, the outline's and the 3D editor's.
Alert unaddressedChannelAlert(bool oneConversion);
// `half` names the half of a pan/tilt pair ("pan", "tilt"); empty for a whole conversion.
Alert changeAssignmentAlert(bool oneConversion, std::string_view half = {});

}  // namespace pelomar
