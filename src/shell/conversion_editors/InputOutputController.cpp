#include "shell/conversion_editors/InputOutputController.h"

#include <algorithm>
#include <utility>

#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Formatting.h"
#include "model/Settings.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

bool showHolds(const Settings& show, const Conversion& conversion) {
    const std::shared_ptr<const Settings::ConversionList> list = show.conversionsSnapshot();
    return std::any_of(list->begin(), list->end(),
                       [&](const std::shared_ptr<Conversion>& each) { return each.get() == &conversion; });
}

int controllerItemIndex(const std::vector<ControllerItem>& items, std::int64_t controller) {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].identifier == controller) return static_cast<int>(i);
    return 0;
}

InputOutputController::InputOutputController(ConversionEditorView& view, EditorHandover handover, Services services)
    : view_(view), handover_(std::move(handover)), services_(std::move(services)) {}

std::vector<ControllerItem> InputOutputController::controllerItems() const {
    std::vector<ControllerItem> items{{"--", 0}};
    for (const auto& variable : handover_.inputSystemVariables)
        items.push_back({variable->label(), variable->identifier()});
    return items;
}

std::optional<ControllerChoice> InputOutputController::resolveController(int item, std::int64_t identifier) const {
    if (item == 0) return ControllerChoice{0, "-- (0)"};
    const auto& variables = handover_.inputSystemVariables;
    if (item < 0 || static_cast<std::size_t>(item) > variables.size()) return std::nullopt;
    const std::shared_ptr<InputSystemVariable>& variable = variables[static_cast<std::size_t>(item) - 1];
    // The item stands for that variable as the editor opened; it counts only while the show
    // still offers it under the number the item carries.
    if (variable->identifier() != identifier) return std::nullopt;
    const auto offered = sacnInputVariables(services_.show());
    if (std::find(offered.begin(), offered.end(), variable) == offered.end()) return std::nullopt;
    return ControllerChoice{identifier, variable->label() + " (" + std::to_string(identifier) + ")"};
}

double InputOutputController::nudgeStep(NudgeKey key) const {
    switch (key) {
        case NudgeKey::up: return services_.device.nudgeCoarse();
        case NudgeKey::down: return -services_.device.nudgeCoarse();
        case NudgeKey::shiftUp: return services_.device.nudgeFine();
        case NudgeKey::shiftDown: return -services_.device.nudgeFine();
    }
    return 0;
}

double InputOutputController::limitedOutput(double value) const {
    const Conversion& c = *handover_.conversion;
    return limitOutput(value, outputBound(c.conversionType(), c.integerOutput()));
}

std::string InputOutputController::numberText(double value, bool whole) {
    return whole ? formatWholeNumber(value) : formatNumber(value);
}

bool InputOutputController::editable() {
    if (!handover_.conversion) return false;
    if (showHolds(services_.show(), *handover_.conversion)) return true;
    view_.closeEditor();
    return false;
}

void InputOutputController::save() { services_.store.save(true); }

}  // namespace pelomar
