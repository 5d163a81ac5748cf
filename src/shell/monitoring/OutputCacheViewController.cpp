/*
 * Feeds the output monitoring window from the engine's caches and sACN universes. The opener
 * stores both lists and a type to select, and once the window has appeared, selection changes and
 * display ticks keep it current. Lists and selected rows live on the window's queue and are copied
 * out in blocking calls. The view pointer and the grid's slots belong to the main queue, so the
 * tick hands its results over as queued work, which holds the controller weakly and does nothing
 * once it is gone.
 */
#include "shell/monitoring/OutputCacheViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/dispatch/Queue.h"
#include "engine/outputs/OutputCaches.h"
#include "model/Conversion.h"
#include "model/ConversionKinds.h"
#include "shell/monitoring/MonitoringText.h"
#include "shell/ports/OutlineCellRoles.h"

namespace pelomar {

namespace {

std::string_view typeImageName(ConversionType type) {
    switch (type) {
        case ConversionType::array: return "Array";
        case ConversionType::arrayIntensity: return "ArrayIntensity";
        case ConversionType::map: return "Map";
        case ConversionType::mapIntensity: return "MapIntensity";
        case ConversionType::sourceTargetPanTilt:
        case ConversionType::sourceTargetDistance:
        case ConversionType::sourceTargetDistanceIntensity: return "SourceTarget";
    }
    // Reached only by a value that matches no case above.
    return "SourceTarget";
}

// For OSC, command "/a" with arguments 0.5 and 1 gives "/a=0.5,1.0", or "/a=0,1" with integer
// output; without arguments it ends at the "=". The OSC path reads the message's conversion, so
// that must not be null.
std::string outputText(const OutputCacheMessage& message, OutputSystemType type) {
    if (type != OutputSystemType::osc) return message.command;  // the whole text sent
    const bool integer = message.conversion->integerOutput();
    std::string text = message.command + "=";
    for (std::size_t i = 0; i < message.arguments.size(); ++i) {
        if (i > 0) text += ",";
        text += outputArgumentText(message.arguments[i], integer);
    }
    return text;
}

}  // namespace

std::shared_ptr<OutputCacheViewController> OutputCacheViewController::make(Services services) {
    return std::make_shared<OutputCacheViewController>(std::move(services));
}

// The base class is built first, so queue() already exists when the two selection mirrors take
// their reference to it.
OutputCacheViewController::OutputCacheViewController(Services services)
    : MonitoringWindowController({MonitoringDisplay::outputCache, "outputCacheViewController", "Output Monitoring",
                                  "OutputCacheWindow"},
                                 services.device, services.main),
      sacn_(services.sacn),
      converting_(std::move(services.converting)),
      cacheSelection_(queue()),
      universeSelection_(queue()) {}

OutputCacheViewController::~OutputCacheViewController() = default;

template <typename F>
void OutputCacheViewController::onView(F work) {
    // view_ is looked up when the work runs, not when it is queued, so a window that cleared it in
    // between is left alone. It is the pointer given to setCacheView, separate from the base
    // class's own view_.
    mainQueue().async([weak = weak_from_this(), work = std::move(work)] {
        const auto self = std::static_pointer_cast<OutputCacheViewController>(weak.lock());
        if (self && self->view_) work(*self->view_);
    });
}

void OutputCacheViewController::setInternalOutputCaches(CacheList caches) {
    // Capturing the argument by reference is fine because sync returns only after the move is
    // done.
    queue().sync([this, &caches] { internalOutputCaches_ = std::move(caches); });
}

void OutputCacheViewController::setInternalOutputUniverses(std::vector<std::uint16_t> universes) {
    queue().sync([this, &universes] { internalOutputUniverses_ = std::move(universes); });
}

std::vector<std::uint16_t> OutputCacheViewController::engineOutputUniverses() const {
    std::vector<std::uint16_t> numbers = sacn_.outputUniverseNumbers();
    // Sorting also lets displayRefresh compare two readings directly: the same universes in
    // another order do not count as a change.
    std::sort(numbers.begin(), numbers.end());  // the hub keeps them in the order they came
    return numbers;
}

// The type is only remembered here, since there may be no view yet to select a row in;
// viewDidAppear applies it.
void OutputCacheViewController::prepareOpening(const OutputCaches* caches, std::optional<OutputSystemType> select) {
    setInternalOutputCaches(caches ? caches->caches() : CacheList{});
    setInternalOutputUniverses(engineOutputUniverses());
    setSelectedOutputSystemType(select);
}

OutputCacheViewController::CacheList OutputCacheViewController::caches() const {
    return queue().sync([this] { return internalOutputCaches_.value_or(CacheList{}); });
}

// Empty until a list has been stored, which differs from a stored list with no universes: the
// first tick after that counts even an empty reading as a change.
std::optional<std::vector<std::uint16_t>> OutputCacheViewController::universes() const {
    return queue().sync([this] { return internalOutputUniverses_; });
}

std::optional<SACNSlots> OutputCacheViewController::readSlots(std::uint16_t universe) const {
    // A number outside the sACN range is answered here without asking the engine.
    if (!isSACNUniverse(universe)) return std::nullopt;
    return sacn_.outputSlots(universe);
}

void OutputCacheViewController::viewDidLoad(Display& display) {
    // shared_from_this needs a shared_ptr that already owns the controller, so this cannot be
    // called from the constructor.
    display.addDelegate(std::static_pointer_cast<OutputCacheViewController>(shared_from_this()));
}

void OutputCacheViewController::viewDidAppear() {
    if (!selectedOutputSystemType_) return;
    selectOutputSystemType(*selectedOutputSystemType_);
    // Used up by the first appearance, so a later one does not override the operator's own
    // selection.
    selectedOutputSystemType_.reset();
}

void OutputCacheViewController::selectOutputSystemType(OutputSystemType type) {
    const CacheList list = caches();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [type](const auto& cache) { return cache->outputSystemType() == type; });
    // The position in the list is also the table row, because cacheRows() builds its rows in the
    // same order. Without a cache of that type the selection stays as it is.
    if (found != list.end() && view_) view_->selectCacheRow(static_cast<std::size_t>(found - list.begin()));
}

void OutputCacheViewController::cacheSelectionChanged(std::optional<std::size_t> row) {
    // Stored before the reload, because messageRows() finds its cache through this selection. The
    // reload does not keep the selected message rows, as their indexes belonged to the previous
    // cache.
    cacheSelection_.set(row ? std::vector<std::size_t>{*row} : std::vector<std::size_t>{});
    if (view_) view_->reloadOutputs(false);
}

void OutputCacheViewController::universeSelectionChanged(std::optional<std::size_t> row) {
    universeSelection_.set(row ? std::vector<std::size_t>{*row} : std::vector<std::size_t>{});
    const std::optional<std::uint16_t> universe = selectedUniverse();
    // Read at once so the grid has the new universe's slots without waiting for the next tick; no
    // selection clears them.
    internalOutputAddresses_ = universe ? readSlots(*universe) : std::nullopt;
}

std::shared_ptr<OutputCache> OutputCacheViewController::selectedOutputCache() const {
    const std::optional<std::size_t> row = cacheSelection_.first();
    const CacheList list = caches();
    // Row and list are fetched in separate steps and the list may have been replaced by a shorter
    // one, so the row is checked against the copy that is indexed.
    if (!row || *row >= list.size()) return nullptr;
    return list[*row];
}

std::optional<std::uint16_t> OutputCacheViewController::selectedUniverse() const {
    const std::optional<std::size_t> row = universeSelection_.first();
    const auto list = universes();
    if (!row || !list || *row >= list->size()) return std::nullopt;
    return (*list)[*row];
}

std::vector<MonitoringRow> OutputCacheViewController::cacheRows() const {
    std::vector<MonitoringRow> rows;
    for (const auto& cache : caches()) rows.push_back({textCell(std::string(title(cache->outputSystemType())))});
    return rows;
}

std::vector<MonitoringRow> OutputCacheViewController::messageRows() const {
    const std::shared_ptr<OutputCache> cache = selectedOutputCache();
    if (!cache) return {};
    const OutputSystemType type = cache->outputSystemType();
    if (type != OutputSystemType::osc && type != OutputSystemType::udp) return {};
    // Read once, so that the icons of one reload agree even if the flag changes meanwhile.
    const bool converting = converting_();
    std::vector<MonitoringRow> rows;
    for (const OutputCacheMessage& message : cache->messages()) {
        const Conversion& conversion = *message.conversion;
        const ConversionType kind = conversion.conversionType();
        MonitoringCell icon;
        icon.image = std::string(typeImageName(kind));
        icon.stateColour = std::string(typeStateColour(conversion.isActive(), converting));
        icon.toolTip = std::string(title(kind));
        rows.push_back({textCell(conversion.label()), textCell(outputText(message, type)), std::move(icon)});
    }
    return rows;
}

std::vector<MonitoringRow> OutputCacheViewController::universeRows() const {
    std::vector<MonitoringRow> rows;
    for (std::uint16_t universe : universes().value_or(std::vector<std::uint16_t>{}))
        rows.push_back({textCell(std::to_string(universe))});
    return rows;
}

void OutputCacheViewController::displayRefresh(bool fullRefresh, bool openedShow) {
    // Comes first so that nothing more is read or queued for a window that is about to close.
    if (closeOnOpenedShow(openedShow)) return;

    if (const std::shared_ptr<OutputCache> cache = selectedOutputCache()) {
        // Tested and cleared in one step before the reload is queued: values that arrive
        // after it mark the cache again for the next tick.
        const bool dirty = cache->takeDirtyDisplay();
        // The flag was taken on its own line above: called after "fullRefresh ||", it would be
        // skipped on a full refresh and cause a second reload at the next tick.
        if (dirty || fullRefresh) onView([](OutputCacheView& view) { view.reloadOutputs(true); });
    }

    const std::vector<std::uint16_t> numbers = engineOutputUniverses();
    // Compared and replaced in one step on the queue, so the table is reloaded only for a new list
    // and universeRows() then finds that list in place.
    const bool changed = queue().sync([this, &numbers] {
        if (internalOutputUniverses_ == numbers) return false;
        internalOutputUniverses_ = numbers;
        return true;
    });
    if (changed) onView([](OutputCacheView& view) { view.reloadUniverses(); });

    // The selection follows the row, not the universe number.
    std::optional<SACNSlots> levels;
    const std::optional<std::size_t> row = universeSelection_.first();
    // With universes 1, 2, 5 and row 1 selected, universe 2 is read; if universe 1 goes away, row
    // 1 of 2, 5 is universe 5. A row past the end leaves levels empty, which clears the grid.
    if (row && *row < numbers.size()) levels = readSlots(numbers[*row]);
    // Not sent through onView, because the slots are stored even while no view is set. Storing and
    // redrawing on the main queue keeps them from changing during a draw.
    mainQueue().async([weak = weak_from_this(), levels] {
        const auto self = std::static_pointer_cast<OutputCacheViewController>(weak.lock());
        if (!self) return;
        self->internalOutputAddresses_ = levels;
        if (self->view_) self->view_->redrawAddresses();
    });
}

std::optional<GridText> OutputCacheViewController::headerForRow(std::size_t row, GridTextViewController&) {
    char text[32];
    // Slots are numbered from 1: row 0 reads "001 - 032" and row 15 reads "481 - 512".
    std::snprintf(text, sizeof text, "%03zu - %03zu", kAddressColumns * row + 1, kAddressColumns * row + kAddressColumns);
    return GridText{text, PaletteColor{nullptr, SystemColor::label}};
}

std::optional<GridText> OutputCacheViewController::textForCell(std::size_t column, std::size_t row,
                                                              GridTextViewController&) {
    if (!internalOutputAddresses_) return std::nullopt;
    // Column 4 of row 2 is index 4 + 32 * 2 = 68, which is slot 69 in the row header's numbering.
    const std::size_t index = column + kAddressColumns * row;
    if (index >= internalOutputAddresses_->size()) return std::nullopt;
    const SACNSlot& slot = (*internalOutputAddresses_)[index];
    return GridText{std::to_string(slot.level),
                    PaletteColor{nullptr, slot.active ? SystemColor::label : SystemColor::disabledControlText}};
}

}  // namespace pelomar
