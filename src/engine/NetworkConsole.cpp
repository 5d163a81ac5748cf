/*
 * Builds the console connection model from the network's services and passes sync requests on to
 * it. What the model finds out comes back through callbacks that save the show or forward the
 * change to the delegate. setUpConsoleLink() has to run before syncConsole(), which uses the model
 * without a test.
 */
#include "engine/Network.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "model/CaptureSet.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/SettingsStorage.h"

namespace pelomar {

void Network::setUpConsoleLink() {
    // Moved out of the services, so a supplied client is used once; a second set-up would find
    // null here and make a TCP client.
    std::unique_ptr<ConsoleClient> client = std::move(services_.consoleClient);
    if (!client)
        client = std::make_unique<ConsoleTcpClient>(services_.makeQueue("com.brenholt.Pelomar.consoleConnectionQueue"),
                                                    services_.main);
    consoleConnectionModel_ = std::make_unique<ConsoleConnectionModel>(ConsoleConnectionModel::Services{
        .show = services_.show,
        .main = services_.main,
        .makeQueue = services_.makeQueue,
        .client = std::move(client),
        .save =
            [this](Settings& show) {
                SettingsStorage& storage = services_.storage ? *services_.storage : SettingsStorage::shared();
                storage.save(show, true);
            },
        .channelAddressesChanged =
            [this](ConsoleConnectionModel::ParameterList parameters, ConsoleConnectionModel::ChannelList channels) {
                if (auto reports = delegate()) reports->channelAddressesChanged(std::move(parameters), std::move(channels));
            },
        .channelsChanged =
            [this](std::shared_ptr<Channel> channel) {
                if (auto reports = delegate()) reports->channelsChanged(std::move(channel));
            },
    });
}

void Network::syncConsole(std::optional<ConnectOnDemand> reason) {
    const std::shared_ptr<Console> console = services_.show().console();
    // An initial sync sends channels and capture sets, targetChannels only the capture sets. For
    // another reason, or without a console, both stay nullopt, but the request is still made.
    std::optional<ConsoleConnectionModel::ChannelList> channels;
    std::optional<Console::CaptureSetList> captureSets;
    if (console && reason == ConnectOnDemand::initialSync) {
        channels = console->channels();
        captureSets = console->captureSets();
    } else if (console && reason == ConnectOnDemand::targetChannels) {
        captureSets = console->captureSets();
    }
    consoleConnectionModel_->requestSync(reason, std::move(channels), std::move(captureSets), CaptureSetTarget::all,
                                         std::nullopt);
}

}  // namespace pelomar
