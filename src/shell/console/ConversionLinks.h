#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelomar {

class Channel;
class ConsolePatchDelegate;
class Conversion;
class Fixture;
class Parameter;

// Unlinking conversions from the patch: a kept conversion loses its channel and parameter
// links and keeps its own output universe and address. Each operation ends by telling the
// main window which conversions changed, an empty list too. Nothing is saved. Main thread.
class ConversionLinks {
public:
    using ConversionList = std::vector<std::shared_ptr<Conversion>>;
    struct Services {
        std::function<ConversionList()> conversions;  // the show's, in show order
        // The main window through the engine; null: the news is skipped.
        std::function<std::shared_ptr<ConsolePatchDelegate>()> window;
    };

    explicit ConversionLinks(Services services) : services_(std::move(services)) {}

    ConversionList unlinkChannels(const std::vector<std::shared_ptr<Channel>>& channels);
    ConversionList unlinkParameters(const std::vector<std::shared_ptr<Parameter>>& parameters);
    // The conversions on a channel patched with one of the fixtures; with `channel`, only
    // the conversions on that channel.
    ConversionList unlinkFixtures(const std::vector<std::shared_ptr<Fixture>>& fixtures,
                                  const std::shared_ptr<Channel>& channel = nullptr);
    // The shared body: the conversions `kept` picks, in show order.
    ConversionList unlink(const std::function<bool(const Conversion&)>& kept);

private:
    Services services_;
};

}  // namespace pelomar
