#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console/ConsoleLinkTypes.h"
#include "model/Console.h"
#include "shell/console/ConversionLinks.h"
#include "shell/console/ConversionsFromChannels.h"
#include "shell/console/PatchAdder.h"
#include "shell/console/PatchChange.h"
#include "shell/console/PatchEditor.h"
#include "shell/console/PatchOrder.h"
#include "shell/console/PatchPaster.h"
#include "shell/console/PatchRemover.h"
#include "shell/console/PatchTables.h"
#include "shell/console/PhysicalDataEditor.h"
#include "shell/console/PopupEditController.h"
#include "shell/ports/Pasteboard.h"
#include "shell/ports/SettingsTabView.h"

namespace pelomar {

namespace dispatch {
class Queue;
}
class AlertPanel;
class ConsolePatchDelegate;
class ConversionOutputEngine;
class NetworkControl;
class ParameterSelectorModel;
class Settings;
class ShowStore;

enum class ConsoleLinkField { hostname, sneakTime, oscUser };

struct ConsoleLinkFields {
    std::string hostname;
    std::string oscUser;
    std::string sneakTime;  // seconds
    bool subscribe = false;
    std::size_t oscVersion = 0;  // row of the framing table
    friend bool operator==(const ConsoleLinkFields&, const ConsoleLinkFields&) = default;
};

struct ConsoleStatusDisplay {
    std::string text;
    std::string tint;  // a named colour; empty: the secondary label colour
    bool spinning = false;
    friend bool operator==(const ConsoleStatusDisplay&, const ConsoleStatusDisplay&) = default;
};

// What the actions menu shows when it opens.
struct ConsoleActionsMenu {
    std::string connectTitle;
    bool syncsEnabled = false;
    friend bool operator==(const ConsoleActionsMenu&, const ConsoleActionsMenu&) = default;
};

// What the tab asks of its widgets.
class ConsoleTabView {
public:
    virtual ~ConsoleTabView() = default;
    virtual void showLinkFields(const ConsoleLinkFields& fields) = 0;
    virtual void showLinkField(ConsoleLinkField field, const std::string& text) = 0;
    virtual void showStatus(const ConsoleStatusDisplay& status) = 0;
    virtual void selectRows(PatchTable table, const std::vector<std::size_t>& rows) = 0;
    // Commits the text field being edited, if any, before a command reads the console.
    virtual void endEditing() = 0;
    // After channels were added from the channel-list field.
    virtual void clearChannelList() {}
    // Add Parameter works only while a fixture is selected.
    virtual void setAddParameterEnabled(bool /*enabled*/) {}
    // The window-modal parameter selector; its Create calls createFromSelector.
    virtual void openParameterSelector(std::shared_ptr<ParameterSelectorModel>) {}
    // A popover right of the physical-data button of the row.
    virtual void openPhysicalData(PatchTable, std::size_t /*row*/, std::shared_ptr<PhysicalDataEditor>) {}
};

// The settings window's console tab: the link fields and commands, the three patch tables
// and their edits. Observes the show's console and the console link, and is the engine's
// console delegate; all three hold it weakly. Main thread, but for refreshPatchTables.
class ConsoleTabController final : public SettingsTabView,
                                   public ConsoleObserver,
                                   public ConsoleConnectionModelDelegate,
                                   public NetworkConsoleDelegate,
                                   public std::enable_shared_from_this<ConsoleTabController> {
public:
    static constexpr const char* kInfoText =
        "Setup fixtures and patch channels, either manually or automatically with a supported console.";
    static constexpr const char* kOutputSyntax =
        "Output Syntax - User: ^@ | Channel: ?@  |  Parameter: &@  |  Output: =%@";

    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        AlertPanel& alerts;
        NetworkControl& network;
        dispatch::Queue& main;
        // The main window, through the engine; null: its news is skipped.
        std::function<std::shared_ptr<ConsolePatchDelegate>()> window;
        std::function<ConversionOutputEngine*()> engine = [] { return nullptr; };
        std::shared_ptr<const Collator> collator = std::make_shared<LocaleCollator>();
        // Copy and paste of the patch tables.
        Pasteboard& pasteboard = appPasteboard();
    };

    static std::shared_ptr<ConsoleTabController> make(Services services);
    explicit ConsoleTabController(Services services);

    // Fills the tab and makes the registrations (console, link, engine).
    void setView(ConsoleTabView* view);
    void viewDidLoad();
    // "[Display] Console Settings".
    void viewAppeared();

    ChannelsModel& channelsModel() { return channels_; }
    FixturesModel& fixturesModel() { return fixtures_; }
    ParametersModel& parametersModel() { return parameters_; }

    // The rows the view shows selected, ascending.
    void setSelectedRows(PatchTable table, std::vector<std::size_t> rows);
    const std::vector<std::size_t>& selectedRows(PatchTable table) const;
    std::shared_ptr<Fixture> selectedFixture() const;
    std::vector<std::shared_ptr<Parameter>> selectedParameters() const;
    std::vector<std::shared_ptr<Channel>> selectedChannels() const;

    // The actions menu.
    ConsoleActionsMenu actionsMenu();
    void connectToConsole();
    void syncChannelsWithConsole(bool selected);
    void syncCaptureSetsWithConsole();
    void changeConsole(std::size_t index);
    void changeOSCVersion(std::size_t index);
    void changeSubscribeForChanges(bool on);
    void commitLinkField(ConsoleLinkField field, std::string_view text);

    // Adding: channels from a channel list, a fixture, copies of the selected fixtures, a
    // parameter to the selected fixture.
    void addChannel(std::string_view text);
    void addFixture();
    void copyFixture();
    void addParameter();
    // The standard edit commands on a table; `clicked`: the row under a context menu.
    void deleteRows(PatchTable table, std::optional<std::size_t> clicked);
    void copyRows(PatchTable table, std::optional<std::size_t> clicked);
    void paste(PatchTable table);
    // The conversion commands on the selected channels.
    void createConversionsForChannels(ChannelConversionKind kind);
    void removeConversionsForChannels();
    void linkConversionsToChannels();
    void createFromSelector(const ParameterSelectorModel& selector);
    // A row's physical-data button.
    void openPhysicalData(PatchTable table, std::size_t row);

    // SettingsTabView.
    void setDidOpenShow(bool opened) override { didOpenShow_ = opened; }
    void refreshForOpenedShow() override;
    // ConsoleObserver.
    void consoleAutoCaptureChanged(Console&) override {}
    void consoleSneakTimeChanged(Console& console) override;
    // ConsoleConnectionModelDelegate.
    void consoleConnectionStatusChanged(ConsoleConnectionStatus status) override;
    void consoleConnectionModelUpdated() override {}
    // NetworkConsoleDelegate: any thread.
    void refreshPatchTables() override;

    static ConsoleStatusDisplay statusDisplay(ConsoleConnectionStatus status);

private:
    Console& console() const;
    ConsoleLinkFields linkFields() const;
    void fillLinkFields();
    void reload(bool fixtures, bool parameters, bool channels);
    std::shared_ptr<const UsedPatch> usedPatch() const;
    void cellCommitted(PatchTable table, std::size_t row, int column, const QVariant& value);
    void applyText(PatchTable table, int column, const std::shared_ptr<void>& object,
                   const std::shared_ptr<Fixture>& fixture, const std::string& text);
    void carryOut(PatchOutcome outcome, std::optional<ConsoleLinkField> field);
    void carryOut(const PopupOutcome& outcome);
    // The rows a control of `row` acts on: the selection when the row is in it, else the row.
    std::vector<std::size_t> rowsForEdit(PatchTable table, std::size_t row) const;
    bool askFirst(std::string title, std::string text, std::string confirm);
    // The "No channels selected" alert, else the question; true on its first button.
    bool askAboutChannels(std::string title, std::string text, std::string confirm);
    void apply(const PatchChange& change);
    double exitTime() const;
    std::shared_ptr<ConsolePatchDelegate> window() const;
    void later(std::function<void(ConsoleTabController&)> work);

    Services services_;
    ChannelsModel channels_;
    FixturesModel fixtures_;
    ParametersModel parameters_;
    PatchEditor editor_;
    ConversionLinks links_;
    PopupEditController popups_;
    PatchAdder adder_;
    PatchRemover remover_;
    PatchPaster paster_;
    ConsoleTabView* view_ = nullptr;
    std::vector<std::size_t> selection_[3];
    std::string sneakText_;
    bool didOpenShow_ = false;
    bool reloading_ = false;
};

}  // namespace pelomar
