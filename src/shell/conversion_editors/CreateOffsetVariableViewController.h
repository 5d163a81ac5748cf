#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ConversionKinds.h"
#include "model/ConversionSelection.h"
#include "model/TextEntry.h"

namespace pelomar {

class AlertPanel;
class Conversion;
class InputVariablesEngine;
class Settings;
class ShowStore;
namespace dispatch {
class Queue;
}

enum class OffsetVariableField { startAddress, offset, grouping, minOutput, maxOutput };
inline constexpr std::size_t kOffsetVariableFieldCount = 5;
// What a refusal colours red: one of the entry fields, or the summary line.
enum class OffsetVariableMark { infoLabel, startAddress, offset, grouping, minOutput, maxOutput };
enum class OffsetAxis { x, y, z };

// What the tool reads from its page when a run starts.
struct OffsetVariableEntries {
    std::array<std::string, kOffsetVariableFieldCount> texts;
    bool bit16 = false;
    Dimensions dimensions = Dimensions::oneX;
    const std::string& text(OffsetVariableField field) const { return texts[static_cast<std::size_t>(field)]; }
};

struct PlannedOffsetVariable {
    std::int64_t identifier = 0;
    std::string label;
    DMXAddress address;
    OffsetAxis axis = OffsetAxis::x;
    std::size_t firstConversion = 0;  // its group is this and the next `grouping` − 1
    friend bool operator==(const PlannedOffsetVariable&, const PlannedOffsetVariable&) = default;
};

// A run planned whole before anything is made: either what refuses it, or every variable.
struct OffsetVariablePlan {
    std::optional<OffsetVariableMark> refused;
    bool identifiersExhausted = false;  // more variables than free numbers 1...999
    std::size_t identifiersNeeded = 0;  // with the free ones, when exhausted
    std::size_t identifiersFree = 0;
    std::vector<PlannedOffsetVariable> variables;
    std::size_t grouping = 1;
    double minValue = 0;
    double maxValue = 0;
    bool accepted() const { return !refused && !identifiersExhausted; }
};

// The variables of a run for conversions whose label bases are given in selection order:
// one variable per axis of each group, laid out X, Y, Z from the group's first slot (two
// slots each when 16-bit), groups `offset` slots apart on the address tool's walk, up to
// universe 63999. Identifiers are the smallest numbers 1...999 that `taken` does not hold,
// in increasing order. The entries are checked in the order the tool marks them.
OffsetVariablePlan planOffsetVariables(const OffsetVariableEntries& entries, std::span<const std::string> labelBases,
                                       std::span<const std::int64_t> taken);

// What the offset-variable tool's rules may ask of its page. Main thread.
class CreateOffsetVariableView {
public:
    virtual ~CreateOffsetVariableView() = default;
    virtual void showFieldText(OffsetVariableField field, const std::string& text) = 0;
    virtual void showInfo(const std::string& text) = 0;
    // Red while refused, the label colour again once edited.
    virtual void showRefused(OffsetVariableMark mark, bool refused) = 0;
    virtual void showDimensions(const std::vector<std::string>& titles, Dimensions selected) = 0;
    virtual void enableBit16() = 0;
};

// The offset-variable tool of the tools pane: new sACN input variables at consecutive slots
// for the selected conversions, one per axis for each group of conversions, and on request
// made those conversions' X, Y and Z offset controllers. The run is planned whole, then the
// variables are appended to the show's first sACN input system and, while networking runs,
// injected into its live input and their universes observed; the show is saved, the cache
// reloaded, the settings window's variables redrawn and the pane closed. Main queue only.
class CreateOffsetVariableViewController final
    : public ConversionSelectionDelegate,
      public std::enable_shared_from_this<CreateOffsetVariableViewController> {
public:
    struct Services {
        std::function<Settings&()> show;
        AlertPanel& alerts;
        ShowStore& store;
        dispatch::Queue& main;
        InputVariablesEngine* variables = nullptr;  // none: no engine is told
        std::function<void()> reloadSettingsVariables;  // the open settings window's; may be empty
        std::function<void()> closeToolsPane;           // may be empty
    };

    CreateOffsetVariableViewController(CreateOffsetVariableView& view, Services services);

    // The defaults "1/1", "1", "1", "0" and "1000", the summary, the dimensions, 16-bit enabled.
    void viewDidLoad();
    // Any thread; the work hops to the main queue.
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;
    // Each edit of a field clears its red mark.
    void textChanged(OffsetVariableField field, const std::string& text);
    void setBit16(bool on) { entries_.bit16 = on; }
    void setDimensions(Dimensions dimensions) { entries_.dimensions = dimensions; }

    void createOffsetVariables();
    void createAndAssignOffsetVariables();
    void closePopup();

    const std::vector<std::shared_ptr<Conversion>>& selectedConversions() const { return selectedConversions_; }
    const OffsetVariableEntries& entries() const { return entries_; }

private:
    void refreshInfo();
    // The plan for the show as it is now; a refusal is shown and gives none.
    std::optional<OffsetVariablePlan> plan();
    void create(bool assign);
    void make(const OffsetVariablePlan& plan, bool assign);

    CreateOffsetVariableView& view_;
    Services services_;
    OffsetVariableEntries entries_;
    std::vector<std::shared_ptr<Conversion>> selectedConversions_;
};

}  // namespace pelomar
