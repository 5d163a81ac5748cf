/*
 * Keeps the console's lists in display order. Each sort works on a local copy of a list, pairs
 * every item with its key, sorts the pairs stably and hands the result back. Keys are read once
 * per item, so the comparisons do not call the model. Other code depends on this order: the
 * footprint check looks for the highest offset near the end of the parameters, and the channel
 * paste takes the last channel's number as the highest.
 */
#include "shell/console/PatchOrder.h"

#include <algorithm>

#include <QCollator>
#include <QLocale>
#include <QString>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Fixture.h"
#include "model/Parameter.h"

namespace pelomar {

// Holds the Qt collator out of the header, so users of LocaleCollator need no Qt includes.
struct LocaleCollator::Impl {
    QCollator collator{QLocale()};
};

LocaleCollator::LocaleCollator() : impl_(std::make_unique<Impl>()) {
    impl_->collator.setCaseSensitivity(Qt::CaseInsensitive);
}

// Defined here because the unique_ptr needs the complete Impl to destroy it.
LocaleCollator::~LocaleCollator() = default;

int LocaleCollator::compare(std::string_view a, std::string_view b) const {
    return impl_->collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                   QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

void sortChannels(Console& console) {
    Console::ChannelList channels = console.channels();
    sortChannelList(channels);
    console.setChannels(std::move(channels));
}

void sortChannelList(std::vector<std::shared_ptr<Channel>>& channels) {
    std::vector<std::pair<std::int64_t, std::shared_ptr<Channel>>> keyed;
    keyed.reserve(channels.size());
    // Moving empties the caller's elements until the last loop refills them. Channels with equal
    // numbers keep their relative order.
    for (auto& channel : channels) keyed.emplace_back(channel->number(), std::move(channel));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) channels[i] = std::move(keyed[i].second);
}

void sortFixtures(Console& console, const Collator& collator) {
    Console::FixtureList fixtures = console.fixtures();
    std::vector<std::pair<std::string, std::shared_ptr<Fixture>>> keyed;
    keyed.reserve(fixtures.size());
    for (auto& fixture : fixtures) keyed.emplace_back(fixture->label(), std::move(fixture));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < keyed.size(); ++i) fixtures[i] = std::move(keyed[i].second);
    console.setFixtures(std::move(fixtures));
}

void sortParameters(Fixture& fixture, const Collator& collator) {
    Fixture::ParameterList parameters = fixture.parameters();
    struct Keyed {
        std::int64_t offset;
        std::string label;
        std::shared_ptr<Parameter> parameter;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(parameters.size());
    // The braces evaluate from left to right, so offset and label are read before the pointer is
    // moved away.
    for (auto& parameter : parameters) keyed.push_back({parameter->offset(), parameter->label(), std::move(parameter)});
    std::stable_sort(keyed.begin(), keyed.end(), [&collator](const Keyed& a, const Keyed& b) {
        // The label counts only between equal offsets: Tilt at 4, Pan at 0 and Iris at 4 become
        // Pan, Iris, Tilt.
        if (a.offset != b.offset) return a.offset < b.offset;
        return collator.compare(a.label, b.label) < 0;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) parameters[i] = std::move(keyed[i].parameter);
    fixture.setParameters(std::move(parameters));
}

}  // namespace pelomar
