/*
 * Unlinks conversions in one shared pass: the channel, parameter and fixture variants each build a
 * test on a conversion and hand it to unlink, which gathers the matches from the show's list,
 * clears their links and reports them to the window.
 */
#include "shell/console/ConversionLinks.h"

#include <algorithm>

#include "model/Channel.h"
#include "model/Conversion.h"
#include "shell/NetworkControl.h"
#include "shell/console/ListMembership.h"

namespace pelomar {

ConversionLinks::ConversionList ConversionLinks::unlink(const std::function<bool(const Conversion&)>& kept) {
    ConversionList unlinked;
    for (const auto& conversion : services_.conversions())
        if (kept(*conversion)) unlinked.push_back(conversion);
    // Clearing waits until picking is done, so `kept` sees all conversions with their links still
    // in place.
    for (const auto& conversion : unlinked) {
        conversion->setChannel(nullptr);
        conversion->setParameter(nullptr);
    }
    if (auto window = services_.window ? services_.window() : nullptr) window->conversionOutputsChanged(unlinked);
    return unlinked;
}

ConversionLinks::ConversionList ConversionLinks::unlinkChannels(const std::vector<std::shared_ptr<Channel>>& channels) {
    return unlink([&](const Conversion& conversion) { return holds(channels, conversion.channel()); });
}

ConversionLinks::ConversionList ConversionLinks::unlinkParameters(
    const std::vector<std::shared_ptr<Parameter>>& parameters) {
    return unlink([&](const Conversion& conversion) { return holds(parameters, conversion.parameter()); });
}

ConversionLinks::ConversionList ConversionLinks::unlinkFixtures(const std::vector<std::shared_ptr<Fixture>>& fixtures,
                                                                const std::shared_ptr<Channel>& channel) {
    return unlink([&](const Conversion& conversion) {
        const auto linked = conversion.channel();
        // A conversion without a channel is out, which also keeps linked->fixture() off a null
        // pointer. A channel without a fixture passes here, but holds() turns down its empty
        // pointer.
        if (!linked || (channel && linked != channel)) return false;
        return holds(fixtures, linked->fixture());
    });
}

}  // namespace pelomar
