/*
 * Turns the cached inputs of one selected input system into the cards of a grid and keeps them
 * current. A table selection is mirrored in cacheSelection_, resolved to a cache by row index, and
 * copied into shownType_ and shownInputs_, from which the grid pulls its cards at each draw. The
 * display tick takes a second path: it tests the cache's refresh mark, copies the inputs and posts
 * them to the main queue, where they replace the shown ones if the selection is still the same.
 * The caches pointer is shared between both sides and is therefore read and written through
 * queue().
 */
#include "shell/monitoring/InputCacheViewController.h"

#include <algorithm>
#include <utility>

#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"
#include "inputs/caches/InputCaches.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "inputs/user_inputs/UserInputSystem.h"
#include "model/Device.h"
#include "model/Formatting.h"
#include "model/Settings.h"
#include "model/TextEntry.h"

namespace pelomar {

namespace {

// Caps the model numbers getNames() asks for at 0 to 9.
constexpr std::size_t kOTPModelLimit = 10;
constexpr std::size_t kCardValues = 6;

// The unit texts of the two blocks, none when the type has none.
std::pair<const char*, const char*> unitTexts(InputSystemType type) {
    // Types with both units in the first text leave the rotation label bare: stageTech gives
    // "Position (mm / mdeg)" and "Rotation", while psn2 gives "Position (m)" and "Rotation (˚)".
    switch (type) {
        case InputSystemType::stageTech: return {"mm / mdeg", nullptr};
        case InputSystemType::psn1: return {"m", nullptr};
        case InputSystemType::psn2: return {"m", "\u02DA"};
        case InputSystemType::mardeck: return {"mm / \u02DA", nullptr};
        case InputSystemType::otp: return {"mm", "\u02DA"};
        default: return {nullptr, nullptr};
    }
}

std::string labelled(const char* block, const char* unit) {
    std::string text = block;
    if (unit) text += std::string(" (") + unit + ")";
    return text;
}

std::string titleSuffix(const Input& input, InputTitleInfo info) {
    const std::string system = input.systemName.value_or("??");
    if (info.system && info.input) return input.name ? " (" + system + ":" + *input.name + ")" : "";
    if (info.system) return " (" + system + ")";
    if (info.input && input.name) return " (" + *input.name + ")";
    return "";
}

// An identifier that matches no user input system gives no label, and inputCardTitle() then falls
// back to the identifier.
std::optional<std::string> userInputLabel(std::int64_t identifier, const Settings& show) {
    for (const auto& entry : show.userInputSystems()) {
        const auto system = std::dynamic_pointer_cast<UserInputSystem>(entry);
        if (system && system->identifier() == identifier) return system->label();
    }
    return std::nullopt;
}

// Only the show's first sACN input system is searched.
std::optional<std::string> sACNVariableLabel(std::int64_t identifier, const Settings& show) {
    for (const auto& entry : show.inputSystems()) {
        if (entry->type() != InputSystemType::sAcn) continue;
        const auto system = std::dynamic_pointer_cast<InputSystem>(entry);
        if (!system) return std::nullopt;
        for (const auto& variable : system->variables()) {
            if (variable->identifier() == identifier) return variable->label();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

InputCardLabels inputCardLabels(InputSystemType type) {
    const auto [position, rotation] = unitTexts(type);
    return {labelled("Position", position), labelled("Rotation", rotation)};
}

std::string inputCardTitle(const Input& input, InputSystemType type, InputTitleInfo info, const Settings& show) {
    if (type == InputSystemType::user || type == InputSystemType::sAcn) {
        // The label lookup needs a numeric identifier. One that doesn't parse, or has no label in
        // the show, falls through to the general title below.
        if (const std::optional<std::int64_t> number = readInteger(input.identifier)) {
            const auto label = type == InputSystemType::user ? userInputLabel(*number, show)
                                                             : sACNVariableLabel(*number, show);
            if (label) return *label;
        }
    }
    std::string title;
    // Without a world the identifier stands alone.
    if ((type == InputSystemType::stageTech || type == InputSystemType::psn1) && input.world)
        title = *input.world + " / ";
    // World "2" and identifier "7" give "2 / 7", followed by whatever suffix the toggles ask for.
    return title + input.identifier + titleSuffix(input, info);
}

GridTextViewItem inputCard(const Input& input, InputSystemType type, InputTitleInfo info, const Settings& show) {
    GridTextViewItem item;
    item.title = inputCardTitle(input, type, info, show);
    const InputCardLabels labels = inputCardLabels(type);
    item.posTitle = labels.position;
    item.rotTitle = labels.rotation;
    std::string* values[kCardValues] = {&item.xPos, &item.yPos, &item.zPos, &item.xRot, &item.yRot, &item.zRot};
    // The values are taken by position, three for the position block and then three for the
    // rotation block. An input with four variables fills up to xRot and leaves yRot and zRot
    // empty; variables past the sixth are ignored.
    for (std::size_t i = 0; i < kCardValues && i < input.variables.size(); ++i)
        *values[i] = formatCoordinate(input.variables[i].value);
    return item;
}

std::shared_ptr<InputCacheViewController> InputCacheViewController::make(Services services) {
    return std::make_shared<InputCacheViewController>(std::move(services));
}

// The base class is constructed before the members, so queue() can already be handed to
// cacheSelection_.
InputCacheViewController::InputCacheViewController(Services services)
    : MonitoringWindowController({MonitoringDisplay::inputCache, "inputCacheViewController", "Input Monitoring",
                                  "InputCacheWindow"},
                                 services.device, services.main),
      show_(std::move(services.show)),
      requestNames_(std::move(services.requestNames)),
      cacheSelection_(queue()) {}

InputCacheViewController::~InputCacheViewController() = default;

void InputCacheViewController::setInternalInputCaches(std::shared_ptr<InputCaches> caches) {
    // The capture by reference holds because sync returns only after the block has run.
    queue().sync([this, &caches] { internalInputCaches_ = std::move(caches); });
}

std::shared_ptr<InputCaches> InputCacheViewController::caches() const {
    // Hands out a shared pointer, so the collection outlives a replacement for as long as the
    // caller holds the result.
    return queue().sync([this] { return internalInputCaches_; });
}

InputCache* InputCacheViewController::cacheAt(const std::shared_ptr<InputCaches>& caches,
                                              std::optional<std::size_t> row) const {
    // A row past the end counts as no selection, which covers a list that is shorter than the one
    // the row was chosen from.
    if (!caches || !row || *row >= caches->caches().size()) return nullptr;
    return caches->caches()[*row].get();
}

// The list is the opener's and changes only on the main queue, so the pointer stays good
// there.
InputCache* InputCacheViewController::selectedInputCache() const { return cacheAt(caches(), cacheSelection_.first()); }

void InputCacheViewController::viewDidLoad(Display& display) {
    // The stored toggles are loaded before the display can start calling this delegate.
    // shared_from_this() below needs the controller to be owned by a shared pointer already, as
    // make() arranges.
    info_ = {device().showInputSystemInfo(), device().showInputInputInfo()};
    display.addDelegate(std::static_pointer_cast<InputCacheViewController>(shared_from_this()));
    InputCache* cache = selectedInputCache();
    if (view_) view_->setGetNamesEnabled(cache && cache->inputSystemType() == InputSystemType::otp);
}

void InputCacheViewController::viewDidAppear() {
    // The type is taken out as it is read, so a later appearance doesn't override a selection made
    // in the meantime.
    const std::optional<InputSystemType> type = std::exchange(selectedInputSystemType_, std::nullopt);
    if (type) selectInputSystemType(*type);
}

void InputCacheViewController::selectInputSystemType(InputSystemType type) {
    const auto list = caches();
    if (!list || !view_) return;
    const auto& all = list->caches();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [type](const auto& cache) { return cache->inputSystemType() == type; });
    // The first cache of that type wins; without a match the selection stays as it is. Just the
    // view is told here, and the cards follow through cacheSelectionChanged().
    if (found != all.end()) view_->selectCacheRow(static_cast<std::size_t>(found - all.begin()));
}

void InputCacheViewController::showInputsOf(InputCache* cache) {
    shownType_ = cache ? std::optional(cache->inputSystemType()) : std::nullopt;
    shownInputs_ = cache ? cache->inputs() : std::vector<Input>{};
}

void InputCacheViewController::cacheSelectionChanged(std::optional<std::size_t> row) {
    // The mirror must be set first, because selectedInputCache() reads the row from it. The shown
    // inputs are then replaced before the redraw, which draws from them. The card selection is
    // emptied since its indices belong to the previous cache's inputs.
    cacheSelection_.set(row ? std::vector<std::size_t>{*row} : std::vector<std::size_t>{});
    InputCache* cache = selectedInputCache();
    showInputsOf(cache);
    if (!view_) return;
    view_->redrawCards(true);
    view_->setGetNamesEnabled(cache && cache->inputSystemType() == InputSystemType::otp);
}

std::vector<MonitoringRow> InputCacheViewController::cacheRows() const {
    std::vector<MonitoringRow> rows;
    if (const auto list = caches()) {
        // The rows keep the order of the caches, which cacheAt() relies on to turn a row back into
        // a cache.
        for (const auto& cache : list->caches()) rows.push_back({textCell(std::string(displayName(cache->inputSystemType())))});
    }
    return rows;
}

void InputCacheViewController::changeDisplayedOptions(bool systemInfo, bool inputInfo) {
    // The toggles affect titles alone, so the redraw keeps the selected cards. Both settings are
    // set before the single save at the end.
    info_ = {systemInfo, inputInfo};
    if (view_) view_->redrawCards(false);
    device().setShowInputSystemInfo(systemInfo);
    logDeviceChange("ShowInputSystemInfo", systemInfo);
    device().setShowInputInputInfo(inputInfo);
    logDeviceChange("ShowInputInputInfo", inputInfo);
    device().save();
}

void InputCacheViewController::getNames() {
    InputCache* cache = selectedInputCache();
    if (!cache || cache->inputSystemType() != InputSystemType::otp) return;
    std::shared_ptr<InputSystem> otp;
    // The first OTP system in the show decides; later ones are not looked at.
    for (const auto& entry : show_().inputSystems()) {
        if (entry->type() == InputSystemType::otp) {
            otp = std::dynamic_pointer_cast<InputSystem>(entry);
            break;
        }
    }
    if (!otp) return;
    const std::vector<std::int64_t> chosen = otp->interfaceIdentifiers();
    // Counts the device's interfaces that the OTP system has chosen, so a chosen identifier the
    // device lacks adds nothing. Three chosen with two present ask models 0 and 1; twelve present
    // stop at model 9.
    std::size_t count = 0;
    for (const auto& entry : device().interfaces()) {
        if (std::find(chosen.begin(), chosen.end(), entry->identifier()) != chosen.end()) ++count;
    }
    for (std::size_t model = 0; model < std::min(count, kOTPModelLimit); ++model) requestNames_(model);
}

void InputCacheViewController::displayRefresh(bool fullRefresh, bool openedShow) {
    if (closeOnOpenedShow(openedShow)) return;
    const auto list = caches();
    InputCache* cache = cacheAt(list, cacheSelection_.first());
    if (!cache) return;
    // Tested and marked in one step before the redraw is queued: a change that lands after
    // it makes this viewer stale again, and the next tick draws it.
    const bool stale = cache->takeDisplayRefresh(instance_);
    // The mark has been taken even when a full refresh forces the redraw, so the next tick doesn't
    // repeat it for the same change.
    if (!stale && !fullRefresh) return;
    // The inputs are copied here, on the tick's side, and moved into place on the main queue. The
    // weak pointer lets the viewer go while a redraw is still queued. The raw cache pointer is
    // compared with the current selection before it is dereferenced.
    mainQueue().async([weak = weak_from_this(), cache, inputs = cache->inputs()]() mutable {
        const auto self = std::static_pointer_cast<InputCacheViewController>(weak.lock());
        // A selection made since the tick has shown its own cache already.
        if (!self || self->selectedInputCache() != cache) return;
        self->shownType_ = cache->inputSystemType();
        self->shownInputs_ = std::move(inputs);
        if (self->view_) self->view_->redrawCards(false);
    });
}

std::size_t InputCacheViewController::numberOfItems(GridTextViewController&) {
    return shownType_ ? shownInputs_.size() : 0;
}

std::optional<GridTextViewItem> InputCacheViewController::itemAt(std::size_t index, GridTextViewController&) {
    // The index is checked against the current snapshot, which may have shrunk since the caller
    // chose it. The card is built anew on each call, so changed toggles and labels show without
    // reading the inputs again.
    if (!shownType_ || index >= shownInputs_.size()) return std::nullopt;
    return inputCard(shownInputs_[index], *shownType_, info_, show_());
}

}  // namespace pelomar
