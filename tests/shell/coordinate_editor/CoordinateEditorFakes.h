/*
 * Stands in for the engine, the alert panel and the zone outline around the coordinate editor, so
 * that tests can drive the editor without a network and then read what it asked for. The editor
 * reads and edits the fixture's show through a reference, and its requests end up as lines of
 * text, counters and universe registrations in the fakes. A test builds the show and the editor
 * with given(), acts on the editor, then compares the recorded lines; forget() draws a fresh line
 * between steps. Hooks on the engine and the alerts let a test look at or change state in the
 * middle of an editor operation.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/Queue.h"
#include "inputs/types/InputShowClasses.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "shell/coordinate_editor/CoordinateEditorController.h"
#include "shell/coordinate_editor/CoordinateEngine.h"
#include "shell/ports/ShowStore.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"
#include "spatial/Zone.h"
#include "spatial/ZoneAction.h"
#include "support/CountingShowStore.h"
#include "support/ShellFakes.h"
#include "SpatialFakes.h"

namespace pelomar::test {

// Writes down what the editor tells the engine, one line per call; display refreshes are
// counted apart. `onRemoved` runs inside coordinateRemoved, while the show still holds it.
// As the engine does, the registry gains an observer for each desk-controlled action of a
// coordinate that joins and loses those of a coordinate or zone that leaves.
class RecordingCoordinateEngine final : public CoordinateEngine {
public:
    void coordinateAdded(const std::shared_ptr<Coordinate>& c) override {
        note("coordinateAdded", *c);
        // One registration per desk-controlled action, repeats included, so that coordinateRemoved
        // can take back the same number.
        for (std::uint16_t universe : deskUniversesOf(c->rootZone()->allZones())) registry.addReceiveUniverse(universe);
    }
    void coordinateChanged(const std::shared_ptr<Coordinate>& c) override { note("coordinateChanged", *c); }
    void coordinateRemoved(const std::shared_ptr<Coordinate>& c) override {
        note("coordinateRemoved", *c);
        for (std::uint16_t universe : deskUniversesOf(c->rootZone()->allZones()))
            registry.removeReceiveUniverse(universe);
        // Runs last, so the hook finds the call already noted and the universes already released.
        // The check matters because calling an unset std::function throws.
        if (onRemoved) onRemoved(*c);
    }
    void zoneRemoved(const std::shared_ptr<Zone>& zone) override {
        calls.push_back("zoneRemoved " + zone->label());
        // The removed zone is appended to a copy of the list, so its own actions are released
        // along with those in allZones() and the tree itself stays untouched.
        Zone::ZoneList zones = zone->allZones();
        zones.push_back(zone);
        for (std::uint16_t universe : deskUniversesOf(zones)) registry.removeReceiveUniverse(universe);
        if (onZoneRemoved) onZoneRemoved(*zone);
    }
    void offsetChanged(const std::shared_ptr<Coordinate>& c, std::string_view axis) override {
        note("offsetChanged", *c, axis);
    }
    void requestOutput(InputSystemType type) override {
        calls.push_back("requestOutput " + std::string(caseName(type)));
    }
    void refreshZones(const std::shared_ptr<Coordinate>& c) override { note("refreshZones", *c); }
    void sortCoordinates() override { calls.push_back("sortCoordinates"); }
    void requestFullRefresh() override { ++fullRefreshes; }
    ConversionOutputEngine* conversionOutputs() override { return nullptr; }
    // Held weakly, so the fake engine does not keep the editor alive.
    void setCoordinateDelegate(std::weak_ptr<NetworkCoordinateDelegate> d) override { delegate = std::move(d); }
    bool networkStarted() override { return started; }
    void sendOSCMessage(std::string_view address, std::optional<double> number,
                        std::optional<std::string> text) override {
        std::string line(address);
        // An absent number or text adds nothing, while an empty text that is present still shows
        // as a pair of quotes.
        if (number) line += " " + std::to_string(*number);
        if (text) line += " \"" + *text + "\"";
        sent.push_back(std::move(line));
    }
    DeskUniverseRegistry& deskUniverses() override { return registry; }

    // The calls that begin with `prefix`.
    std::vector<std::string> only(std::string_view prefix) const {
        std::vector<std::string> picked;
        // rfind from position 0 can match at the start of the line and nowhere else. The match is
        // on plain text, so "coordinateChanged 1" also picks "coordinateChanged 12".
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) picked.push_back(call);
        return picked;
    }

    std::vector<std::string> calls;
    int fullRefreshes = 0;
    bool started = true;
    std::vector<std::string> sent;  // "address", "address 50.000000", "address \"text\""
    RecordingRegistry registry;
    std::weak_ptr<NetworkCoordinateDelegate> delegate;
    std::function<void(const Coordinate&)> onRemoved;
    std::function<void(const Zone&)> onZoneRemoved;

private:
    // Lists universes by action, not by distinct number: two desk-controlled actions on universe 7
    // give {7, 7}. Callers rely on this to keep adds and removes balanced. An action without a
    // receive universe is passed over.
    static std::vector<std::uint16_t> deskUniversesOf(const Zone::ZoneList& zones) {
        std::vector<std::uint16_t> universes;
        for (const std::shared_ptr<Zone>& zone : zones)
            for (const std::shared_ptr<ZoneAction>& action : zone->actions())
                if (action->deskControl())
                    if (auto universe = action->receiveUniverse()) universes.push_back(*universe);
        return universes;
    }
    // Builds the line that tests compare: "coordinateChanged 3" for coordinate 3, or
    // "offsetChanged 3 x" when an axis "x" is given.
    void note(std::string_view what, const Coordinate& c, std::string_view axis = {}) {
        std::string line = std::string(what) + " " + std::to_string(c.identifier());
        if (!axis.empty()) line += " " + std::string(axis);
        calls.push_back(std::move(line));
    }
};

// Runs `during` while the alert is up (as queued work would in its nested loop), then
// presses the button titled `answer`.
class ActingAlerts final : public AlertPanel {
public:
    std::size_t runModal(const Alert& alert) override {
        // Recorded before `during` runs, so the hook can already see the alert it is interrupting.
        // The answer is looked up afterwards, so the hook may still change it.
        shown.push_back(alert);
        if (during) during();
        for (std::size_t i = 0; i < alert.buttons.size(); ++i)
            if (alert.buttons[i] == answer) return i;
        // One past the last button when no title matches, which is no valid button index.
        return alert.buttons.size();
    }
    // Shares the recording and the button choice of the plain alert, and returns an empty text.
    TextPromptAnswer runModal(const Alert& alert, const TextField&) override { return {runModal(alert), {}}; }
    std::string answer = "Remove";
    std::function<void()> during;
    std::vector<Alert> shown;
};

struct RecordingZoneView final : ZoneOutlineView {
    void setZoneExpanded(const Zone& zone, bool on) override {
        // Collapsing leaves no record; expansions are listed by label in the order they were asked
        // for.
        if (on) expanded.push_back(zone.label());
    }
    void scrollToZone(const Zone& zone) override { scrolled.push_back(zone.label()); }
    std::vector<std::string> expanded;
    std::vector<std::string> scrolled;
};

// A show of coordinates numbered as given (labels "C1" ...), the editor on it and the fakes;
// reloaded once, with what that did forgotten.
class CoordinateEditorFixture : public ::testing::Test {
protected:
    CoordinateEditorFixture() {
        addInputShowClasses();
        addSpatialShowClasses();
    }

    // Position sets the order and the number sets the identity: {5, 2} gives "C5" with order 0 and
    // "C2" with order 1. The alert panel is bound here, so pointing alertPanel elsewhere later
    // does not reach this editor.
    void given(const std::vector<std::int64_t>& numbers) {
        std::vector<std::shared_ptr<Coordinate>> coordinates;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            auto coordinate = std::make_shared<Coordinate>();
            coordinate->setIdentifier(numbers[i]);
            coordinate->setOrder(static_cast<std::int64_t>(i));
            coordinate->setLabel("C" + std::to_string(numbers[i]));
            coordinates.push_back(std::move(coordinate));
        }
        setShowCoordinates(show, coordinates);
        editor = CoordinateEditorController::make({.show = [this]() -> Settings& { return show; },
                                                   .store = store,
                                                   .engine = engine,
                                                   .alerts = *alertPanel,
                                                   .main = main,
                                                   .pasteboard = pasteboard});
        editor->reload();
        forget();
    }

    // Leaves the sent OSC lines, the universe registry and the shown alerts as they are, so those
    // keep adding up over the whole test.
    void forget() {
        engine.calls.clear();
        engine.fullRefreshes = 0;
        store.saves.clear();
    }

    std::vector<std::shared_ptr<Coordinate>> coordinates() const { return showCoordinates(show); }
    // Reads the editor's table, whereas numbers() reads the show, so a test can check the two
    // against one another.
    std::shared_ptr<Coordinate> row(std::size_t r) const { return editor->table().coordinateAt(r); }
    std::vector<std::int64_t> numbers() const {
        std::vector<std::int64_t> result;
        for (const auto& c : coordinates()) result.push_back(c->identifier());
        return result;
    }

    Settings show;
    RecordingCoordinateEngine engine;
    CountingShowStore store;
    ScriptedAlerts alerts;
    ActingAlerts acting;
    AlertPanel* alertPanel = &alerts;  // set before given()
    // Declared before the queue that is built on it, since members are initialised in declaration
    // order.
    dispatch::ManualClock clock;
    dispatch::ManualQueue main{"main", clock};
    Pasteboard pasteboard{"test"};
    // Declared last, so the fixture drops it first, while the show, engine, store and queue it
    // refers to still exist.
    std::shared_ptr<CoordinateEditorController> editor;
};

}  // namespace pelomar::test
