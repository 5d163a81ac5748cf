#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/conversion_editors/InputOutputController.h"
#include "shell/conversion_editors/SourceTargetEditorState.h"

namespace pelomar {

class ConversionOutputEngine;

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
        std::function<ConversionOutputEngine*()> engine;  // none without a network runtime
        // The main window reloads the conversions' output columns and refreshes this editor.
        std::function<void(const std::vector<std::shared_ptr<Conversion>>&)> conversionOutputsChanged;
    };

    InputOutputSourceTargetViewController(SourceTargetView& view, EditorHandover handover, Services services,
                                          OutputServices outputs);

    void viewDidLoad() { refresh(); }
    // The display line and every control; nothing at all without the pair and its aiming
    // settings.
    void refresh();
    void refreshFromModel() override { refresh(); }

    // The end of an edit. Logs the raw text, then stores it by the field's rule. False
    // (editing goes on) only without the pair or its aiming settings.
    bool commitTextEntry(SourceTargetField field, const std::string& text);
    // An arrow key steps an input offset of both halves; in any other field it changes
    // nothing. Either way it is taken and the show saved, with a conversion.
    bool nudgeField(std::optional<SourceTargetField> field, NudgeKey key);

private:
    bool pairReady() const;
    void commitAddress(const std::shared_ptr<Conversion>& half, const std::string& text);
    void outputsChanged(const std::shared_ptr<Conversion>& half);

    SourceTargetView& view_;
    OutputServices outputs_;
};

}  // namespace pelomar
