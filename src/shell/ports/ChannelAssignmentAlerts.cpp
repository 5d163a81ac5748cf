/*
 * Builds the two warnings put to the operator before a channel/parameter choice. Both functions
 * only return a filled Alert; showing it and acting on the answer is left to the caller. In each,
 * the confirming button is index 0 and "Cancel" index 1, so callers that test the pressed index
 * depend on this order.
 */
#include "shell/ports/ChannelAssignmentAlerts.h"

#include <string>

namespace pelomar {

Alert unaddressedChannelAlert(bool oneConversion) {
    return {Alert::Style::warning,
            "Unaddressed channel",
            oneConversion
                ? "The selected channel is unaddressed, and cannot be assigned to an enabled conversion."
                  "\n\nSelect continue to disable this conversion and assign the channel/parameter."
                : "The selected channel is unaddressed, and cannot be assigned to enabled conversions. One or "
                  "more selected conversions are enabled.\n\nSelect continue to disable these conversions "
                  "and assign the channel/parameter.",
            {"Continue", "Cancel"}};
}

Alert changeAssignmentAlert(bool oneConversion, std::string_view half) {
    // The space travels with the half: "pan" gives "Change conversion pan channel/parameter
    // assignment?", while an empty half adds nothing and leaves no double space.
    const std::string named = half.empty() ? std::string() : std::string(half) + " ";
    return {Alert::Style::warning,
            "Change conversion " + named + "channel/parameter assignment?",
            "Are you sure you wish to change the " + named + "channel/parameter assignment for " +
                (oneConversion ? "this conversion" : "these conversions") +
                "? Existing addressing and OSC/UDP information will be overwritten. This cannot be undone.",
            {"Change", "Cancel"}};
}

}  // namespace pelomar
