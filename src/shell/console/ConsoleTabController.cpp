/*
 * Drives the console tab: the link fields and the fixture, parameter and channel tables, all read
 * from the open show's console. A cell edit is resolved to its objects in cellCommitted, runs a
 * main-queue turn later through the editor or the popups, and ends in a carryOut, which reloads
 * tables and saves as the outcome asks. Adding, deleting and pasting produce a PatchChange
 * instead, which apply carries out. The selection is kept here as row numbers, and reload puts it
 * back after each rebuild. The view is set before viewDidLoad if it is to receive the first fill.
 */
#include "shell/console/ConsoleTabController.h"

#include <algorithm>
#include <unordered_set>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/Channel.h"
#include "model/Fixture.h"
#include "model/OutputSystemType.h"
#include "model/Parameter.h"
#include "model/Settings.h"
#include "shell/NetworkControl.h"
#include "shell/console/ParameterSelectorModel.h"
#include "shell/ports/EditorRows.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

// The console a show without one would read: the tab never works on nothing.
Console& fallbackConsole() {
    // One instance serves the whole process, so edits made while the show has no console land in
    // this object and stay readable through it.
    static Console console;
    return console;
}

// Keeps the order of `rows` and drops those past the end, so a row number left over from a longer
// table is skipped instead of read out of bounds.
template <typename T>
std::vector<std::shared_ptr<T>> pick(const std::vector<std::shared_ptr<T>>& list, const std::vector<std::size_t>& rows) {
    std::vector<std::shared_ptr<T>> picked;
    for (std::size_t row : rows)
        if (row < list.size()) picked.push_back(list[row]);
    return picked;
}

}  // namespace

// The controller has to be owned by a shared_ptr: viewDidLoad calls shared_from_this, which throws
// without one, and later finds its way back through weak_from_this.
std::shared_ptr<ConsoleTabController> ConsoleTabController::make(Services services) {
    return std::make_shared<ConsoleTabController>(std::move(services));
}

// Members are built in the order the class declares them, whatever the order here. services_ has
// to come before the others, since their initialisers read it.
ConsoleTabController::ConsoleTabController(Services services)
    : services_(std::move(services)),
      editor_(*services_.collator),
      links_({.conversions = [show = services_.show] { return show().conversions(); }, .window = services_.window}),
      popups_({.show = services_.show,
               .alerts = services_.alerts,
               .links = links_,
               .window = services_.window,
               .engine = services_.engine}),
      adder_(services_.alerts, *services_.collator),
      remover_({.conversions = [show = services_.show] { return show().conversions(); },
                .alerts = services_.alerts,
                .links = links_}),
      paster_(services_.alerts, *services_.collator) {
    // The tables get a raw `this`, as weak_from_this is still empty during construction. The
    // deferred part of an edit holds the controller weakly, through later.
    channels_.setCommit([this](std::size_t row, int column, const QVariant& value) {
        cellCommitted(PatchTable::channels, row, column, value);
    });
    fixtures_.setCommit([this](std::size_t row, int column, const QVariant& value) {
        cellCommitted(PatchTable::fixtures, row, column, value);
    });
    parameters_.setCommit([this](std::size_t row, int column, const QVariant& value) {
        cellCommitted(PatchTable::parameters, row, column, value);
    });
}

// The reference does not keep the console alive. Callers ask again for each action, which also
// makes them follow the console of a newly opened show.
Console& ConsoleTabController::console() const {
    const std::shared_ptr<Console> console = services_.show().console();
    return console ? *console : fallbackConsole();
}

void ConsoleTabController::setView(ConsoleTabView* view) { view_ = view; }

// The last call shows the present connection status at once, without waiting for a change to be
// reported. The network gets weak pointers, so registering there does not keep the controller
// alive.
void ConsoleTabController::viewDidLoad() {
    fillLinkFields();
    console().addObserver(shared_from_this());
    reload(true, true, true);
    services_.network.addConsoleConnectionListener(weak_from_this());
    services_.network.setConsoleDelegate(weak_from_this());
    consoleConnectionStatusChanged(services_.network.consoleConnectionStatus());
}

void ConsoleTabController::viewAppeared() { systemInfo("[Display] Console Settings"); }

ConsoleLinkFields ConsoleTabController::linkFields() const {
    const Console& shown = console();
    return {.hostname = shown.hostname(),
            .oscUser = shown.oscUser(),
            .sneakTime = shown.sneakTimeText(),
            .subscribe = shown.subscribeForChanges(),
            .oscVersion = indexOf(shown.oscStreamFraming())};
}

// Remembers the sneak time text as shown, so that consoleSneakTimeChanged can tell a new text from
// one already on screen.
void ConsoleTabController::fillLinkFields() {
    const ConsoleLinkFields fields = linkFields();
    sneakText_ = fields.sneakTime;
    if (view_) view_->showLinkFields(fields);
}

// Built anew from the conversions and the console at each reload, then shared by the tables
// rebuilt in that reload, so that they agree on what is in use.
std::shared_ptr<const UsedPatch> ConsoleTabController::usedPatch() const {
    return std::make_shared<const UsedPatch>(UsedPatch::of(services_.show().conversions(), console()));
}

// Rebuilds the chosen tables from the console and restores their selections. Asking for fixtures
// brings the parameters along. The order matters: the fixtures come first because selectedFixture
// reads both the rebuilt fixture list and its restored selection to decide whose parameters to
// load.
void ConsoleTabController::reload(bool fixtures, bool parameters, bool channels) {
    const std::shared_ptr<const UsedPatch> used = usedPatch();
    const Console& shown = console();
    // The view may report an emptied selection while a table is rebuilt; the rows kept are
    // those selected before.
    std::vector<std::size_t> saved[3] = {selection_[0], selection_[1], selection_[2]};
    // While this is set, setSelectedRows ignores what the view reports. Without it, a selection
    // emptied by the rebuild would overwrite the stored one, and a changed fixture selection would
    // start a reload inside this one.
    reloading_ = true;
    // Restores by row number, not by object: with rows 2 and 5 selected and four rows left, only
    // row 2 stays. An edit that moves an object must select its new row itself.
    auto keep = [this, &saved](PatchTable table, std::size_t count) {
        std::vector<std::size_t> rows = saved[static_cast<int>(table)];
        rows.erase(std::remove_if(rows.begin(), rows.end(), [count](std::size_t row) { return row >= count; }),
                   rows.end());
        selection_[static_cast<int>(table)] = rows;
        if (view_) view_->selectRows(table, rows);
    };
    if (fixtures) {
        fixtures_.reload(shown.fixtures(), used);
        keep(PatchTable::fixtures, fixtures_.fixtures().size());
        parameters = true;  // the same row may now hold another fixture
    }
    if (parameters) {
        // Without a selected fixture the parameter table is emptied and adding a parameter is
        // disabled.
        const auto fixture = selectedFixture();
        parameters_.reload(fixture ? fixture->parameters() : Fixture::ParameterList{}, used);
        keep(PatchTable::parameters, parameters_.parameters().size());
        if (view_) view_->setAddParameterEnabled(fixture != nullptr);
    }
    if (channels) {
        channels_.reload(shown.channels(), shown.fixtures(), used);
        keep(PatchTable::channels, channels_.channels().size());
    }
    reloading_ = false;
}

// Sorting makes the comparison independent of the order in which rows were picked, and makes the
// front the topmost row, which selectedFixture relies on. Rows 4 and 1 are stored as 1 and 4. The
// parameters reload only when the fixture rows really differ.
void ConsoleTabController::setSelectedRows(PatchTable table, std::vector<std::size_t> rows) {
    if (reloading_) return;
    std::sort(rows.begin(), rows.end());
    auto& stored = selection_[static_cast<int>(table)];
    const bool changed = stored != rows;
    stored = std::move(rows);
    if (table == PatchTable::fixtures && changed) reload(false, true, false);
}

const std::vector<std::size_t>& ConsoleTabController::selectedRows(PatchTable table) const {
    return selection_[static_cast<int>(table)];
}

// With several fixtures selected the topmost one counts: its parameters are shown, and it is the
// one that additions and pastes receive.
std::shared_ptr<Fixture> ConsoleTabController::selectedFixture() const {
    const auto& rows = selectedRows(PatchTable::fixtures);
    if (rows.empty()) return nullptr;
    const auto& list = fixtures_.fixtures();
    return rows.front() < list.size() ? list[rows.front()] : nullptr;
}

std::vector<std::shared_ptr<Parameter>> ConsoleTabController::selectedParameters() const {
    return pick(parameters_.parameters(), selectedRows(PatchTable::parameters));
}

std::vector<std::shared_ptr<Channel>> ConsoleTabController::selectedChannels() const {
    return pick(channels_.channels(), selectedRows(PatchTable::channels));
}

// An edit inside the selection applies to all selected rows, one outside it to its own row. With
// rows 1 and 3 selected, a change in row 3 reaches both, while a change in row 5 reaches row 5
// alone. Only the fixture and output system popups use this; text cells and checkboxes act on one
// row.
std::vector<std::size_t> ConsoleTabController::rowsForEdit(PatchTable table, std::size_t row) const {
    const auto& rows = selectedRows(table);
    if (std::find(rows.begin(), rows.end(), row) != rows.end()) return rows;
    return {row};
}

// The separate syncs are offered only without a subscription. With one, connecting already
// requests the initial sync. Receiving counts as connected here, so it offers to disconnect.
ConsoleActionsMenu ConsoleTabController::actionsMenu() {
    const bool subscribed = console().subscribeForChanges();
    ConsoleActionsMenu menu{.connectTitle = {}, .syncsEnabled = !subscribed};
    if (services_.network.consoleConnectionStatus() != ConsoleConnectionStatus::disconnected)
        menu.connectTitle = "Disconnect from console";
    else
        menu.connectTitle = subscribed ? "Connect to console and sync" : "Connect to console";
    return menu;
}

// The answer is the index of the button, and the confirming button is put first, so only index 0
// lets the caller go on.
bool ConsoleTabController::askFirst(std::string title, std::string text, std::string confirm) {
    const Alert alert{.style = Alert::Style::informational,
                      .title = std::move(title),
                      .text = std::move(text),
                      .buttons = {std::move(confirm), "Cancel"}};
    return services_.alerts.runModal(alert) == 0;
}

// Toggles the connection. From disconnected, a subscribed console is asked about first and
// connects with an initial sync, while an unsubscribed one connects without a question and without
// a sync request. Any other status disconnects, also without a question.
void ConsoleTabController::connectToConsole() {
    if (view_) view_->endEditing();
    NetworkControl& network = services_.network;
    const bool subscribed = console().subscribeForChanges();
    if (network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected && subscribed &&
        !askFirst("Connect and sync with console",
                  "Are you sure you wish to connect and sync all channels and capture set targets with the console?",
                  "Connect"))
        return;
    if (network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected)
        network.syncConsole(console().subscribeForChanges() ? std::optional(ConnectOnDemand::initialSync) : std::nullopt);
    else
        network.disconnectConsole();
}

// The channels are gathered after the question is answered, so the sync acts on the selection or
// list as it stands at that moment.
void ConsoleTabController::syncChannelsWithConsole(bool selected) {
    if (view_) view_->endEditing();
    const std::string which = selected ? "the selected channels" : "all channels";
    if (!askFirst(selected ? "Sync selected with console" : "Sync all with console",
                  "Are you sure you wish to sync " + which +
                      " with the console? Existing address information will be replaced. This cannot be undone.",
                  "Sync Now"))
        return;
    services_.network.syncConsoleChannels(selected ? selectedChannels() : console().channels());
}

void ConsoleTabController::syncCaptureSetsWithConsole() {
    if (view_) view_->endEditing();
    if (!askFirst("Sync capture sets with console",
                  "Are you sure you wish to sync all capture set targets with the console?", "Sync Now"))
        return;
    services_.network.syncConsole(ConnectOnDemand::targetChannels);
}

// The index is used as the raw value of the console type, so the order of the choices must match
// those values. An index that no type has leaves the console unchanged.
void ConsoleTabController::changeConsole(std::size_t index) {
    if (const auto type = consoleTypeWithRawValue(static_cast<std::int64_t>(index))) console().setConsoleType(*type);
}

void ConsoleTabController::changeOSCVersion(std::size_t index) {
    const auto framing = oscStreamFramingWithRawValue(static_cast<std::int64_t>(index));
    if (!framing) return;
    console().setOSCStreamFraming(*framing);
    services_.store.save(true);
}

// The setting is stored before the network is called, since subscribeConsole is given no on or off
// argument. While disconnected nothing is sent; connectToConsole reads the setting when it next
// connects.
void ConsoleTabController::changeSubscribeForChanges(bool on) {
    console().setSubscribeForChanges(on);
    services_.store.save(true);
    NetworkControl& network = services_.network;
    if (network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected) return;
    if (on)
        network.syncConsole(ConnectOnDemand::initialSync);
    else
        network.subscribeConsole();
}

// Passing the field on tells carryOut that this is no table cell, so tables reload only if the
// outcome asks for it and the resulting text goes back into the field.
void ConsoleTabController::commitLinkField(ConsoleLinkField field, std::string_view text) {
    Console& edited = console();
    switch (field) {
        case ConsoleLinkField::hostname: return carryOut(editor_.hostname(edited, text), field);
        case ConsoleLinkField::sneakTime: return carryOut(editor_.sneakTime(edited, text), field);
        case ConsoleLinkField::oscUser: return carryOut(editor_.oscUser(edited, text), field);
    }
}

// Does nothing unless didOpenShow_ is set, and clears it at the end, so repeated calls refresh
// once for each time it is set.
void ConsoleTabController::refreshForOpenedShow() {
    if (!didOpenShow_) return;
    reload(true, true, true);
    fillLinkFields();
    // The tab follows the console of the show now open.
    console().addObserver(shared_from_this());
    didOpenShow_ = false;
}

// Compares addresses, so a report from a console that is no longer the open show's is dropped. A
// text equal to the one last shown is dropped as well, which spares the field a needless rewrite.
void ConsoleTabController::consoleSneakTimeChanged(Console& changed) {
    if (&changed != &console()) return;
    const std::string text = changed.sneakTimeText();
    if (text == sneakText_) return;
    sneakText_ = text;
    if (view_) view_->showLinkField(ConsoleLinkField::sneakTime, text);
}

ConsoleStatusDisplay ConsoleTabController::statusDisplay(ConsoleConnectionStatus status) {
    switch (status) {
        case ConsoleConnectionStatus::disconnected: return {"Disconnected", "", false};
        case ConsoleConnectionStatus::connected: return {"Connected", "PMGreen", false};
        case ConsoleConnectionStatus::receiving: return {"Receiving", "PMGreen", true};
    }
    return {};
}

// Receiving only updates the status shown. The other two states also rebuild the channel table,
// which brings in what the console's channels hold by then.
void ConsoleTabController::consoleConnectionStatusChanged(ConsoleConnectionStatus status) {
    if (view_) view_->showStatus(statusDisplay(status));
    if (status != ConsoleConnectionStatus::receiving) reload(false, false, true);
}

// Runs the work in a later turn of the main queue. If the controller is gone by then the work is
// dropped, so it must not be relied on for anything that has to happen.
void ConsoleTabController::later(std::function<void(ConsoleTabController&)> work) {
    services_.main.async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void ConsoleTabController::refreshPatchTables() {
    later([](ConsoleTabController& self) { self.reload(false, true, true); });
}

// Rows are turned into shared pointers here, because a reload before the next turn could put other
// objects at the same row numbers. The pointers also keep the objects alive until the edit has
// run. A row that no longer exists ends the edit without a message.
void ConsoleTabController::cellCommitted(PatchTable table, std::size_t row, int column, const QVariant& value) {
    // What the edit acts on is taken now; the edit itself runs in the next turn, outside the
    // view's commit, so that its alerts never run inside it.
    switch (table) {
        case PatchTable::channels: {
            if (row >= channels_.channels().size()) return;
            const auto kind = static_cast<ChannelColumn>(column);
            if (kind == ChannelColumn::fixture) {
                const auto channels = pick(channels_.channels(), rowsForEdit(table, row));
                // Tag 0 means no fixture and leaves the identifier empty; tag n stands for entry
                // n-1 of the table's fixture list, so tag 3 picks fixtures()[2]. Other tags are
                // ignored.
                const auto tag = value.toLongLong();
                std::optional<Uuid> fixture;
                if (tag >= 1 && static_cast<std::size_t>(tag) <= channels_.fixtures().size())
                    fixture = channels_.fixtures()[static_cast<std::size_t>(tag - 1)]->identifier();
                else if (tag != 0)
                    return;
                return later([channels, fixture](ConsoleTabController& self) {
                    self.carryOut(self.popups_.changeFixture(channels, fixture));
                });
            }
            if (kind == ChannelColumn::outputSystem) {
                const auto type = outputSystemTypeFromRaw(value.toLongLong());
                if (!type) return;
                const auto channels = pick(channels_.channels(), rowsForEdit(table, row));
                return later([channels, type = *type](ConsoleTabController& self) {
                    self.carryOut(self.popups_.changeChannelOutputSystem(channels, type));
                });
            }
            // Held as shared_ptr<void> so that applyText can take an object of any table. The
            // table passed along says what to cast it back to.
            const std::shared_ptr<void> channel = channels_.channels()[row];
            return later([channel, column, text = value.toString().toStdString()](ConsoleTabController& self) {
                self.applyText(PatchTable::channels, column, channel, nullptr, text);
            });
        }
        case PatchTable::fixtures: {
            if (row >= fixtures_.fixtures().size()) return;
            const std::shared_ptr<void> fixture = fixtures_.fixtures()[row];
            return later([fixture, column, text = value.toString().toStdString()](ConsoleTabController& self) {
                self.applyText(PatchTable::fixtures, column, fixture, nullptr, text);
            });
        }
        case PatchTable::parameters: {
            // The owning fixture is taken together with the parameter, since another fixture may
            // be selected by the time the edit runs.
            const auto fixture = selectedFixture();
            if (!fixture || row >= parameters_.parameters().size()) return;
            const auto kind = static_cast<ParameterColumn>(column);
            if (kind == ParameterColumn::outputSystem) {
                const auto tag = value.toLongLong();
                const auto type = outputSystemTypeFromRaw(tag);
                // A parameter may also follow its channel: kAsChannelTag is let through with an
                // empty type. Any other tag without a type is ignored.
                if (!type && tag != kAsChannelTag) return;
                const auto parameters = pick(parameters_.parameters(), rowsForEdit(table, row));
                return later([parameters, type](ConsoleTabController& self) {
                    self.carryOut(self.popups_.changeParameterOutputSystem(parameters, type));
                });
            }
            const auto parameter = parameters_.parameters()[row];
            if (kind == ParameterColumn::bit16 || kind == ParameterColumn::continuous) {
                return later([fixture, parameter, kind, on = value.toBool()](ConsoleTabController& self) {
                    self.carryOut(kind == ParameterColumn::bit16 ? self.editor_.bit16(*fixture, parameter, on)
                                                                 : self.editor_.continuous(parameter, on),
                                  std::nullopt);
                });
            }
            return later([fixture, parameter, column, text = value.toString().toStdString()](ConsoleTabController& self) {
                self.applyText(PatchTable::parameters, column, parameter, fixture, text);
            });
        }
    }
}

// `object` must be of the type that belongs to `table`, as the casts are unchecked. `fixture` is
// needed for parameters only, where it is dereferenced; the other tables pass null.
void ConsoleTabController::applyText(PatchTable table, int column, const std::shared_ptr<void>& object,
                                     const std::shared_ptr<Fixture>& fixture, const std::string& text) {
    Console& edited = console();
    switch (table) {
        case PatchTable::channels: {
            auto channel = std::static_pointer_cast<Channel>(object);
            switch (static_cast<ChannelColumn>(column)) {
                case ChannelColumn::number: return carryOut(editor_.channelNumber(edited, *channel, text), std::nullopt);
                case ChannelColumn::address: return carryOut(editor_.channelAddress(edited, channel, text), std::nullopt);
                case ChannelColumn::label: return carryOut(editor_.channelLabel(*channel, text), std::nullopt);
                // An empty outcome is not a no-op: without a link field carryOut still reloads
                // parameters and channels, so the cell goes back to its stored value.
                default: return carryOut(PatchOutcome{}, std::nullopt);
            }
        }
        case PatchTable::fixtures: {
            auto edit = std::static_pointer_cast<Fixture>(object);
            switch (static_cast<FixtureColumn>(column)) {
                case FixtureColumn::label: return carryOut(editor_.fixtureLabel(edited, *edit, text), std::nullopt);
                case FixtureColumn::footprint: return carryOut(editor_.fixtureFootprint(edited, edit, text), std::nullopt);
                default: return carryOut(PatchOutcome{}, std::nullopt);
            }
        }
        case PatchTable::parameters: {
            auto parameter = std::static_pointer_cast<Parameter>(object);
            PatchOutcome outcome;
            switch (static_cast<ParameterColumn>(column)) {
                case ParameterColumn::label: outcome = editor_.parameterLabel(*fixture, parameter, text); break;
                case ParameterColumn::offset: outcome = editor_.parameterOffset(edited, fixture, parameter, text); break;
                case ParameterColumn::output: outcome = editor_.parameterOutput(parameter, text); break;
                case ParameterColumn::rangeLower: outcome = editor_.rangeLower(parameter, text); break;
                case ParameterColumn::rangeUpper: outcome = editor_.rangeUpper(parameter, text); break;
                case ParameterColumn::rangeOffset: outcome = editor_.rangeOffset(parameter, text); break;
                case ParameterColumn::outputRangeLower: outcome = editor_.outputRangeLower(parameter, text); break;
                case ParameterColumn::outputRangeUpper: outcome = editor_.outputRangeUpper(parameter, text); break;
                case ParameterColumn::outputZero: outcome = editor_.outputZero(parameter, text); break;
                default: break;
            }
            return carryOut(std::move(outcome), std::nullopt);
        }
    }
}

// Finishes an edit in a fixed order: alert, field text, reload, selection, window callbacks, save.
// No `field` means a table cell was edited, and then parameters and channels reload whatever the
// outcome says. Saving comes last, so it also covers what the callbacks change.
void ConsoleTabController::carryOut(PatchOutcome outcome, std::optional<ConsoleLinkField> field) {
    if (outcome.alert) services_.alerts.runModal(*outcome.alert);
    if (field && outcome.text) {
        // Remembered before it is shown, so that a later sneak time report with the same text does
        // not rewrite the field.
        if (*field == ConsoleLinkField::sneakTime) sneakText_ = *outcome.text;
        if (view_) view_->showLinkField(*field, *outcome.text);
    }
    // A refused cell shows its stored value again.
    reload(outcome.reloadFixtures, outcome.reloadParameters || !field, outcome.reloadChannels || !field);
    // The row is looked up only after the reload, because the edit may have moved the parameter.
    // If it is not in the table, the selection reload restored stays.
    if (outcome.selectParameter) {
        const auto& rows = parameters_.parameters();
        const auto found = std::find(rows.begin(), rows.end(), outcome.selectParameter);
        if (found != rows.end()) {
            selection_[static_cast<int>(PatchTable::parameters)] = {static_cast<std::size_t>(found - rows.begin())};
            if (view_) view_->selectRows(PatchTable::parameters, selectedRows(PatchTable::parameters));
        }
    }
    // Without a window the callbacks are skipped, but the save below still happens.
    if (auto window = services_.window ? services_.window() : nullptr)
        for (const auto& callback : outcome.callbacks) callback(*window);
    if (outcome.save) services_.store.save(true);
}

// Unlike the other carryOut, this one forces no reload: exactly the tables named by the popup
// outcome are rebuilt.
void ConsoleTabController::carryOut(const PopupOutcome& outcome) {
    reload(outcome.reloadFixtures, outcome.reloadParameters, outcome.reloadChannels);
    if (outcome.save) services_.store.save(true);
}

// Both an unset function and one that returns null give null here, so callers test the result
// before using it.
std::shared_ptr<ConsolePatchDelegate> ConsoleTabController::window() const {
    return services_.window ? services_.window() : nullptr;
}

// Divides the stored sneak time by 1000, so 2500 gives 2.5. New conversions get this as their exit
// time.
double ConsoleTabController::exitTime() const { return static_cast<double>(console().sneakTime()) / 1000.0; }

// Carries out what adding, copying, deleting or pasting changed. Tables are reloaded first, since
// the rows to select are searched in the new lists. The redraw flags are in the order fixtures,
// parameters, channels.
void ConsoleTabController::apply(const PatchChange& change) {
    reload(change.redraw[0], change.redraw[1], change.redraw[2]);
    // The rows as the tables show them now; the parameters follow a new fixture row.
    auto rowsOf = [this](int table) {
        switch (static_cast<PatchTable>(table)) {
            case PatchTable::fixtures: return identities(fixtures_.fixtures());
            case PatchTable::parameters: return identities(parameters_.parameters());
            case PatchTable::channels: return identities(channels_.channels());
        }
        return std::vector<const void*>{};
    };
    // Fixtures have to be numbered before parameters in PatchTable: choosing a fixture row reloads
    // the parameters, and the parameter rows must be searched in that new list.
    for (int t = 0; t < 3; ++t) {
        // No selection given leaves the one that reload restored; one that is given but empty
        // clears it.
        if (!change.select[t]) continue;
        const PatchSelection& wanted = *change.select[t];
        const std::unordered_set<const void*> items(wanted.items.begin(), wanted.items.end());
        const std::vector<const void*> list = rowsOf(t);
        std::vector<std::size_t> rows;
        // A row is taken if its object is wanted or its number is. Objects are compared by address
        // alone. Walking the table gives ascending rows without duplicates, and wanted numbers
        // past the end drop out.
        for (std::size_t row = 0; row < list.size(); ++row)
            if (items.count(list[row]) ||
                std::find(wanted.rows.begin(), wanted.rows.end(), row) != wanted.rows.end())
                rows.push_back(row);
        const auto table = static_cast<PatchTable>(t);
        selection_[t] = rows;
        if (view_) view_->selectRows(table, rows);
        // Another fixture row shows another fixture's parameters.
        if (table == PatchTable::fixtures) reload(false, true, false);
    }
    if (change.clearEntry && view_) view_->clearChannelList();
    if (change.save) services_.store.save(true);
    if (change.channelListChanged)
        if (auto shown = window()) shown->channelListChanged();
    if (!change.channelInfo.empty()) services_.network.requestChannelInfo(change.channelInfo);
}

void ConsoleTabController::addChannel(std::string_view text) { apply(adder_.addChannels(console(), text)); }
void ConsoleTabController::addFixture() { apply(adder_.addFixture(console())); }

void ConsoleTabController::copyFixture() {
    apply(adder_.copyFixtures(console(), pick(fixtures_.fixtures(), selectedRows(PatchTable::fixtures))));
}

// The topmost selected parameter goes along as the reference row, or null when none is selected.
void ConsoleTabController::addParameter() {
    const auto parameters = selectedParameters();
    apply(adder_.addParameter(selectedFixture(), parameters.empty() ? nullptr : parameters.front()));
}

void ConsoleTabController::deleteRows(PatchTable table, std::optional<std::size_t> clicked) {
    const std::vector<std::size_t> rows = actionRows(selectedRows(table), clicked);
    if (rows.empty()) return;
    const std::size_t first = rows.front();
    switch (table) {
        case PatchTable::fixtures:
            return apply(remover_.removeFixtures(console(), pick(fixtures_.fixtures(), rows), first));
        case PatchTable::parameters:
            return apply(
                remover_.removeParameters(console(), selectedFixture(), pick(parameters_.parameters(), rows), first));
        case PatchTable::channels: {
            // Channels go by the selection, whichever row was clicked.
            const auto channels = selectedChannels();
            // Here a clicked row alone is not enough: with no channel selected, nothing is
            // removed.
            if (channels.empty()) return;
            return apply(remover_.removeChannels(console(), channels, first));
        }
    }
}

// Only identifiers go to the pasteboard, not the objects; paste hands them to the paster together
// with the console.
void ConsoleTabController::copyRows(PatchTable table, std::optional<std::size_t> clicked) {
    const std::vector<std::size_t> rows = actionRows(selectedRows(table), clicked);
    if (rows.empty()) return;
    std::vector<Uuid> identifiers;
    switch (table) {
        case PatchTable::fixtures:
            userInfo("[Button] Copy Fixtures");
            for (const auto& fixture : pick(fixtures_.fixtures(), rows)) identifiers.push_back(fixture->identifier());
            break;
        case PatchTable::parameters:
            userInfo("[Button] Copy Parameters");
            for (const auto& parameter : pick(parameters_.parameters(), rows))
                identifiers.push_back(parameter->identifier());
            break;
        case PatchTable::channels:
            userInfo("[Button] Copy Channels");
            for (const auto& channel : pick(channels_.channels(), rows)) identifiers.push_back(channel->identifier());
            break;
    }
    // Cleared only once there are rows to copy, so a copy with nothing to act on leaves the
    // earlier contents in place.
    services_.pasteboard.clearContents();
    services_.pasteboard.writeIdentifiers(identifiers);
}

// The fixture is just the topmost selected one, so the number of selected fixture rows is passed
// as well to let the paster tell one from several.
void ConsoleTabController::paste(PatchTable table) {
    const auto parameters = selectedParameters();
    const PasteTarget target{.fixture = selectedFixture(),
                             .selectedFixtureRows = selectedRows(PatchTable::fixtures).size(),
                             .insertion = parameters.empty() ? nullptr : parameters.front()};
    apply(paster_.paste(table, console(), services_.pasteboard.readIdentifiers(), target));
}

// False covers both an empty selection, which is reported in an alert, and a cancelled question.
// Callers need no separate check for missing channels.
bool ConsoleTabController::askAboutChannels(std::string title, std::string text, std::string confirm) {
    if (selectedRows(PatchTable::channels).empty()) {
        services_.alerts.runModal(okAlert("No channels selected", "Please select at least one channel to continue."));
        return false;
    }
    return askFirst(std::move(title), std::move(text), std::move(confirm));
}

void ConsoleTabController::createConversionsForChannels(ChannelConversionKind kind) {
    const std::string count = std::to_string(selectedRows(PatchTable::channels).size());
    if (!askAboutChannels("Create conversions",
                          "Are you sure you wish to create new conversions for all parameters of the " + count +
                              " selected channel(s)?",
                          "Create"))
        return;
    const auto channels = selectedChannels();
    // Kinds with a per-parameter type are created at once and handed to the window. The others
    // need parameters chosen first, so only the selector opens here and createFromSelector does
    // the creating.
    if (const auto type = perParameterType(kind)) {
        auto made = ConversionsFromChannels::create(*type, channels, exitTime(), console().oscUser());
        if (auto shown = window()) shown->requestConversionsFromChannels(std::move(made), {});
        return;
    }
    if (view_) view_->openParameterSelector(std::make_shared<ParameterSelectorModel>(channels, distanceType(kind)));
}

// Exit time and OSC user are read when the conversions are created, so a change made while the
// selector was open still counts.
void ConsoleTabController::createFromSelector(const ParameterSelectorModel& selector) {
    auto [conversions, shadows] = selector.create(exitTime(), console().oscUser());
    if (auto shown = window()) shown->requestConversionsFromChannels(std::move(conversions), std::move(shadows));
}

void ConsoleTabController::removeConversionsForChannels() {
    const std::string count = std::to_string(selectedRows(PatchTable::channels).size());
    if (!askAboutChannels("Remove conversions",
                          "Are you sure you wish to remove conversions for all parameters of the " + count +
                              " selected channel(s)? This cannot be undone.",
                          "Remove"))
        return;
    // This step only finds the conversions that belong to the channels. Removing them is left to
    // the window, and the save follows it.
    auto found = ConversionsFromChannels::forRemoval(selectedChannels(), services_.show().conversions());
    if (auto shown = window()) shown->removeConversionsForChannels(std::move(found));
    services_.store.save(true);
}

void ConsoleTabController::linkConversionsToChannels() {
    const std::string count = std::to_string(selectedRows(PatchTable::channels).size());
    if (!askAboutChannels("Link conversions to channels",
                          "Are you sure you wish to link all unlinked array/map conversions with matching addresses "
                          "and output systems to the " +
                              count + " selected channel(s)?",
                          "Link"))
        return;
    auto linked = ConversionsFromChannels::link(selectedChannels(), services_.show().conversions());
    if (auto shown = window()) shown->conversionOutputsChanged(std::move(linked));
    services_.store.save(true);
    // Which addresses count as used is worked out from the conversions, so the parameter and
    // channel tables are rebuilt after linking.
    reload(false, true, true);
}

// Only fixtures and channels have such an editor; for the parameter table, or a row that is gone,
// nothing opens and the selection stays.
void ConsoleTabController::openPhysicalData(PatchTable table, std::size_t row) {
    PhysicalDataEditor::logOpening(table == PatchTable::fixtures);
    const PhysicalDataEditor::Services services{.store = services_.store, .window = services_.window};
    std::shared_ptr<PhysicalDataEditor> editor;
    if (table == PatchTable::fixtures && row < fixtures_.fixtures().size())
        editor = std::make_shared<PhysicalDataEditor>(services, fixtures_.fixtures()[row]);
    else if (table == PatchTable::channels && row < channels_.channels().size())
        editor = std::make_shared<PhysicalDataEditor>(services, channels_.channels()[row]);
    if (!editor) return;
    if (view_) view_->openPhysicalData(table, row, editor);
    PatchChange change;
    // Selects the opened row alone, by number and with no objects named. Going through apply also
    // reloads the parameters when the row is a fixture.
    change.select[static_cast<int>(table)] = PatchSelection{{}, {row}};
    apply(change);
}

}  // namespace pelomar
