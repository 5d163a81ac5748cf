/*
 * Gives the capture set tests a console to fill and a running view of the log. Sets go in through
 * addSet() and setEntry(), each of which copies a list, changes the copy and hands the whole list
 * back. The seen mark splits the log, so newLines() returns what was logged since the call before
 * it.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model/CaptureSet.h"
#include "model/Console.h"
#include "model/TargetChannels.h"
#include "shell/ShellFixture.h"
#include "support/CountingShowStore.h"
#include "support/QtCoreTestApplication.h"

namespace pelomar::test {

// A show whose console holds capture sets, with the user and settings lines read from the
// moment the test says.
class CaptureSetsFixture : public ShellFixture {
protected:
    CaptureSetsFixture() { qtCoreApplication(); }

    Console& console() { return *show.console(); }
    std::shared_ptr<CaptureSet> addSet(ConversionTypeGroup type, const std::string& label = {},
                                       std::optional<CaptureSetTarget> kind = std::nullopt) {
        auto set = std::make_shared<CaptureSet>(type);
        set->setLabel(label);
        set->setTarget(kind);
        auto sets = console().captureSets();
        sets.push_back(set);
        console().setCaptureSets(sets);
        return set;
    }
    // Puts a new entry object in place of the old one. The index must exist already, as at()
    // throws past the end.
    static void setEntry(CaptureSet& set, std::size_t index, const std::string& number,
                         std::vector<std::int64_t> channels = {}) {
        auto targets = set.targets();
        targets.at(index) = std::make_shared<TargetChannels>(number, std::move(channels));
        set.setTargets(targets);
    }
    std::vector<std::string> labels() {
        std::vector<std::string> result;
        for (const auto& set : console().captureSets()) result.push_back(set->label());
        return result;
    }
    // std::min covers a log that has become shorter than the mark: the result is then empty and
    // the mark moves back.
    std::vector<std::string> newLines() {
        const auto all = logMessages();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())),
                                       all.end());
        seen = all.size();
        return fresh;
    }
    void skipLines() { (void)newLines(); }

    CountingShowStore store;
    std::size_t seen = 0;
};

}  // namespace pelomar::test
