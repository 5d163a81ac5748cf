/*
 * Gathers what an input/output editor needs for one conversion. The conversion's type picks the
 * scene, the show supplies the shadow half and the sACN variables, and editorHandover bundles them
 * with a shared hold on the conversion.
 */
#include "shell/ports/EditorHandover.h"

#include "inputs/types/InputSystem.h"
#include "model/Conversion.h"
#include "model/Settings.h"

namespace pelomar {

EditorScene editorScene(ConversionType type) {
    switch (type) {
        case ConversionType::array:
        case ConversionType::arrayIntensity: return EditorScene::array;
        case ConversionType::map:
        case ConversionType::mapIntensity: return EditorScene::map;
        case ConversionType::sourceTargetPanTilt:
        case ConversionType::sourceTargetDistance:
        case ConversionType::sourceTargetDistanceIntensity: return EditorScene::sourceTarget;
    }
    // Reached only by a value that matches no enumerator, since each case above returns.
    return EditorScene::sourceTarget;  // a stored type outside the list
}

std::vector<std::shared_ptr<InputSystemVariable>> sacnInputVariables(const Settings& show) {
    std::vector<std::shared_ptr<InputSystemVariable>> variables;
    for (const auto& system : show.inputSystems()) {
        const auto* input = dynamic_cast<const InputSystem*>(system.get());
        // The cast gives null for a system of another class, so that test must come before the
        // type is read.
        if (!input || input->type() != InputSystemType::sAcn) continue;
        for (auto& variable : input->variables()) variables.push_back(std::move(variable));
    }
    return variables;
}

// The conversion is dereferenced at once for its type and its shadow, so it must not be null.
EditorHandover editorHandover(const std::shared_ptr<Conversion>& conversion, const Settings& show) {
    return {.scene = editorScene(conversion->conversionType()),
            .conversion = conversion,
            .shadowConversion = show.conversion(*conversion),
            .inputSystemVariables = sacnInputVariables(show)};
}

}  // namespace pelomar
