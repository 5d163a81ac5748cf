/*
 * Builds the console connection model with its client and callbacks, and turns the engine's
 * requests into requestSync() calls on it. The console record is fetched from the show at each
 * request, so a replaced show is picked up. sync() passes its reason on in any case, while the two
 * narrower requests are dropped unless the console subscribes and the link is not disconnected.
 */
#include "engine/ConsoleWiring.h"

#include "engine/NetworkReports.h"
#include "engine/console/ConsoleClient.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "model/CaptureSet.h"
#include "model/Console.h"
#include "model/Settings.h"

namespace pelomar {

ConsoleWiring::ConsoleWiring(Services services, std::unique_ptr<ConsoleClient> client) : show_(services.show) {
    // Must come before the model, which takes ownership of the client.
    if (!client)
        client = std::make_unique<ConsoleTcpClient>(services.makeQueue("com.brenholt.Pelomar.consoleConnectionQueue"),
                                                    services.main);
    model_ = std::make_unique<ConsoleConnectionModel>(ConsoleConnectionModel::Services{
        .show = services.show,
        .main = services.main,
        .makeQueue = services.makeQueue,
        .client = std::move(client),
        .save = std::move(services.save),
        .channelAddressesChanged =
            [reports = services.reports](ConsoleConnectionModel::ParameterList parameters,
                                         ConsoleConnectionModel::ChannelList channels) {
                // The window is looked up at each report; while there is none, the news is
                // dropped.
                if (auto window = reports())
                    window->channelAddressesChanged(std::move(parameters), std::move(channels));
            },
        .channelsChanged =
            [reports = services.reports](std::shared_ptr<Channel> channel) {
                if (auto window = reports()) window->channelsChanged(std::move(channel));
            },
        .patchChanged = std::move(services.refreshPatchTables),
    });
}

ConsoleWiring::~ConsoleWiring() = default;

void ConsoleWiring::sync(std::optional<ConnectOnDemand> reason) {
    const std::shared_ptr<Console> console = show_().console();
    // Left empty when there is no console or the reason needs no list: an initial sync sends both
    // lists, target channels only the capture sets.
    std::optional<ConsoleConnectionModel::ChannelList> channels;
    std::optional<Console::CaptureSetList> captureSets;
    if (console && reason == ConnectOnDemand::initialSync) {
        channels = console->channels();
        captureSets = console->captureSets();
    } else if (console && reason == ConnectOnDemand::targetChannels) {
        captureSets = console->captureSets();
    }
    model_->requestSync(reason, std::move(channels), std::move(captureSets), CaptureSetTarget::all, std::nullopt);
}

void ConsoleWiring::requestChannelInfo(std::vector<std::shared_ptr<Channel>> channels) {
    const std::shared_ptr<Console> console = show_().console();
    if (!console || !console->subscribeForChanges()) return;
    // Only the disconnected state stops the request, so one made in any other state still reaches
    // the model.
    if (model_->connectionStatus() == ConsoleConnectionStatus::disconnected) return;
    model_->requestSync(ConnectOnDemand::channelInfo, std::move(channels), std::nullopt, CaptureSetTarget::all,
                        std::nullopt);
}

void ConsoleWiring::requestCaptureSetSync(CaptureSetTarget kind, std::vector<std::string> numbers) {
    const std::shared_ptr<Console> console = show_().console();
    if (!console || !console->subscribeForChanges()) return;
    if (model_->connectionStatus() == ConsoleConnectionStatus::disconnected) return;
    // Unlike sync(), this narrows the request to one kind and the given numbers.
    model_->requestSync(ConnectOnDemand::targetChannels, std::nullopt, console->captureSets(), kind,
                        std::move(numbers));
}

}  // namespace pelomar
