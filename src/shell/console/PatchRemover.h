#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Alert.h"
#include "app/base/Uuid.h"
#include "shell/console/PatchChange.h"

namespace pelomar {

class AlertPanel;
class Console;
class Conversion;
class ConversionLinks;
class Fixture;
class Parameter;

// The console tab's delete command. Each removal asks first with the number of conversions
// that will lose their link; on "Remove" those are unlinked (they keep their own output
// addresses) before anything leaves the show. What the question is about is held by
// identifier while it is open, so an item removed meanwhile is skipped. Main thread.
class PatchRemover {
public:
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;
    struct Services {
        std::function<ConversionList()> conversions;  // the show's
        AlertPanel& alerts;
        ConversionLinks& links;
    };

    explicit PatchRemover(Services services) : services_(std::move(services)) {}

    // `first`: the first row the command acted on; the row above it is selected afterwards
    // (the top row when that went), while the table has it.
    PatchChange removeFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& fixtures,
                               std::size_t first);
    PatchChange removeParameters(Console& console, const std::shared_ptr<Fixture>& fixture,
                                 const std::vector<std::shared_ptr<Parameter>>& parameters, std::size_t first);
    PatchChange removeChannels(Console& console, const std::vector<std::shared_ptr<Channel>>& channels,
                               std::size_t first);

    Alert channelRemovalAlert(const std::vector<std::shared_ptr<Channel>>& channels) const;
    Alert fixtureRemovalAlert(const std::vector<std::shared_ptr<Fixture>>& fixtures) const;
    Alert parameterRemovalAlert(const std::vector<std::shared_ptr<Parameter>>& parameters) const;

    // Every channel patched with one of the fixtures loses it ("Fixture" "removed").
    static void clearChannelFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& fixtures);

private:
    bool confirmed(const Alert& alert);

    Services services_;
};

// The rows of a "[Action] Remove ... indexes" line: ascending, from 0, joined by ", ".
std::string rowsText(const std::vector<std::size_t>& rows);

}  // namespace pelomar
