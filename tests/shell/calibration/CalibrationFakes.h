/*
 * Stands in for the engine and the views that the calibration controllers talk to, so that tests
 * can run them without hardware or windows. The engine fake answers from data that a test fills in
 * beforehand. The view fakes store what a controller sends them in public fields, which the test
 * reads afterwards; some fields keep a history of calls and others just the latest value.
 */
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/calibration/CalibrationPorts.h"
#include "shell/calibration/ModifyInputExtentsViewController.h"
#include "shell/calibration/QuickCalibrationViewController.h"
#include "shell/ports/ShowStore.h"
#include "support/CountingShowStore.h"

namespace pelomar::test {

// Levels set per (universe, address), and the poses of the coordinate cache (none: no cache).
class FakeCalibrationEngine final : public CalibrationEngine {
public:
    // A 16-bit level spans two neighbouring addresses, high byte first: 2 at address 7 and 5 at
    // address 8 read as 2 * 256 + 5 = 517. Either width adds one to levelReads, so the counter
    // gives calls and not bytes.
    int receivedLevel(std::int64_t universe, std::int64_t address, bool bit16) override {
        ++levelReads;
        auto level = [&](std::int64_t at) {
            // Looks up with find because operator[] would insert an entry for each address asked
            // about. An address that was not set reads as 0.
            auto found = levels.find({universe, at});
            return found == levels.end() ? 0 : int{found->second};
        };
        return bit16 ? level(address) * 256 + level(address + 1) : level(address);
    }
    std::optional<std::vector<CalibrationPose>> coordinatePoses() override { return poses; }

    std::map<std::pair<std::int64_t, std::int64_t>, std::uint8_t> levels;
    // Starts as an empty list, which means a cache without poses; a test must assign nullopt to
    // get the case of no cache.
    std::optional<std::vector<CalibrationPose>> poses = std::vector<CalibrationPose>{};
    int levelReads = 0;
};

class RecordingQuickCalibrationView final : public QuickCalibrationView {
public:
    // The defaulted equality lets a test compare the whole progress history with an expected list
    // in one step.
    struct Progress {
        ProgressBar bar;
        bool hidden;
        double value;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    void reloadConversions() override { ++conversionReloads; }
    void reloadConversionRow(std::size_t row) override { reloadedConversionRows.push_back(row); }
    void reloadPoints() override { ++pointReloads; }
    // Each call adds one inner list, so a test can tell a single removal of two rows from two
    // removals of one row.
    void removePointRows(const std::vector<std::size_t>& rows) override { removedPointRows.push_back(rows); }
    // Buttons and extents are overwritten on each call, so they show the final state and not how
    // often it was sent.
    void showButtons(const QuickCalibrationButtons& shown) override { buttons = shown; }
    void showExtents(const std::array<std::string, 6>& texts) override { extents = texts; }
    void showExtentInvalid(ExtentField field) override { invalidExtents.push_back(field); }
    void showProgress(ProgressBar bar, bool hidden, double value) override { progress.push_back({bar, hidden, value}); }
    void setJobRunning(bool running) override { jobRunning.push_back(running); }
    void close() override { ++closes; }

    int conversionReloads = 0;
    int pointReloads = 0;
    std::vector<std::size_t> reloadedConversionRows;
    std::vector<std::vector<std::size_t>> removedPointRows;
    QuickCalibrationButtons buttons;
    std::array<std::string, 6> extents;
    std::vector<ExtentField> invalidExtents;
    std::vector<Progress> progress;
    std::vector<bool> jobRunning;
    int closes = 0;
};

class RecordingModifyInputExtentsView final : public ModifyInputExtentsView {
public:
    // Showing a text also resets that entry to unedited, so a refill clears earlier edited marks.
    // The field's enum value is the index into both arrays and must stay within 0 to 5.
    void showEntry(ExtentField field, const std::string& text) override {
        entries[static_cast<std::size_t>(field)] = text;
        states[static_cast<std::size_t>(field)] = EntryState::unedited;
    }
    void showEntryState(ExtentField field, EntryState state) override { states[static_cast<std::size_t>(field)] = state; }
    void showInfo(const std::string& text) override { info = text; }

    std::array<std::string, 6> entries;
    std::array<EntryState, 6> states{};
    std::string info;
};

}  // namespace pelomar::test
