/*
 * Fakes for a desk sync run that record what the runner asks of the console, the level input and
 * the user interface. Desk commands and level reads go into a transcript with the milliseconds
 * since the fake's start, and sharing one transcript lets a test compare order and timing across
 * both. The interface fake keeps lists of its own and can pass progress texts on through its note
 * callback. The clock and transcript are held by reference and must outlive the fakes.
 */
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/dispatch/Clock.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/MapPoint.h"
#include "shell/desk_sync/DeskSyncPorts.h"

namespace pelomar::test {

// Milliseconds since the clock's start, then what happened.
using Transcript = std::vector<std::pair<long, std::string>>;

inline long elapsedMs(const dispatch::Clock& clock, dispatch::TimePoint start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
}

// start_ is taken at construction and is open to tests, which set it to the current time to make a
// further run count from 0 again.
struct RecordingDesk final : DeskCommands {
    RecordingDesk(const dispatch::Clock& clock, Transcript& transcript)
        : clock_(clock), start_(clock.now()), transcript_(transcript) {}
    void sendLive(const std::string& user) override { note("Live " + user); }
    void sneakToPreset(const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> kind,
                       const std::string& number, const std::string& time, const std::string&) override {
        // The link sends nothing for these.
        if (channels.empty() || !kind || number.empty()) return;
        // The kind decides whether a line is written but is not part of it: number 1, channels 5
        // and 6 and time 0.5 give Sneak 1 on 5 6 over 0.5.
        std::string line = "Sneak " + number + " on";
        for (std::int64_t channel : channels) line += " " + std::to_string(channel);
        note(line + " over " + time);
    }
    void sneakRelease(const std::set<std::int64_t>& channels, const std::string& time, const std::string&) override {
        std::string line = "Release";
        for (std::int64_t channel : channels) line += " " + std::to_string(channel);
        note(line + " over " + time);
    }
    void note(std::string line) { transcript_.emplace_back(elapsedMs(clock_, start_), std::move(line)); }

    const dispatch::Clock& clock_;
    dispatch::TimePoint start_;
    Transcript& transcript_;
};

// Levels by universe and address; every read is noted.
struct TableLevels final : LevelSource {
    TableLevels(const dispatch::Clock& clock, Transcript& transcript)
        : clock_(clock), start_(clock.now()), transcript_(transcript) {}
    // The read is noted before the lookup, so reads of unset addresses show up too and return 0.
    // The bit depth is part of the key: a level stored for 8 bit is not found by a 16 bit read.
    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override {
        transcript_.emplace_back(elapsedMs(clock_, start_),
                                 "Read " + std::to_string(universe) + "/" + std::to_string(address));
        const auto found = levels.find({universe, address, bit16});
        return found == levels.end() ? 0 : found->second;
    }
    std::map<std::tuple<std::int64_t, std::int64_t, bool>, int> levels;
    const dispatch::Clock& clock_;
    dispatch::TimePoint start_;
    Transcript& transcript_;
};

struct RecordingRunUi final : RunUi {
    void runStarted(const std::vector<int>& shown, const std::string& text) override {
        points = shown;
        texts.push_back(text);
        ++starts;
    }
    void showProgressText(const std::string& text) override {
        texts.push_back(text);
        // The starting text from runStarted() is kept in texts but not noted here. Calling an
        // empty std::function would throw, hence the check.
        if (note) note(text);
    }
    void pointCaptured(int point, double value) override {
        captured.push_back(point);
        progress.push_back(value);
    }
    void runFinished(const std::vector<int>&) override { ++finishes; }
    void conversionsChanged() override { ++redraws; }

    std::function<void(std::string)> note;  // the progress texts, into a transcript
    std::vector<int> points;
    std::vector<std::string> texts;
    std::vector<int> captured;
    std::vector<double> progress;
    int starts = 0;
    int finishes = 0;
    int redraws = 0;
};

inline std::shared_ptr<Conversion> listedConversion(ConversionType type, std::int64_t channel, std::int64_t universe,
                                                    std::int64_t address, Dimensions dimensions, bool bit16 = false) {
    auto conversion = std::make_shared<Conversion>(false);
    conversion->setConversionType(type);
    auto patched = std::make_shared<Channel>();
    patched->setNumber(channel);
    conversion->setChannel(patched);
    conversion->setOutputUniverse(universe);
    conversion->setOutputAddress(address);
    conversion->setDimensions(dimensions);
    conversion->setBit16(bit16);
    return conversion;
}

// Makes one point per x, with the other three values 0, and replaces the points the conversion
// had. The row of a point is its place in inputX.
inline void giveMapPoints(Conversion& conversion, std::vector<double> inputX) {
    MapPointList points;
    for (double x : inputX) points.push_back(std::make_shared<MapPoint>(x, 0.0, 0.0, 0.0));
    conversion.setMapPoints(points);
}

}  // namespace pelomar::test
