/*
 * Joins a desk-sync window's view, console settings and capture sets to the runner that does the
 * capturing. A new selection is filtered, handed to the runner, read back into the table and then
 * used to work out on the window's queue which capture sets fit. Button presses check for a run
 * and, where the console is driven, for a connection before they start one; the runner's callbacks
 * then move the shared view state through start, progress and finish. State changes reach the view
 * through publish, while the array and map models supply the buttons and the points.
 */
#include "shell/desk_sync/DeskSyncWindowModel.h"

#include <algorithm>
#include <cmath>

#include "app/Alert.h"
#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/CaptureSet.h"
#include "model/Channel.h"
#include "model/Conversion.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/NetworkControl.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {
namespace {

// In seconds, whereas the console stores milliseconds, so the largest sneak time committed here is
// 60000.
constexpr double kLargestSneakSeconds = 60;
// Inclusive: an output at address 9998 is listed, one at 9999 is not.
constexpr std::int64_t kLargestListedAddress = 9998;

// Conversions sharing a channel collapse to one number. allHaveOne comes back true for an empty
// list, so the caller has to test for that separately. The result is sorted, which std::includes
// relies on later.
std::set<std::int64_t> channelNumbers(const std::vector<std::shared_ptr<Conversion>>& listed, bool& allHaveOne) {
    std::set<std::int64_t> numbers;
    allHaveOne = true;
    for (const auto& conversion : listed) {
        if (const auto channel = conversion->channel()) {
            numbers.insert(channel->number());
        } else {
            allHaveOne = false;
        }
    }
    return numbers;
}

}  // namespace

// The runner is built from services_, so services_ must be declared, and thereby initialised,
// before runner_. The run saves through runStore, apart from the store this model uses for its own
// settings.
DeskSyncWindowModel::DeskSyncWindowModel(DeskSyncVariant variant, Services services)
    : variant_(variant),
      services_(std::move(services)),
      runner_(DeskSyncRunner::make({.variant = variant,
                                    .queue = services_.queue,
                                    .main = services_.main,
                                    .commands = services_.commands,
                                    .levels = services_.levels,
                                    .store = services_.runStore,
                                    .show = services_.show})) {
    // The runner holds this as a QPointer, which reads null once the model is destroyed, so the
    // raw pointer does not tie their lifetimes together.
    runner_->setUi(this);
}

// Looked up afresh on each call because the show may hold another console or none; callers keep
// the returned pointer for their work and test it for null.
std::shared_ptr<Console> DeskSyncWindowModel::console() const { return services_.show().console(); }

bool DeskSyncWindowModel::isListed(DeskSyncVariant variant, const Conversion& conversion) {
    const ConversionType type = conversion.conversionType();
    const bool typeFits = variant == DeskSyncVariant::array
                              ? type == ConversionType::array || type == ConversionType::arrayIntensity
                              : type == ConversionType::map || type == ConversionType::mapIntensity;
    // An output universe of 0 keeps a conversion out of the window even if its type and address
    // fit.
    return typeFits && conversion.outputAddress() <= kLargestListedAddress && conversion.outputUniverse() != 0;
}

// A set fits when it names a target channel for each listed conversion: with channels 1 and 2
// listed, a set naming 1, 2 and 5 is offered and one naming 1 and 5 is not. It works on its
// arguments alone, which lets refreshCaptureSets run it away from the main thread.
std::vector<std::shared_ptr<CaptureSet>> DeskSyncWindowModel::offeredCaptureSets(
    DeskSyncVariant variant, const std::vector<std::shared_ptr<CaptureSet>>& sets,
    const std::vector<std::shared_ptr<Conversion>>& listed) {
    bool allHaveOne = true;
    const std::set<std::int64_t> channels = channelNumbers(listed, allHaveOne);
    // One conversion without a channel rules out all sets, since no set could drive the console
    // for it.
    if (listed.empty() || !allHaveOne || channels.empty()) return {};
    std::set<Dimensions> dimensions;
    for (const auto& conversion : listed) dimensions.insert(conversion->dimensions());
    const bool array = variant == DeskSyncVariant::array;
    // An array window needs one common grid shape, because a point number refers to a position in
    // that grid. Map windows skip both dimension checks.
    if (array && dimensions.size() != 1) return {};
    std::vector<std::shared_ptr<CaptureSet>> offered;
    for (const auto& set : sets) {
        if (set->type() != (array ? ConversionTypeGroup::array : ConversionTypeGroup::map)) continue;
        if (array && set->dimensions() != *dimensions.begin()) continue;
        const std::set<std::int64_t> named = set->targetChannels();
        // Both ranges come from std::set and are therefore sorted, as std::includes requires.
        if (std::includes(named.begin(), named.end(), channels.begin(), channels.end())) offered.push_back(set);
    }
    return offered;
}

// Has to run after the model is owned by a shared_ptr: shared_from_this would throw in the
// constructor. The view is stored first so that the publish below reaches it.
void DeskSyncWindowModel::viewDidLoad(DeskSyncView* view, Display& display, ConversionSelection& selection) {
    view_ = view;
    if (const auto console = this->console()) {
        state_.autoCapture = console->autoCapture();
        state_.sneakTime = console->sneakTimeText();
        console->addObserver(shared_from_this());
    }
    // No conversions are listed yet, so this puts the variant's buttons into their empty state
    // before the first publish.
    listed({});
    updateTitleAndCaptureAll();
    display.addDelegate(shared_from_this());
    selection.addDelegate(shared_from_this());
    services_.network.addConsoleConnectionListener(weak_from_this());
}

// Reads the table's rows rather than the runner's list, which spares the main thread a wait on the
// queue.
std::vector<std::shared_ptr<Conversion>> DeskSyncWindowModel::listedConversions() const {
    std::vector<std::shared_ptr<Conversion>> list;
    for (const ConversionSync& row : conversions_.rows()) list.push_back(row.conversion);
    return list;
}

void DeskSyncWindowModel::publish() {
    if (view_) view_->showState(state_);
}

void DeskSyncWindowModel::updateTitleAndCaptureAll() {
    const std::shared_ptr<Console> console = this->console();
    // Tests the identifiers and not the pop-up titles, because the titles hold a placeholder entry
    // when no set is offered.
    const bool automatic = console && console->autoCapture() && !setIdentifiers_.empty();
    state_.title = std::string(titlePrefix()) + (automatic ? " [Auto]" : " [Manual]");
    // During a run the button belongs to beginAutoCapture, which shows "Stop"; a console change
    // must not overwrite that.
    if (!running_) {
        state_.captureAllTitle = "Capture All";
        state_.captureAllEnabled = automatic;
    }
    publish();
}

void DeskSyncWindowModel::conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // On the selection's queue: a run keeps the list it started with.
    if (runner_->capturing()) return;
    // A run may still start between the check above and this block, in which case setConversions
    // is refused by the runner. The weak pointer lets the window close in the meantime.
    services_.main.async([weak = weak_from_this(), conversions] {
        if (auto self = weak.lock()) self->setConversions(conversions);
    });
}

void DeskSyncWindowModel::setConversions(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    std::vector<std::shared_ptr<Conversion>> kept;
    for (const auto& conversion : conversions)
        if (isListed(variant_, *conversion)) kept.push_back(conversion);
    // The runner goes first because it may refuse; table and buttons then keep the list the run is
    // using.
    if (!runner_->setConversions(kept)) return;
    const std::vector<ConversionSync> rows = runner_->conversions();
    conversions_.refresh(rows, !setIdentifiers_.empty());
    listed(rows);
    publish();
    // Comes after the table refresh, since the listed conversions are read from the table's rows.
    // Until the result arrives, the Auto column still reflects the previously offered sets.
    refreshCaptureSets();
}

// The console's sets and the listed conversions are gathered here before matching moves to the
// window's queue, and the result returns to the main queue. The main queue is captured by
// reference and so must outlive the queued work.
void DeskSyncWindowModel::refreshCaptureSets() {
    const std::shared_ptr<Console> console = this->console();
    auto sets = console ? console->captureSets() : Console::CaptureSetList{};
    services_.queue.async([weak = weak_from_this(), variant = variant_, sets = std::move(sets),
                           listed = listedConversions(), &main = services_.main] {
        auto offered = offeredCaptureSets(variant, sets, listed);
        main.async([weak, offered = std::move(offered)]() mutable {
            if (auto self = weak.lock()) self->fillCaptureSetPopup(std::move(offered));
        });
    });
}

void DeskSyncWindowModel::fillCaptureSetPopup(std::vector<std::shared_ptr<CaptureSet>> sets) {
    std::vector<std::string> titles;
    std::vector<Uuid> identifiers;
    for (const auto& set : sets) {
        const std::string label = set->label();
        titles.push_back(label.empty() ? "No Label" : label);
        identifiers.push_back(set->identifier());
    }
    // The placeholder goes into the titles only. The identifiers stay empty, and that is how the
    // rest of the model knows that no set is offered.
    if (titles.empty()) titles.push_back("No valid sets");
    // The titles are compared too, because renaming a set leaves the list of sets equal while the
    // pop-up text changes.
    if (sets == runner_->offeredSets() && titles == state_.setTitles) return;
    // The chosen set stays chosen while it is offered, wherever it now is.
    const std::optional<Uuid> chosen = state_.selectedSet < setIdentifiers_.size()
                                           ? std::optional<Uuid>(setIdentifiers_[state_.selectedSet])
                                           : std::nullopt;
    // Pointer list, identifiers and titles are replaced together: the selected index is used on
    // all of them, so their order must agree.
    runner_->setOfferedSets(std::move(sets));
    setIdentifiers_ = std::move(identifiers);
    state_.setTitles = std::move(titles);
    // Falls back to the first entry when the chosen set is gone. If it was at index 2 and a set
    // before it was dropped, the loop finds it at index 1.
    state_.selectedSet = 0;
    for (std::size_t i = 0; chosen && i < setIdentifiers_.size(); ++i)
        if (setIdentifiers_[i] == *chosen) state_.selectedSet = i;
    conversions_.refresh(runner_->conversions(), !setIdentifiers_.empty());
    updateTitleAndCaptureAll();
}

void DeskSyncWindowModel::selectSet(std::size_t index) {
    if (index < state_.setTitles.size()) state_.selectedSet = index;
}

// True tells the caller to give up: the user cancelled, or a connection was only just asked for
// and the action has to be pressed again. False means the console was not disconnected and the
// caller may go on.
bool DeskSyncWindowModel::ensureConsoleConnection(std::optional<ConnectOnDemand> kind) {
    const std::shared_ptr<Console> console = this->console();
    const bool subscribe = console && console->subscribeForChanges();
    if (services_.network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected) {
        Alert alert{.style = Alert::Style::informational,
                    .title = "Connect to console",
                    .text = subscribe ? "A console connection is required. Do you wish to connect and sync all "
                                        "channels and capture set targets with the console?"
                                      : "A console connection is required. Do you wish to connect and sync all "
                                        "capture set targets with the console?",
                    .buttons = {"Connect", "Cancel"}};
        // Zero is the first button, Connect; any other answer counts as a cancel.
        if (services_.alerts.runModal(alert) != 0) return true;
        // The status is read again because the link may have come up while the alert was open.
        if (services_.network.consoleConnectionStatus() == ConsoleConnectionStatus::disconnected) {
            services_.network.syncConsole(subscribe ? std::optional(ConnectOnDemand::initialSync) : kind);
            return true;
        }
    }
    // A console that subscribes for changes gets no extra request over an existing link; the
    // others are synced on each call.
    if (!subscribe) services_.network.syncConsole(kind);
    return false;
}

// Captures with the console driven only if auto capture is on and the chosen set has a target for
// this point. With 9 targets, point 12 becomes a manual run, which needs no console connection
// here.
void DeskSyncWindowModel::syncPoint(int point) {
    userInfo(capturePointLine());
    // One run per window: a press during a run is refused.
    if (running_ || runner_->capturing()) return;
    const std::shared_ptr<CaptureSet> set = runner_->offeredSet(state_.selectedSet);
    const std::shared_ptr<Console> console = this->console();
    // Decided before asking for a connection, so a manual press does not bring up the alert.
    const bool automatic = console && console->autoCapture() && pointHasTarget(point, set);
    if (automatic && ensureConsoleConnection(std::nullopt)) return;
    runner_->beginCapture(automatic, {point}, state_.selectedSet);
}

// One button both starts and stops. The runner is asked whether a run exists, so this press also
// stops a run begun from a single point's button.
void DeskSyncWindowModel::beginAutoCapture() {
    // Stop needs neither the link nor an offered set.
    if (runner_->capturing()) {
        runner_->stop();
        state_.captureAllTitle = "Capture All";
        // Stopping is not immediate, as the current point is still finished. The button stays
        // disabled until runFinished works out its state again.
        state_.captureAllEnabled = false;
        publish();
        return;
    }
    const std::shared_ptr<CaptureSet> set = runner_->offeredSet(state_.selectedSet);
    const std::set<int> points = captureAllPoints(set);
    if (points.empty()) return;
    if (ensureConsoleConnection(std::nullopt)) return;
    if (!runner_->beginCapture(true, points, state_.selectedSet)) return;
    // Set only after the runner accepted the run, so a refusal leaves the button as it was.
    state_.captureAllTitle = "Stop";
    state_.captureAllEnabled = true;
    publish();
}

void DeskSyncWindowModel::changeAutoCapture(bool on) {
    const std::shared_ptr<Console> console = this->console();
    if (!console) return;
    console->setAutoCapture(on);
    // Stored before the notification so that this model's own observer method finds no difference
    // and returns; the title is then updated once, below.
    state_.autoCapture = on;
    console->notifyAutoCaptureChanged();
    updateTitleAndCaptureAll();
    services_.store.save(true);
}

// Text that is not a number leaves the console's time alone, and the field goes back to it.
// Readable text is limited to the range first: 2.5 is stored as 2500, 75 as 60000 and -1 as 0.
void DeskSyncWindowModel::commitSneakTime(std::string_view text) {
    const std::shared_ptr<Console> console = this->console();
    if (console) {
        if (const std::optional<double> seconds = readDouble(text)) {
            const double clamped = std::clamp(*seconds, 0.0, kLargestSneakSeconds);
            console->setSneakTime(static_cast<std::int64_t>(clamped * 1000.0));
            console->notifySneakTimeChanged();
        }
        // Read back from the console so that the field shows the stored time in its usual format,
        // not the text as typed.
        state_.sneakTime = console->sneakTimeText();
        publish();
    }
    services_.store.save(true);
}

// The result is dropped because no later step depends on the connection.
void DeskSyncWindowModel::refreshTargetChannels() { (void)ensureConsoleConnection(ConnectOnDemand::targetChannels); }

// Captured marks are kept per variant, so the array and map models each define their own reset.
void DeskSyncWindowModel::resetSyncStatus() {}

void DeskSyncWindowModel::displayRefresh(bool, bool openedShow) {
    services_.main.async([weak = weak_from_this(), openedShow] {
        auto self = weak.lock();
        if (!self) return;
        if (openedShow) {
            // The old show's run ends before the window goes: its channels are released and
            // nothing more is written or saved.
            self->runner_->abandon();
            if (self->view_) self->view_->closeWindow();
            // The window is closing, so the table redraw below is skipped.
            return;
        }
        self->conversionsChanged();
    });
}

// The tint covers any status but disconnected, while the sets are matched again only once
// connected, because their fit depends on target channels that a sync may have brought in.
void DeskSyncWindowModel::consoleConnectionStatusChanged(ConsoleConnectionStatus status) {
    state_.consoleTint = status == ConsoleConnectionStatus::disconnected ? "" : "PMGreen";
    publish();
    if (status == ConsoleConnectionStatus::connected) refreshCaptureSets();
}

// The comparison filters out the echo of this window's own change; a change made elsewhere passes
// and updates the title.
void DeskSyncWindowModel::consoleAutoCaptureChanged(Console& console) {
    if (state_.autoCapture == console.autoCapture()) return;
    state_.autoCapture = console.autoCapture();
    updateTitleAndCaptureAll();
}

// Compares the formatted text, so two times that read the same cause no redraw.
void DeskSyncWindowModel::consoleSneakTimeChanged(Console& console) {
    const std::string text = console.sneakTimeText();
    if (state_.sneakTime == text) return;
    state_.sneakTime = text;
    publish();
}

void DeskSyncWindowModel::runStarted(const std::vector<int>& points, const std::string& text) {
    // Set before showButtons, which derives the enabled state of every capture button from it.
    running_ = true;
    state_.setsEnabled = false;
    state_.closable = false;
    state_.progressVisible = true;
    state_.progressText = text;
    state_.progress = 0;
    // Clears the captured marks of the points in this run; other points keep theirs.
    showButtons(points, false);
    publish();
}

void DeskSyncWindowModel::showProgressText(const std::string& text) {
    state_.progressText = text;
    publish();
}

void DeskSyncWindowModel::pointCaptured(int point, double progress) {
    state_.progress = progress;
    showButtons({point}, true);
    publish();
}

// running_ has to drop first: both showButtons and updateTitleAndCaptureAll read it, and otherwise
// the buttons would stay disabled and the title at "Stop". The last call also publishes the state
// set here.
void DeskSyncWindowModel::runFinished(const std::vector<int>& points) {
    running_ = false;
    state_.progressVisible = false;
    state_.progress = 100;
    state_.setsEnabled = true;
    state_.closable = true;
    // No captured value is passed, so points captured before a stop keep their marks.
    showButtons(points, std::nullopt);
    updateTitleAndCaptureAll();
}

// The runner's list is the same during a run, so this redraws just the visible rows with their new
// values.
void DeskSyncWindowModel::conversionsChanged() {
    conversions_.refresh(runner_->conversions(), !setIdentifiers_.empty());
}

std::shared_ptr<DeskSyncArrayModel> DeskSyncArrayModel::make(Services services) {
    return std::make_shared<DeskSyncArrayModel>(std::move(services));
}

// The points come from the set's own grid, which matches the listed conversions because sets of
// other dimensions are not offered. Without a set there is nothing to run.
std::set<int> DeskSyncArrayModel::captureAllPoints(const std::shared_ptr<CaptureSet>& set) const {
    if (!set) return {};
    const auto points = indexSetRows(set->dimensions());
    return {points.begin(), points.end()};
}

// Targets are indexed by point: 9 targets cover points 0 to 8. A negative point becomes a huge
// number in the cast and fails the test.
bool DeskSyncArrayModel::pointHasTarget(int point, const std::shared_ptr<CaptureSet>& set) const {
    return set && static_cast<std::size_t>(point) < set->targets().size();
}

// Collects the union of grid points over the listed conversions, so a button is usable if at least
// one of them has that point. Publishing is left to the caller.
void DeskSyncArrayModel::listed(const std::vector<ConversionSync>& rows) {
    available_.clear();
    for (const ConversionSync& row : rows)
        for (int point : indexSetRows(row.conversion->dimensions())) available_.insert(point);
    showButtons({}, std::nullopt);
}

// Marks change only for the given points and only if a captured value is passed, whereas the
// enabled state is worked out again for all 27 cells on each call. Points outside the grid are
// ignored.
void DeskSyncArrayModel::showButtons(const std::vector<int>& points, std::optional<bool> captured) {
    for (int point : points)
        if (captured && point >= 0 && point < 27) state_.grid[static_cast<std::size_t>(point)].captured = *captured;
    // While a run is under way no capture button can be pressed.
    for (int point = 0; point < 27; ++point)
        state_.grid[static_cast<std::size_t>(point)].enabled = !running_ && available_.contains(point);
}

// Clears the button marks alone; the synced state in the conversion table stays.
void DeskSyncArrayModel::resetSyncStatus() {
    for (PointButton& button : state_.grid) button.captured = false;
    publish();
}

std::shared_ptr<DeskSyncMapModel> DeskSyncMapModel::make(Services services) {
    return std::make_shared<DeskSyncMapModel>(std::move(services));
}

// Takes every table row and ignores the set, because a map's points come from the listed
// conversions and not from grid dimensions.
std::set<int> DeskSyncMapModel::captureAllPoints(const std::shared_ptr<CaptureSet>&) const {
    std::set<int> rows;
    for (int row = 0; row < mapPoints_.rowCount(); ++row) rows.insert(row);
    return rows;
}

bool DeskSyncMapModel::pointHasTarget(int point, const std::shared_ptr<CaptureSet>& set) const {
    return set && static_cast<std::size_t>(point) < set->targets().size();
}

// Reloading also clears the captured marks, so a new list starts with no point marked.
void DeskSyncMapModel::listed(const std::vector<ConversionSync>& rows) { mapPoints_.reload(rows); }

// The table model signals its own changes to the view, so unlike the array grid these buttons do
// not depend on a publish.
void DeskSyncMapModel::showButtons(const std::vector<int>& points, std::optional<bool> captured) {
    if (captured) mapPoints_.setCaptured(points, *captured);
    mapPoints_.setButtonsEnabled(!running_);
}

void DeskSyncMapModel::resetSyncStatus() {
    std::vector<int> rows;
    for (int row = 0; row < mapPoints_.rowCount(); ++row) rows.push_back(row);
    mapPoints_.setCaptured(rows, false);
}

}  // namespace pelomar
