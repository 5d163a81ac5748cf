#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Alert.h"
#include "app/base/Uuid.h"

namespace pelomar {

class AlertPanel;
class Channel;
class ConsolePatchDelegate;
class ConversionLinks;
class ConversionOutputEngine;
class Parameter;
class Settings;
enum class OutputSystemType : std::int64_t;

// What a pop-up edit leaves to redraw, and whether the show is saved.
struct PopupOutcome {
    bool reloadChannels = false;
    bool reloadFixtures = false;
    bool reloadParameters = false;
    bool save = false;
    friend bool operator==(const PopupOutcome&, const PopupOutcome&) = default;
};

// The pop-up cells of the patch tables: a channel's fixture and output system and a
// parameter's output system, applied to the rows taken when the choice was made, after the
// addressing checks and the operator's confirmation. Main thread.
class PopupEditController {
public:
    struct Services {
        std::function<Settings&()> show;
        AlertPanel& alerts;
        ConversionLinks& links;
        std::function<std::shared_ptr<ConsolePatchDelegate>()> window;  // null: skipped
        std::function<ConversionOutputEngine*()> engine;                // null: no network runtime
    };

    explicit PopupEditController(Services services) : services_(std::move(services)) {}

    // `fixture`: the chosen fixture's identifier, none for "--". A fixture that is no longer
    // in the console, also after the confirmation, changes nothing.
    PopupOutcome changeFixture(const std::vector<std::shared_ptr<Channel>>& channels, std::optional<Uuid> fixture);
    PopupOutcome changeChannelOutputSystem(const std::vector<std::shared_ptr<Channel>>& channels,
                                           OutputSystemType type);
    // None: "As Channel".
    PopupOutcome changeParameterOutputSystem(const std::vector<std::shared_ptr<Parameter>>& parameters,
                                             std::optional<OutputSystemType> type);

    // The confirmation of a fixture change of `channels` channels that `conversions`
    // conversions use.
    static Alert fixtureChangeAlert(std::size_t channels, std::size_t conversions);

private:
    void disable(const std::vector<std::shared_ptr<class Conversion>>& conversions);
    std::shared_ptr<ConsolePatchDelegate> window() const { return services_.window ? services_.window() : nullptr; }

    Services services_;
};

inline constexpr const char* kUnaddressedChannelTitle = "Unaddressed channel";
inline constexpr const char* kVirtualParametersTitle = "Virtual Parameters Discovered";

}  // namespace pelomar
