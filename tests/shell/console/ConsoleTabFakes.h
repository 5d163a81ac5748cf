/*
 * Supplies what the console tab's tests run on: a collator, a recorder for the main window's
 * callbacks, and a test base that builds a patch by hand. The builder helpers write straight into
 * the show and its console, not through the controller, so a test loads the tables afterwards. The
 * recorder appends a name for each callback and keeps the latest lists it was handed, which lets a
 * test check the order of calls and then their content. Change lines are read from the log after a
 * mark that the test moves.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Fixture.h"
#include "model/Parameter.h"
#include "shell/NetworkControl.h"
#include "shell/ShellFixture.h"
#include "shell/console/ConsoleTabController.h"
#include "support/CountingShowStore.h"

namespace pelomar::test {

// Labels compared as plain ASCII without case, whatever the machine's locale.
class AsciiCollator final : public Collator {
public:
    int compare(std::string_view a, std::string_view b) const override {
        auto lower = [](std::string_view text) {
            std::string out(text);
            // Taken as unsigned char because std::tolower is undefined for negative values other
            // than EOF, which a plain char holding a non-ASCII byte can be.
            std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
            return out;
        };
        // Only the sign counts for ordering, and labels that differ just in case compare as 0, so
        // "Pan" equals "pan".
        return lower(a).compare(lower(b));
    }
};

// The main window's patch callbacks, by name in call order.
struct RecordingPatch final : ConsolePatchDelegate {
    // Both lists are overwritten on each call while the name is appended, so after several calls
    // made and shadows describe the last one only.
    void requestConversionsFromChannels(ConversionList c, ConversionList s) override {
        calls.push_back("requestConversions");
        made = std::move(c);
        shadows = std::move(s);
    }
    void removeConversionsForChannels(ConversionList c) override {
        calls.push_back("removeConversions");
        removed = std::move(c);
    }
    void fixturePhysicalDataChanged(std::shared_ptr<Fixture>) override { calls.push_back("fixturePhysicalData"); }
    void channelAddressesChanged(ParameterList p, ChannelList c) override {
        calls.push_back("channelAddresses");
        parameters = std::move(p);
        channels = std::move(c);
    }
    void parameterBit16Changed(std::shared_ptr<Parameter>) override { calls.push_back("parameterBit16"); }
    // A call may pass no type, which leaves parameterType as empty as it was before any call; only
    // the name in calls tells the two apart.
    void parameterOutputSystemTypeChanged(ParameterList p, std::optional<OutputSystemType> t) override {
        calls.push_back("parameterOutputSystemType");
        parameters = std::move(p);
        parameterType = t;
    }
    void parametersChanged(std::shared_ptr<Parameter>) override { calls.push_back("parameters"); }
    // The type is dropped here, so a test can check which channels were handed over but not the
    // type they got.
    void channelOutputSystemTypeChanged(ChannelList c, OutputSystemType) override {
        calls.push_back("channelOutputSystemType");
        channels = std::move(c);
    }
    void channelsChanged(std::shared_ptr<Channel>) override { calls.push_back("channels"); }
    void conversionOutputsChanged(ConversionList list) override {
        calls.push_back("conversionOutputs");
        conversions = std::move(list);
    }
    void channelListChanged() override { calls.push_back("channelList"); }
    void channelFixtureChanged() override { calls.push_back("channelFixture"); }
    void parameterOutputChanged(std::shared_ptr<Parameter>) override { calls.push_back("parameterOutput"); }
    void channelNumberChanged() override { calls.push_back("channelNumber"); }
    void parameterLabelChanged() override { calls.push_back("parameterLabel"); }

    std::vector<std::string> calls;
    ParameterList parameters;
    ChannelList channels;
    ConversionList conversions;
    ConversionList made, shadows, removed;
    std::optional<OutputSystemType> parameterType;
};

// A show's patch to edit: fixtures, their parameters and channels, in the show's console,
// with the change lines counted from the moment the test says.
class PatchFixture : public ShellFixture {
protected:
    Console& console() { return *show.console(); }

    // Reads the console's list, appends to it and sets the whole list back. The returned pointer
    // is the object in the list, so later changes through it change the show's patch.
    std::shared_ptr<Fixture> fixture(const std::string& label, std::int64_t footprint,
                                     std::vector<std::shared_ptr<Parameter>> parameters = {}) {
        auto made = std::make_shared<Fixture>();
        made->setLabel(label);
        made->setFootprint(footprint);
        made->setParameters(std::move(parameters));
        auto list = console().fixtures();
        list.push_back(made);
        console().setFixtures(list);
        return made;
    }
    // Belongs to no fixture until it is passed to fixture(), which is why it needs no show and can
    // be static.
    static std::shared_ptr<Parameter> parameter(const std::string& label, std::int64_t offset, bool bit16 = false,
                                                std::optional<OutputSystemType> type = std::nullopt) {
        auto made = std::make_shared<Parameter>();
        made->setLabel(label);
        made->setOffset(offset);
        made->setBit16(bit16);
        made->setOutputSystemType(type);
        return made;
    }
    // Rows in the tests follow from the order of these calls, as each channel is appended last.
    // Left out, universe and address are both 0, which the tests treat as unpatched.
    std::shared_ptr<Channel> channel(std::int64_t number, std::shared_ptr<Fixture> patched = nullptr,
                                     std::int64_t universe = 0, std::int64_t address = 0) {
        auto made = std::make_shared<Channel>();
        made->setNumber(number);
        made->setFixture(std::move(patched));
        made->setUniverse(universe);
        made->setAddress(address);
        auto list = console().channels();
        list.push_back(made);
        console().setChannels(list);
        return made;
    }
    // The conversion goes into the show's list, not the console's. Without a parameter it is
    // linked to the channel alone, a case that removal has to count as well.
    std::shared_ptr<Conversion> linked(std::shared_ptr<Channel> on, std::shared_ptr<Parameter> parameter = nullptr,
                                       bool enabled = true) {
        auto made = std::make_shared<Conversion>(false);
        made->setChannel(std::move(on));
        made->setParameter(std::move(parameter));
        made->setEnabled(enabled);
        auto list = show.conversions();
        list.push_back(made);
        show.setConversions(list);
        return made;
    }
    // Change lines from here on.
    void markLog() { mark = logMessages().size(); }
    // Keeps messages that start with the prefix and cuts its 11 characters off, so "[Settings] x"
    // comes back as "x".
    std::vector<std::string> changeLines() {
        const auto messages = logMessages();
        std::vector<std::string> lines;
        for (std::size_t i = mark; i < messages.size(); ++i)
            if (messages[i].rfind("[Settings] ", 0) == 0) lines.push_back(messages[i].substr(11));
        return lines;
    }

    AsciiCollator collator;
    CountingShowStore store;
    // At 0 changeLines() reads the log from its start, so a test that skips markLog() also gets
    // the lines its own setup wrote.
    std::size_t mark = 0;
};

}  // namespace pelomar::test
