#pragma once

#include <memory>
#include <vector>

#include "model/ConversionKinds.h"

namespace pelomar {

class Conversion;
class InputSystemVariable;
class Settings;

// The editor a conversion's input/output button opens, by conversion type.
enum class EditorScene { array, map, sourceTarget };
EditorScene editorScene(ConversionType type);

// What an input/output editor is given for one conversion: the pan/tilt conversion's shadow
// half (none for the other types) and the variables of the show's sACN input systems, in the
// show's order, that its controller pop-ups offer.
struct EditorHandover {
    EditorScene scene;
    std::shared_ptr<Conversion> conversion;
    std::shared_ptr<Conversion> shadowConversion;
    std::vector<std::shared_ptr<InputSystemVariable>> inputSystemVariables;
};

// Every sACN input system's variables, systems in the show's order, each its own order.
std::vector<std::shared_ptr<InputSystemVariable>> sacnInputVariables(const Settings& show);
EditorHandover editorHandover(const std::shared_ptr<Conversion>& conversion, const Settings& show);

// An open input/output editor as the main window holds it (weakly). Main thread.
class ConversionEditor {
public:
    virtual ~ConversionEditor() = default;
    // Redraws what the editor shows from the conversion, after changes made elsewhere.
    virtual void refreshFromModel() = 0;
};

}  // namespace pelomar
