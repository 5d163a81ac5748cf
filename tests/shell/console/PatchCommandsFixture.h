/*
 * Puts the real console tab controller over a hand-built show, with a recording view, window and
 * alerts around it, for the command tests. A test fills the console, calls showPatch() to load the
 * tables, picks rows with select() and then runs a command. Results come back through the view's
 * fields, the window's calls, the store's count and the log. The order in which the members are
 * declared matters, since later ones are built from earlier ones.
 */
#pragma once

#include <QAbstractItemModelTester>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/console/ConsoleTabController.h"
#include "shell/console/ConsoleTabFakes.h"
#include "support/QtCoreTestApplication.h"

namespace pelomar::test {

// The scripted alerts, with work to do while one is up (another window changing the show).
class AlertsWithMeanwhile final : public AlertPanel {
public:
    explicit AlertsWithMeanwhile(ScriptedAlerts& script) : script_(script) {}
    std::size_t runModal(const Alert& alert) override {
        // Empties the member before running the work, so it happens once, even if the work itself
        // raises an alert. It runs before the scripted answer is given, hence while the controller
        // still waits.
        if (meanwhile) std::exchange(meanwhile, {})();
        return script_.runModal(alert);
    }
    // A prompt with a text field goes straight to the script and leaves meanwhile waiting for the
    // next plain alert.
    TextPromptAnswer runModal(const Alert& alert, const TextField& field) override {
        return script_.runModal(alert, field);
    }
    std::function<void()> meanwhile;

private:
    ScriptedAlerts& script_;
};

// Keeps the selections, clears and opened editors that tests look at and ignores the rest. The
// shared pointers keep a selector or editor alive for the test to use after the command has
// returned.
struct CommandView final : ConsoleTabView {
    void showLinkFields(const ConsoleLinkFields&) override {}
    void showLinkField(ConsoleLinkField, const std::string&) override {}
    void showStatus(const ConsoleStatusDisplay&) override {}
    void selectRows(PatchTable table, const std::vector<std::size_t>& rows) override { selected[table] = rows; }
    void endEditing() override {}
    void clearChannelList() override { ++clears; }
    void openParameterSelector(std::shared_ptr<ParameterSelectorModel> model) override { selector = std::move(model); }
    void openPhysicalData(PatchTable, std::size_t, std::shared_ptr<PhysicalDataEditor> editor) override {
        physicalData = std::move(editor);
    }

    std::map<PatchTable, std::vector<std::size_t>> selected;
    int clears = 0;
    std::shared_ptr<ParameterSelectorModel> selector;
    std::shared_ptr<PhysicalDataEditor> physicalData;
};

// The console tab's controller over the fixture's show, its three models watched by
// QAbstractItemModelTester throughout.
class PatchCommandsFixture : public PatchFixture {
protected:
    // Loading the view may save, so the recorded saves are dropped last and each test counts from
    // zero.
    PatchCommandsFixture() {
        qtCoreApplication();
        controller->setView(&view);
        controller->viewDidLoad();
        store.saves.clear();
    }
    // The controller was given the view's address, so it lets go of it before the members are
    // destroyed.
    ~PatchCommandsFixture() override { controller->setView(nullptr); }

    // Rows as the operator selects them.
    void select(PatchTable table, std::vector<std::size_t> rows) {
        // Tells the controller and notes the rows in the view as well, because a real table would
        // already show them when the command runs.
        controller->setSelectedRows(table, rows);
        view.selected[table] = std::move(rows);
    }
    void refresh() { controller->refreshForOpenedShow(); }
    // Reads the whole log, not just what follows markLog(), and cuts off the 7 characters of the
    // prefix.
    std::vector<std::string> userLines() {
        std::vector<std::string> lines;
        for (const std::string& message : logMessages())
            if (message.rfind("[User] ", 0) == 0) lines.push_back(message.substr(7));
        return lines;
    }
    std::vector<std::int64_t> numbers() {
        std::vector<std::int64_t> out;
        for (const auto& channel : console().channels()) out.push_back(channel->number());
        return out;
    }
    // Loads the console's lists into the tables, as a newly opened tab shows them.
    void showPatch() {
        // A test that changes the console's lists directly calls this again before it selects, so
        // that row numbers match the new lists.
        controller->setDidOpenShow(true);
        controller->refreshForOpenedShow();
    }

    std::shared_ptr<RecordingPatch> window = std::make_shared<RecordingPatch>();
    AlertsWithMeanwhile modal{alerts};
    CommandView view;
    // Takes modal by reference, so it stands after it. The show and window are passed as
    // functions, looked up each time the controller asks.
    std::shared_ptr<ConsoleTabController> controller = ConsoleTabController::make({
        .show = [this]() -> Settings& { return show; },
        .store = store,
        .alerts = modal,
        .network = network,
        .main = main,
        .window = [this] { return window; },
        .collator = std::make_shared<AsciiCollator>(),
        .pasteboard = pasteboard,
    });
    // The testers point at the controller's own models, so they come after it and are destroyed
    // before it. Fatal ends the run at the first broken model rule.
    QAbstractItemModelTester channelsTester{&controller->channelsModel(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester parametersTester{&controller->parametersModel(),
                                              QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester fixturesTester{&controller->fixturesModel(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal};
};

}  // namespace pelomar::test
