/*
 * Stands in for the main window's widgets, its loading sheets and its monitoring windows by
 * recording each call in plain members that a test reads afterwards. The loading sheets are only
 * half faked: the view builds a real LoadingSheetController over recorded widgets, so the sheet's
 * own logic still runs. View and router can be given the same `transcript`, which then shows the
 * order of calls across the two. Closing a sheet takes it off screen at once but releases its
 * controller on a later turn of the main queue, so a test has to run that queue before it sees the
 * controller gone.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "shell/main_window/LoadingSheet.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/ports/NamedColors.h"
#include "shell/ports/WindowRouter.h"

namespace pelomar::test {

// A loading sheet's widgets: what the controller last set, and whether the sheet is gone.
struct RecordingSheetView final : LoadingSheetView {
    void setText(const std::string& value) override { text = value; }
    void setSpinning(bool value) override { spinning = value; }
    void setButtonVisible(bool value) override { buttonVisible = value; }
    void setButtonsEnabled(bool value) override { buttonsEnabled = value; }
    void closeWindow() override {
        // A second close stops here, so `onClose` runs once and the controller hears of one
        // disappearance. The flag is set before the callback, so a close made from inside the
        // callback stops here too.
        if (closed) return;
        closed = true;
        if (onClose) onClose();
    }

    // Starts with a text of its own, so a test can tell a controller that set an empty text from
    // one that set nothing.
    std::string text = "(interface text)";
    bool spinning = false;
    bool buttonVisible = true;
    bool buttonsEnabled = true;
    bool closed = false;
    std::function<void()> onClose;
};

// The main window's widgets as the controller drives them. Sheets it presents behave as
// the real ones: loaded and on screen at once, and gone (their controller released) when
// they close. Calls that matter to the launch order also go to `transcript`.
struct RecordingView final : MainWindowView {
    // The controller is built over `view`, and members are destroyed in reverse order, so the
    // controller goes while the widgets it drives still exist.
    struct Sheet {
        SheetType type;
        RecordingSheetView view;
        std::shared_ptr<LoadingSheetController> controller;
    };

    RecordingView(LoadingSheets& sheets, BackupLink& backup, dispatch::Queue& main)
        : sheets_(sheets), backup_(backup), main_(main) {}

    void showStatus(const StatusLine& line) override {
        // The three status lists grow together: the same index in each describes one status line.
        // A missing background is stored as "clear", while the color is dereferenced unchecked and
        // must be set.
        statuses.push_back(line.text);
        statusColors.push_back(std::string(line.color->name));
        statusBackgrounds.push_back(line.background ? std::string(line.background->name) : "clear");
    }
    void showShowFileInfo(const std::string& name, const std::string& date) override {
        showFileName = name;
        showFileDate = date;
    }
    void setOutputRunning(bool running) override { outputRunning = running; }
    void setConsoleConnected(bool connected) override { consoleConnected = connected; }
    void showIndicators(IndicatorStrip strip, const std::vector<Indicator>& list) override {
        indicators[strip] = list;
        record(strip == IndicatorStrip::input ? "input indicators" : "output indicators");
    }
    void updateIndicator(IndicatorStrip strip, std::size_t index, const Indicator& indicator) override {
        // `at` throws when the index lies outside the strip last passed to showIndicators, so an
        // update for a strip that was not shown first fails the test instead of passing unnoticed.
        indicators[strip].at(index) = indicator;
        ++indicatorUpdates;
    }
    void showSummaryInfo(const std::string& text) override { summary = text; }
    void showCoordinateInfo(const std::string& text) override { coordinateSummary = text; }
    std::int64_t selectedEditConversionCount() override { return selectedConversions; }
    void showDisplayMode(Device::DisplayMode mode) override { displayMode = mode; }
    void clearSearch() override { ++searchClears; }
    void setToolsPaneVisible(bool visible) override { toolsPaneVisible = visible; }
    void setLogConsoleVisible(bool visible) override { logConsoleVisible = visible; }
    void appendLog(const std::string& text) override {
        log += text;
        ++logAppends;
    }
    // A count beyond the log's length simply empties it: removing 5 from "abc" leaves "". The
    // count is in the string's bytes.
    void removeLogPrefix(std::size_t characters) override { log.erase(0, characters); }
    void reloadCells(Outline outline, const ConversionList& rows, const std::vector<std::string>& columns) override {
        // Keeps the number of rows, not the rows themselves, so a test can check how many
        // conversions were reloaded but not which.
        cellReloads.push_back({outline, rows.size(), columns});
    }
    void reloadOutline(Outline outline) override {
        outlineReloads.push_back(outline);
        // A reloaded outline selects nothing, as a model reset leaves the view.
        if (outline == Outline::edit) selectedConversions = 0;
    }
    // The caller gets a weak pointer. The sheet itself stays in `presented` after it closes, so
    // its last texts and flags remain readable, but its controller is dropped there.
    std::weak_ptr<LoadingSheetDelegate> presentLoadingSheet(SheetType type) override {
        auto sheet = std::make_shared<Sheet>();
        sheet->type = type;
        sheet->controller = std::make_shared<LoadingSheetController>(
            LoadingSheetController::Services{sheet->view, sheets_, backup_, main_}, type);
        // Like the dialog's deleteLater: the controller goes once the main queue turns.
        std::weak_ptr<Sheet> weak = sheet;
        // The callback is stored inside the sheet it refers to, so it holds the sheet weakly; a
        // shared pointer here would keep the sheet alive forever. It also uses this view, which
        // must outlive the closing of its sheets.
        sheet->view.onClose = [this, weak] {
            // The controller hears of the disappearance right away but is released later, because
            // the close may come from one of its own methods and it must not be destroyed while
            // that method runs.
            if (auto closing = weak.lock()) closing->controller->viewWillDisappear();
            main_.async([weak] {
                if (auto closing = weak.lock()) closing->controller.reset();
            });
        };
        // Runs after `onClose` is installed, so a controller that closes its sheet while loading
        // still gets the full closing sequence. Such a sheet is recorded in `presented` all the
        // same, but shownSheets leaves it out.
        sheet->controller->viewDidLoad();
        sheet->controller->viewWillAppear();
        presented.push_back(sheet);
        record(std::string("present ") + name(type) + " sheet");
        return sheet->controller;
    }

    static const char* name(SheetType type) {
        switch (type) {
        case SheetType::networking: return "networking";
        case SheetType::opening: return "opening";
        case SheetType::transferring: return "transferring";
        }
        return "";
    }
    // The sheets still on screen, oldest first.
    std::vector<Sheet*> shownSheets() const {
        // The pointers stay valid after their sheets close, since nothing here removes a sheet
        // from `presented`.
        std::vector<Sheet*> shown;
        for (const auto& sheet : presented) {
            if (!sheet->view.closed) shown.push_back(sheet.get());
        }
        return shown;
    }

    struct CellReload {
        Outline outline;
        std::size_t rows;
        std::vector<std::string> columns;
        friend bool operator==(const CellReload&, const CellReload&) = default;
    };

    std::vector<std::string> statuses;
    std::vector<std::string> statusColors;
    std::vector<std::string> statusBackgrounds;
    std::string showFileName;
    std::string showFileDate;
    // Empty until the controller sets it, so "never set" and "set to false" can be told apart. The
    // other optional members work the same way.
    std::optional<bool> outputRunning;
    std::optional<bool> consoleConnected;
    std::map<IndicatorStrip, std::vector<Indicator>> indicators;
    int indicatorUpdates = 0;
    std::string summary;
    std::string coordinateSummary;
    std::int64_t selectedConversions = 0;
    std::optional<Device::DisplayMode> displayMode;
    int searchClears = 0;
    std::optional<bool> toolsPaneVisible;
    std::optional<bool> logConsoleVisible;
    std::string log;
    int logAppends = 0;
    std::vector<CellReload> cellReloads;
    std::vector<Outline> outlineReloads;
    std::vector<std::shared_ptr<Sheet>> presented;
    // Null records nothing. A test points it at a list that it owns and that must outlive the
    // calls.
    std::vector<std::string>* transcript = nullptr;

private:
    void record(const std::string& call) {
        if (transcript) transcript->push_back(call);
    }
    LoadingSheets& sheets_;
    BackupLink& backup_;
    dispatch::Queue& main_;
};

// The monitoring windows as their router opens them. Like the real windows, one opened by
// the operator adds its number to the device's list; one reopened at launch does not.
struct RecordingRouter final : WindowRouter {
    explicit RecordingRouter(Device& device) : device_(device) {}

    void showInputMonitoring(InputSystemType, MonitoringOpening opening) override { open(0, "input", opening); }
    void showCoordinateMonitoring(MonitoringOpening opening) override { open(1, "coordinate", opening); }
    void showOutputMonitoring(OutputSystemType, MonitoringOpening opening) override { open(2, "output", opening); }
    void showDeskSyncArray() override { opened.push_back("desk sync array"); }
    void showDeskSyncMap() override { opened.push_back("desk sync map"); }

    std::vector<std::string>* transcript = nullptr;
    std::vector<std::string> opened;

private:
    // The number is what goes on the device's list: 0 for input, 1 for coordinate, 2 for output.
    // With {0} on the list, opening the coordinate window passes {0, 1} to the device, while
    // reopening it at launch leaves {0}, since its number came from there. The desk sync windows
    // do not come through here and leave the list alone.
    void open(std::int64_t number, const std::string& window, MonitoringOpening opening) {
        const bool reopened = opening == MonitoringOpening::reopenAtLaunch;
        opened.push_back(window + (reopened ? " (reopened)" : ""));
        if (transcript) transcript->push_back(opened.back());
        if (reopened) return;
        auto list = device_.monitoringDisplays();
        list.push_back(number);
        device_.setMonitoringDisplays(list);
    }
    Device& device_;
};

}  // namespace pelomar::test
