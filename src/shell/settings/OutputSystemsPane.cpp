/*
 * Turns the show's output systems into table rows and writes edits back into the same live
 * objects. The rows share their pointers with the show's list, so a change made through a row is a
 * change to the show. Edits run in a fixed order: write to the system, restart it where the edit
 * calls for that, then store the show. Text fields, the enabled box and the interface button work
 * by row number, while the additional settings follow the selection.
 */
#include "shell/settings/OutputSystemsPane.h"

#include <algorithm>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "model/Device.h"
#include "model/OutputSystem.h"
#include "model/OutputSystemType.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/ports/ShowStore.h"
#include "shell/settings/SettingsEngine.h"

namespace pelomar {

namespace {

constexpr std::int64_t kLowestPort = 1;
constexpr std::int64_t kHighestPort = 65535;

// The text columns a field of the systems table may edit.
std::optional<OutputColumn> textColumn(std::string_view identifier) {
    // Type, enabled and interface are missing on purpose: they have no editable text, so
    // commitText gets no column for them and refuses the edit.
    for (OutputColumn column : {OutputColumn::port, OutputColumn::destinations, OutputColumn::rate})
        if (columnIdentifier(column) == identifier) return column;
    return std::nullopt;
}

}  // namespace

std::string_view columnIdentifier(OutputColumn column) {
    switch (column) {
        case OutputColumn::type: return "type";
        case OutputColumn::enabled: return "enabled";
        case OutputColumn::interface: return "interface";
        case OutputColumn::port: return "port";
        case OutputColumn::destinations: return "destinations";
        case OutputColumn::rate: return "rate";
    }
    return {};
}

void OutputSystemsPane::appeared() {
    systemInfo(std::string("[Display] ") + kTitle);
    reload();
}

void OutputSystemsPane::reload() {
    Settings& show = services_.show();
    // This is a copy of the vector but not of the systems. Sorting it leaves the show's list alone
    // until setOutputSystems, and the sort is stable so that systems of one type keep their order
    // between reloads.
    auto list = show.outputSystems();
    // Byte order of UTF-8 is the order of the code points: "OSC", "UDP", "sACN".
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return title(a->type()) < title(b->type()); });
    show.setOutputSystems(list);
    rows_ = std::move(list);
    // The selection is a row number, not a system. With three rows left, a selection of 3 is
    // cleared and 2 stays.
    if (selected_ && *selected_ >= rows_.size()) selected_.reset();
}

std::shared_ptr<OutputSystem> OutputSystemsPane::systemAt(std::size_t row) const {
    return row < rows_.size() ? rows_[row] : nullptr;
}

std::shared_ptr<OutputSystem> OutputSystemsPane::selectedSystem() const {
    return selected_ ? systemAt(*selected_) : nullptr;
}

// Besides feeding the table, the cell decides what commitText accepts: a cell with an empty
// identifier or without the editable flag turns the edit down. A row past the end gives such an
// empty cell.
OutputTextCell OutputSystemsPane::textCell(std::size_t row, OutputColumn column) const {
    const auto system = systemAt(row);
    if (!system) return {};
    const bool sacn = system->type() == OutputSystemType::sAcn;
    const std::string identifier(columnIdentifier(column));
    switch (column) {
        case OutputColumn::type: return {std::string(title(system->type())), identifier, false, {}};
        case OutputColumn::port: {
            if (sacn) return {};
            // An OSC or UDP system read with port 0 shows no port but can still be given one.
            const std::int64_t port = system->port();
            return {port == 0 ? std::string() : std::to_string(port), identifier, true, {}};
        }
        case OutputColumn::destinations:
            if (sacn) return {};
            return {system->destinationsString(), identifier, true, kDestinationsPlaceholder};
        case OutputColumn::rate:
            if (sacn) return {};
            return {std::to_string(system->rate()), identifier, true, {}};
        case OutputColumn::enabled:
        case OutputColumn::interface: return {};
    }
    return {};
}

// A row that is not there reads as off.
bool OutputSystemsPane::isEnabled(std::size_t row) const {
    const auto system = systemAt(row);
    return system && system->enabled();
}

std::string OutputSystemsPane::interfaceTitle(std::size_t row) const {
    const auto system = systemAt(row);
    // A missing row and a list that names no device interface both end in an empty text, and so in
    // the same fallback title.
    std::string text = system ? interfaceButtonTitle(services_.device, system->interfaceIdentifiers()) : std::string();
    return text.empty() ? kNoInterfaceTitle : text;
}

std::vector<InputOutputSetting> OutputSystemsPane::additionalSettings() const {
    const auto system = selectedSystem();
    return system ? system->additionalSettings() : std::vector<InputOutputSetting>{};
}

bool OutputSystemsPane::commitText(std::string_view identifier, std::string_view text, OutputPaneTable table,
                                   std::size_t row) {
    // A selection is required even for a field of the systems table, although that branch then
    // replaces the selected system with the one of the field's row.
    auto system = selectedSystem();
    if (!system || identifier.empty()) return false;
    if (table == OutputPaneTable::systems) {
        // The field's own row, not whichever row the selection moved to while it was open.
        system = systemAt(row);
        if (!system) return false;
        const auto column = textColumn(identifier);
        // An identifier without a text column yields an empty cell, whose identifier can't equal
        // the non-empty one passed in. The port, destinations and rate of an sACN row fail the
        // same way, so nothing below runs for them.
        const OutputTextCell cell = column ? textCell(row, *column) : OutputTextCell{};
        if (cell.identifier != identifier || !cell.editable) return false;
    }

    if (table == OutputPaneTable::additionalSettings) {
        // Here the identifier is the setting's key and goes to the selected system as it stands;
        // `row` plays no part.
        system->applySetting(identifier, InputOutputSetting::Value{std::string(text)});
        restart(system);
    } else if (identifier == "port") {
        // Text that is no entry keeps the port, which is then written and logged as any entry.
        const std::int64_t entered = readIntegerEntry(text, system->port()).value_or(system->port());
        // An entry of 70000 becomes 65535 and 0 becomes 1, so a committed port is never the 0 that
        // textCell shows as empty.
        system->setPort(std::clamp(entered, kLowestPort, kHighestPort));
        restart(system);
    } else if (identifier == "destinations") {
        // Text that names no destination keeps the stored text and list.
        system->applyDestinationsText(std::string(text));
        restart(system);
    } else if (identifier == "rate") {
        const std::int64_t entered = readIntegerEntry(text, system->rate()).value_or(system->rate());
        // The rate is clamped as the port is, but this is the one branch without a restart.
        system->setRate(std::clamp(entered, OutputSystem::kMinimumRate, OutputSystem::kMaximumRate));
    }
    // Each accepted edit ends here, even one that left the old value in place. The refusals above
    // return before anything is written or stored.
    services_.store.save(true);
    return true;
}

void OutputSystemsPane::changeCheck(std::string_view key, bool on) {
    const auto system = selectedSystem();
    if (!system || key.empty()) return;
    system->applySetting(key, InputOutputSetting::Value{on});
    restart(system);
    services_.store.save(true);
}

void OutputSystemsPane::changeEnabled(std::size_t row, bool on) {
    const auto system = systemAt(row);
    if (!system) return;
    system->setEnabled(on);
    restart(system);
    services_.store.save(true);
}

std::unique_ptr<NetworkInterfaceChooser> OutputSystemsPane::makeInterfaceChooser(std::size_t row) {
    userInfo("[Button] Interface");
    const auto system = systemAt(row);
    if (!system) return nullptr;
    auto chooser = std::make_unique<NetworkInterfaceChooser>(services_.device, services_.store);
    chooser->setDelegate(this);
    chooser->setOutputSystem(system);
    // The selection moves only once the row is known to exist, so a stale row number leaves it as
    // it was. The chooser shares ownership of the system but keeps a plain pointer to this pane,
    // which must outlive it.
    selected_ = row;
    return chooser;
}

// The chooser has already written the new list into the system. The system arrives as a pointer
// rather than a row number, so the sort in reload can't change which one is restarted.
void OutputSystemsPane::outputSystemInterfacesChanged(const std::shared_ptr<OutputSystem>& system) {
    reload();
    restart(system);
    services_.store.save(true);
}

void OutputSystemsPane::restart(const std::shared_ptr<OutputSystem>& system) {
    // Callers may restart without checking for an engine; without one the edit is still written
    // and stored.
    if (services_.engine) services_.engine->restartOutputSystem(system);
}

}  // namespace pelomar
