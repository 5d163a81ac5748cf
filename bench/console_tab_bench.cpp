// The console tab's channels table as the operator waits for it: a reload (the used-channel
// set built from the show's conversions, the rows and fixture pop-ups taken again), which the
// tab makes after every channel edit and link status change. Target: under 16 ms with 5,000
// channels and 10,000 conversions, so a reload fits one frame.
// Entering a channel list of 10,000 and of 100,000 channels (parse, one append, sort, the
// table's reset, the new rows selected; the save is the store's own): the time per channel
// stays the same, so the cost grows linearly. And parsing the longest entries the field
// takes: linear in the text too.
#include <benchmark/benchmark.h>

#include "app/dispatch/Queue.h"
#include "model/Channel.h"
#include "model/ChannelListParser.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "shell/console/ConsoleTabController.h"
#include "support/CountingShowStore.h"
#include "support/ShellFakes.h"

namespace {

using namespace pelomar;

// What the console tab runs on, without a window.
struct TabServices {
    std::shared_ptr<ConsoleTabController> open(Settings& show) {
        auto controller = ConsoleTabController::make({.show = [&show]() -> Settings& { return show; },
                                                      .store = store,
                                                      .alerts = alerts,
                                                      .network = network,
                                                      .main = main,
                                                      .window = [] { return nullptr; }});
        controller->viewDidLoad();
        return controller;
    }
    dispatch::ManualQueue main{"main"};
    test::CountingShowStore store;
    test::ScriptedAlerts alerts;
    test::RecordingNetwork network;
};

void BM_ChannelsTableReload(benchmark::State& state) {
    const auto channelCount = static_cast<std::size_t>(state.range(0));
    const auto conversionCount = static_cast<std::size_t>(state.range(1));
    Settings show;
    Console::FixtureList fixtures;
    for (int i = 0; i < 40; ++i) {
        auto fixture = std::make_shared<Fixture>();
        fixture->setLabel("Fixture " + std::to_string(i));
        fixture->setFootprint(16);
        fixture->setParameters({std::make_shared<Parameter>()});
        fixtures.push_back(fixture);
    }
    Console::ChannelList channels;
    for (std::size_t i = 0; i < channelCount; ++i) {
        auto channel = std::make_shared<Channel>();
        channel->setNumber(static_cast<std::int64_t>(i + 1));
        channel->setFixture(fixtures[i % fixtures.size()]);
        channel->setUniverse(static_cast<std::int64_t>(i / 32 + 1));
        channel->setAddress(static_cast<std::int64_t>(i % 32 * 16 + 1));
        channels.push_back(channel);
    }
    show.console()->setFixtures(fixtures);
    show.console()->setChannels(channels);
    Settings::ConversionList conversions;
    for (std::size_t i = 0; i < conversionCount; ++i) {
        auto conversion = std::make_shared<Conversion>(false);
        conversion->setChannel(channels[i % channels.size()]);
        conversion->setParameter(channels[i % channels.size()]->fixture()->parameters().front());
        conversions.push_back(conversion);
    }
    show.setConversions(conversions);

    TabServices services;
    auto controller = services.open(show);
    for (auto _ : state) controller->consoleConnectionStatusChanged(ConsoleConnectionStatus::connected);
    state.counters["rows"] = static_cast<double>(controller->channelsModel().rowCount());
}
BENCHMARK(BM_ChannelsTableReload)->Args({5000, 10000})->Unit(benchmark::kMillisecond);

void BM_ChannelListEntry(benchmark::State& state) {
    const auto count = state.range(0);
    const std::string text = "1>" + std::to_string(count);
    TabServices services;
    for (auto _ : state) {
        state.PauseTiming();
        Settings show;
        auto controller = services.open(show);
        state.ResumeTiming();
        controller->addChannel(text);
        state.PauseTiming();
        if (controller->channelsModel().rowCount() != count) state.SkipWithError("not every channel was added");
        services.network.channelInfoRequests.clear();
        controller.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ChannelListEntry)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Parsing the longest entries the field takes: Qt's default length of one run of digits and
// the field's own limit, every channel of a command an item of its own.
void BM_ChannelListLongestEntry(benchmark::State& state) {
    std::string text;
    if (state.range(0) == 0) {
        text.assign(32'767, '7');
    } else {
        for (std::int64_t n = 0; n < ChannelListParser::kMaximumChannels; ++n)
            text += "+" + std::to_string(ChannelListParser::kLargestNumber - n);
    }
    for (auto _ : state) benchmark::DoNotOptimize(ChannelListParser::parse(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ChannelListLongestEntry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
