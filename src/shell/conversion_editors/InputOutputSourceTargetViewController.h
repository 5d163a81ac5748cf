#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/base/Uuid.h"
#include "shell/conversion_editors/InputOutputController.h"
#include "shell/conversion_editors/MapPointTable.h"
#include "shell/conversion_editors/SourceTargetEditorState.h"

namespace pelomar {

class AlertPanel;
class Channel;
class ConversionOutput;
class ConversionOutputEngine;
class Parameter;
class Pasteboard;

// The halves of a pair: the conversion (pan) and its shadow (tilt).
enum class SourceTargetHalf { primary, shadow };

// An item of a channel/parameter menu: a channel with a fixture, or one of its parameters,
// named by identifier so that a choice finds what the patch holds when it is made.
struct PatchMenuItem {
    std::string title;
    Uuid identifier;
    friend bool operator==(const PatchMenuItem&, const PatchMenuItem&) = default;
};

// What the 3D editor's window does for the editor's rules.
class SourceTargetView : public ConversionEditorView {
public:
    // Every control as the state gives it, pop-ups rebuilt from their items.
    virtual void showState(const SourceTargetEditorState& state) = 0;
    virtual void showText(SourceTargetField field, const std::string& text) = 0;
};

// A source angle or a pan/tilt offset brought into -180 (excluded) ... 180 (included).
double wrappedAngle(double degrees);
float wrappedAngle(float degrees);

// The 3D editor: the source (coordinate, pose, hang-to-focus, rotation scheme), the pan and
// tilt geometry, the output of each half, the input offsets with their controllers and, for
// distance intensity, the time controller and the inhibit level. It edits a pair: every
// shared setting is written to the conversion and then to its shadow; pan follows the
// conversion, tilt the shadow. Every accepted change goes through the model's setters at
// once and the show is saved. Main thread only.
class InputOutputSourceTargetViewController final : public InputOutputController {
public:
    struct OutputServices {
        AlertPanel& alerts;
        Pasteboard& pasteboard;                           // the distance table's copy and paste
        std::function<ConversionOutputEngine*()> engine;  // none without a network runtime
        // The main window reloads the conversions' output columns and refreshes this editor.
        std::function<void(const std::vector<std::shared_ptr<Conversion>>&)> conversionOutputsChanged{};
        // The main window redraws the conversion's type and enabled state.
        std::function<void(const std::shared_ptr<Conversion>&)> conversionStateChanged{};
        std::function<void()> refreshConsolePatch{};  // the console tab's patch tables; may be empty
    };

    InputOutputSourceTargetViewController(SourceTargetView& view, MapPointListView& table, EditorHandover handover,
                                          Services services, OutputServices outputs);

    MapPointListController& points() { return points_; }

    void viewDidLoad() { refresh(); }
    // The display line, every control and the distance table's rows; nothing at all without
    // the pair and its aiming settings.
    void refresh();
    void refreshFromModel() override { refresh(); }

    // An item chosen in a pop-up, with the data it carries (a coordinate's or a variable's
    // identifier, a type); what it names is looked up as the show holds it now, and a choice
    // whose object has gone changes nothing. Type and output-system choices that would
    // leave an enabled pair on an unaddressed sACN output ask first; Cancel changes nothing.
    // In a channel/parameter pop-up only "None" (item 2) and the first item can be chosen.
    void applyPopupSelection(SourceTargetPopup popup, int item, std::int64_t identifier);
    // A check box clicked to `on`. A 16-bit output at an address above 511 is refused (the
    // box shows the stored flag again).
    void applyCheckbox(SourceTargetCheck check, bool on);

    // The channel/parameter menu, built only when it opens: the console's channels with a
    // fixture, in console order; then, as a channel's submenu opens, its fixture's parameters.
    std::vector<PatchMenuItem> patchChannels() const;
    std::vector<PatchMenuItem> patchParameters(const Uuid& channel) const;
    // A parameter chosen for one half. Asks first when an enabled pair would get an
    // unaddressed sACN channel, then when the half was not patched yet; Cancel at either
    // changes nothing. The channel and parameter are looked up when chosen and again after
    // each question.
    void chooseParameter(SourceTargetHalf half, const Uuid& channel, const Uuid& parameter);

    // The end of an edit. Logs the raw text, then stores it by the field's rule. False
    // (editing goes on) only without the pair or its aiming settings.
    bool commitTextEntry(SourceTargetField field, const std::string& text);
    // An arrow key steps an input offset of both halves; in any other field it changes
    // nothing. Either way it is taken and the show saved, with a conversion.
    bool nudgeField(std::optional<SourceTargetField> field, NudgeKey key);

private:
    bool pairReady() const;
    // Every field's and every cell's end of editing: its line under the one field name the
    // editor uses. False without the pair.
    bool textEntered(const std::string& text);
    // Every control from the model again (after an edit, or to undo a refused one).
    void showControls();
    const std::shared_ptr<Conversion>& half(SourceTargetHalf which) const;
    ConversionOutputEngine* engine() const;
    ConversionOutput outputs() const;
    void commitAddress(const std::shared_ptr<Conversion>& half, const std::string& text);
    void outputsChanged(const std::shared_ptr<Conversion>& half);
    void stateChanged();
    // Release, off, push: the conversion and then the shadow.
    void switchPairOff();
    void changeType(ConversionType type);
    void changeOutputSystem(SourceTargetHalf which, std::int64_t identifier);
    void clearChannelParameter(SourceTargetHalf which);
    void changeController(SourceTargetPopup popup, int item, std::int64_t identifier);
    void changeSourceCoordinate(int item, std::int64_t identifier);
    std::pair<std::shared_ptr<Channel>, std::shared_ptr<Parameter>> patchPair(const Uuid& channel,
                                                                              const Uuid& parameter) const;

    SourceTargetView& view_;
    OutputServices outputs_;
    MapPointListController points_;
};

}  // namespace pelomar
