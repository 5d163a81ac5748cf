// The console link's read side fed one TCP stream: the stream framing, the OSC codec and the
// reply handler, with a show whose console holds channels and capture-set targets. Nothing
// may crash, hang or grow without bound.
//
// Input: one byte whose lowest bit picks the framing (0 PLH, 1 SLIP), one byte giving the
// read size (1 to 256), one byte of virtual time (in 10 ms steps) between reads, then the
// stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "engine/console/ConsoleConnectionModel.h"
#include "engine/console/OSCStreamCodec.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/TargetChannels.h"

namespace {

using namespace pelomar;

// Sends nowhere; the link believes it is up once told so.
class NullClient final : public ConsoleClient {
public:
    void setEvents(std::weak_ptr<ConsoleClientEvents> events) override { events_ = std::move(events); }
    void connect(const std::string&, std::uint16_t, OSCStreamFraming) override {}
    void disconnect() override {}
    void send(const osc::OSCMessage&) override {}
    std::shared_ptr<ConsoleClientEvents> events() const { return events_.lock(); }

private:
    std::weak_ptr<ConsoleClientEvents> events_;
};

Settings& show() {
    static Settings* made = [] {
        auto* settings = new Settings();
        const std::shared_ptr<Console> console = settings->console();
        console->setSubscribeForChanges(true);
        std::vector<std::shared_ptr<Channel>> channels;
        for (std::int64_t number : {1, 12, 512}) {
            auto channel = std::make_shared<Channel>();
            channel->setNumber(number);
            channels.push_back(channel);
        }
        console->setChannels(channels);
        std::vector<std::shared_ptr<CaptureSet>> sets;
        for (CaptureSetTarget target : {CaptureSetTarget::all, CaptureSetTarget::focus}) {
            auto set = std::make_shared<CaptureSet>(ConversionTypeGroup::map);
            set->setTarget(target);
            set->setTargets({std::make_shared<TargetChannels>("4", std::vector<std::int64_t>{}),
                             std::make_shared<TargetChannels>("3.5", std::vector<std::int64_t>{})});
            sets.push_back(set);
        }
        console->setCaptureSets(sets);
        return settings;
    }();
    return *made;
}

// One link for the whole run, as in the program: what it keeps between streams (the
// sequence, the lists being gathered) must stay bounded too.
struct Link {
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    std::vector<std::shared_ptr<dispatch::ManualQueue>> queues;
    NullClient* client = nullptr;
    std::unique_ptr<ConsoleConnectionModel> model;
    std::shared_ptr<ConsoleClientEvents> events;

    Link() {
        auto made = std::make_unique<NullClient>();
        client = made.get();
        model = std::make_unique<ConsoleConnectionModel>(ConsoleConnectionModel::Services{
            .show = []() -> Settings& { return show(); },
            .main = main,
            .makeQueue =
                [this](const std::string& label) {
                    queues.push_back(std::make_shared<dispatch::ManualQueue>(label, clock));
                    return queues.back();
                },
            .client = std::move(made),
            .save = [](Settings&) {},
            .channelAddressesChanged = {},
            .channelsChanged = {},
        });
        events = client->events();
        events->handleConnected();
        drain();
    }
    void drain() {
        for (bool ran = true; ran;) {
            ran = main.drain() > 0;
            for (auto& queue : queues) ran = queue->drain() > 0 || ran;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Link* link = new Link();
    if (size < 3) return 0;
    const OSCStreamFraming framing = (data[0] & 1) ? OSCStreamFraming::SLIP : OSCStreamFraming::PLH;
    const std::size_t chunk = std::size_t{data[1]} + 1;
    const auto step = std::chrono::milliseconds(10 * data[2]);
    OSCStreamDecoder decoder(framing);
    const std::span<const std::uint8_t> stream(data + 3, size - 3);
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        std::vector<osc::OSCMessage> messages;
        auto framed = decoder.feed(stream.subspan(at, std::min(chunk, stream.size() - at)),
                                   [&messages](std::span<const std::uint8_t> packet) {
                                       auto decoded = osc::decodeOSCPacket(packet);
                                       if (decoded.ok()) messages.insert(messages.end(), decoded->begin(), decoded->end());
                                   });
        for (const osc::OSCMessage& message : messages) link->events->handleConsoleReply(message);
        link->drain();
        link->clock.advance(step);
        link->drain();
        if (!framed.ok()) break;
    }
    return 0;
}
