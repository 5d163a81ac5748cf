/*
 * Runs the quick calibration window: it lists the selected array conversions, shows the points of
 * one of them, and captures, recalls, edits, fits or clears points. The lists, selections and
 * shownPoints_ belong to the main queue. Longer actions run as jobs on the calibration queue: a
 * job copies what it needs from the main queue, works through the conversions one by one, saves
 * once and posts its progress back. Since both queues can change a conversion's points, edits of
 * single points go through modifyCalibrationPoints and replace a point object rather than write
 * into it.
 */
#include "shell/calibration/QuickCalibrationViewController.h"

#include <algorithm>
#include <cmath>

#include "app/General/Log.h"
#include "app/General/LogLines.h"
#include "app/dispatch/Queue.h"
#include "calibration/QuickCalibration.h"
#include "model/Conversion.h"
#include "model/Formatting.h"
#include "model/TextEntry.h"
#include "shell/calibration/CalibrationPorts.h"
#include "shell/ports/AlertPanel.h"
#include "shell/ports/ShowStore.h"
#include "spatial/SpatialKinds.h"

namespace pelomar {
namespace {

bool confirmed(AlertPanel& alerts, std::string title, std::string text, std::string button) {
    // The action button stands first, so answer 0 means go ahead and every other answer counts as
    // Cancel.
    return alerts.runModal(Alert{Alert::Style::warning, std::move(title), std::move(text), {std::move(button), "Cancel"}}) == 0;
}

// An axis without a value gives an empty cell, which keeps it apart from a value of 0.
std::string coordinateText(const std::optional<double>& value) { return value ? formatNumber(*value) : std::string(); }

bool contains(const std::vector<std::size_t>& rows, std::size_t row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

QuickCalibrationViewController::QuickCalibrationViewController(Services services) : services_(services) {}

// Registers the controller here and not in the constructor, because shared_from_this works only
// once a shared_ptr owns the object.
void QuickCalibrationViewController::viewDidLoad(Display& display, ConversionSelection& selection) {
    updateButtons();
    updateInputFields();
    display.addDelegate(shared_from_this());
    selection.addDelegate(shared_from_this());
}

void QuickCalibrationViewController::viewDidAppear() { systemInfo("[Display] Quick Calibration"); }

void QuickCalibrationViewController::conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // The copy of the list outlives the caller's vector, and the weak pointer keeps a waiting call
    // from holding a closed window's controller alive.
    services_.main.async([weak = weak_from_this(), conversions] {
        if (auto self = weak.lock()) self->takeSelection(conversions);
    });
}

// An opened show takes precedence over a full refresh, since the window closes and a reload would
// be pointless. With neither flag set nothing is posted.
void QuickCalibrationViewController::displayRefresh(bool fullRefresh, bool openedShow) {
    // A newly opened show leaves the listed conversions stale.
    if (openedShow) {
        services_.main.async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->services_.view.close();
        });
    } else if (fullRefresh) {
        services_.main.async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->reloadConversions();
        });
    }
}

void QuickCalibrationViewController::takeSelection(std::vector<std::shared_ptr<Conversion>> conversions) {
    // Everything called below reads conversions_, so the filtered list has to be in place first.
    conversions_ = arrayConversions(conversions);
    reloadConversions();
    updateButtons();
    updateInputFields();
}

std::optional<ConversionRow> QuickCalibrationViewController::conversionRow(std::size_t row) const {
    // A row past the end gives none instead of reading outside the list.
    if (row >= conversions_.size()) return std::nullopt;
    const Conversion& c = *conversions_[row];
    const Dimensions dimensions = c.dimensions();
    return ConversionRow{c.hasEnoughCalibrationPoints(), c.label(), std::string(title(dimensions)),
                         std::to_string(calibrationPointsNeeded(dimensions)),
                         std::to_string(c.calibrationPoints()->size())};
}

// Reads the point from shownPoints_, not from the conversion, so the rows stay put while a job
// changes the conversion's list; reloadPoints brings the two together again.
std::optional<PointRow> QuickCalibrationViewController::pointRow(std::size_t row) const {
    const std::shared_ptr<Conversion> conversion = selectedConversion();
    if (!conversion || row >= shownPoints_.size()) return std::nullopt;
    const CalibrationPoint& point = *shownPoints_[row];
    const DimensionAxes axes = axesOf(conversion->dimensions());
    // The second group tells which cells are in use: an axis cell only when the conversion's
    // dimensions include that axis, the output cell in every case.
    return PointRow{{coordinateText(point.inputX), coordinateText(point.inputY), coordinateText(point.inputZ),
                     logValueText(point.output)},
                    {axes.x, axes.y, axes.z, true}};
}

std::shared_ptr<Conversion> QuickCalibrationViewController::selectedConversion() const {
    // The range is tested on each call because conversions_ can be replaced by a shorter list
    // while the row number is still the old one.
    if (!selectedConversionRow_ || *selectedConversionRow_ >= conversions_.size()) return nullptr;
    return conversions_[*selectedConversionRow_];
}

void QuickCalibrationViewController::selectConversionRow(std::optional<std::size_t> row) {
    // A row outside the list counts as no selection, which empties the points table through
    // reloadPoints.
    selectedConversionRow_ = row && *row < conversions_.size() ? row : std::nullopt;
    reloadPoints();
    updateButtons();
}

void QuickCalibrationViewController::selectPointRows(std::vector<std::size_t> rows) {
    // std::unique drops only neighbouring duplicates, so the rows are sorted first. With three
    // points shown, {4, 1, 4} becomes {1, 4} and then {1}. removeSelectedPoints relies on the
    // order when it takes the front row as the lowest.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [this](std::size_t row) { return row >= shownPoints_.size(); });
    selectedPointRows_ = std::move(rows);
}

// Derives the state of every button from the lists, so it has to be called after each change of
// the conversions, their points or the selected row. Capture and recall need only a conversion,
// clear needs points, update needs enough of them.
void QuickCalibrationViewController::updateButtons() {
    QuickCalibrationButtons buttons;
    buttons.captureAll = buttons.recallFromAll = !conversions_.empty();
    buttons.clearAll = std::any_of(conversions_.begin(), conversions_.end(),
                                   [](const auto& c) { return !c->calibrationPoints()->empty(); });
    // One conversion with enough points is sufficient, because updateJob leaves out those that
    // lack them.
    buttons.updateAll = std::any_of(conversions_.begin(), conversions_.end(),
                                    [](const auto& c) { return c->hasEnoughCalibrationPoints(); });
    // Without a selected conversion these buttons keep the defaults of the new
    // QuickCalibrationButtons.
    if (const std::shared_ptr<Conversion> selected = selectedConversion()) {
        buttons.captureSelected = buttons.recallFromSelected = buttons.capturePointsOutput = true;
        buttons.clearSelected = !selected->calibrationPoints()->empty();
        buttons.updateSelected = selected->hasEnoughCalibrationPoints();
    }
    services_.view.showButtons(buttons);
}

void QuickCalibrationViewController::updateInputFields() { services_.view.showExtents(sharedExtentTexts(conversions_)); }

void QuickCalibrationViewController::reloadConversions() {
    // The stale row is dropped before the view reloads, so the tables are not refilled with a
    // selection beyond the new list.
    if (selectedConversionRow_ && *selectedConversionRow_ >= conversions_.size()) selectedConversionRow_.reset();
    services_.view.reloadConversions();
    // The selected conversion's points may have changed with the counts.
    reloadPoints();
}

void QuickCalibrationViewController::reloadPoints() {
    const std::shared_ptr<Conversion> selected = selectedConversion();
    // Copies the list but shares the point objects. Their pointers serve as identities:
    // commitPointCell and removeSelectedPoints look them up in the conversion's current list.
    shownPoints_ = selected ? *selected->calibrationPoints() : CalibrationPointList{};
    // Row numbers past the new end would select nothing that is shown; those still in range stay
    // selected.
    std::erase_if(selectedPointRows_, [this](std::size_t row) { return row >= shownPoints_.size(); });
    services_.view.reloadPoints();
}

std::vector<std::size_t> QuickCalibrationViewController::clickedOrSelectedPointRows() const {
    // A click inside the selection means the whole selection, a click outside it only that row:
    // with rows 1 and 2 selected, clicking 2 gives {1, 2} and clicking 5 gives {5}. Without a
    // click the selection is used.
    if (!clickedPointRow_ || contains(selectedPointRows_, *clickedPointRow_)) return selectedPointRows_;
    return {*clickedPointRow_};
}

// Applies a typed extent to every listed conversion after a question. False means there was no
// conversion or the text was not valid; a valid entry gives true even when the operator cancels.
bool QuickCalibrationViewController::commitExtent(ExtentField field, std::string_view text) {
    if (conversions_.empty()) return false;
    logTextEntered("Input Min/Max", text);
    if (!isValidNumericEntry(text)) {
        services_.view.showExtentInvalid(field);
        return false;
    }
    if (confirmed(services_.alerts, "Update all?",
                  "Update all displayed conversions with the input entered? This cannot be undone.", "Update"))
        applyExtentEntry(conversions_, field, text);
    // Runs after Cancel too, so the typed text gives way to the value the conversions really
    // share, or "-".
    updateInputFields();
    services_.store.save(true);
    return true;
}

// Takes a typed point cell and returns the text the cell should show afterwards. It first works
// out the new value, then swaps in a changed copy of the point, in the conversion and in
// shownPoints_. None is returned when no conversions are listed, and the typed text itself when
// the row is not shown.
std::optional<std::string> QuickCalibrationViewController::commitPointCell(std::size_t row, PointColumn column,
                                                                           std::string_view text) {
    if (conversions_.empty()) return std::nullopt;
    logTextEntered("Input Min/Max", text);
    const std::shared_ptr<Conversion> conversion = selectedConversion();
    if (!conversion || row >= shownPoints_.size()) return std::string(text);

    // The new value of the edited point, or none when it keeps its values.
    std::optional<double> newValue;
    const CalibrationPoint& shown = *shownPoints_[row];
    switch (column) {
        case PointColumn::inputX:
        case PointColumn::inputY:
        case PointColumn::inputZ: {
            // An axis the point was not taken on stays without a value.
            const std::optional<double>& current = column == PointColumn::inputX   ? shown.inputX
                                                   : column == PointColumn::inputY ? shown.inputY
                                                                                   : shown.inputZ;
            // The current value is the base for a relative entry. Text that is not valid leaves
            // newValue empty, and so the point as it was.
            if (current && isValidNumericEntry(text)) newValue = parseNumericEntry(text, *current);
            break;
        }
        case PointColumn::output: {
            const std::optional<double> entered = readDouble(text);
            if (!entered) break;
            const ConversionType type = conversion->conversionType();
            // Whole-number outputs are rounded and kept within 16 bits: 12.4 becomes 12, -3
            // becomes 0 and 70000 becomes 65535. Other array outputs are taken as typed, and
            // intensities are held to 0 to 100 percent, so 130 becomes 100. For the remaining
            // kinds newValue stays empty.
            if (type == ConversionType::array && conversion->integerOutput())
                newValue = std::clamp(std::round(*entered), 0.0, 65535.0);
            else if (type == ConversionType::array)
                newValue = *entered;
            else if (type == ConversionType::arrayIntensity)
                newValue = std::clamp(*entered, 0.0, 100.0);
            break;
        }
    }
    if (newValue) {
        // The point object is shared with the conversion's list, so the change goes into a copy; a
        // job that still holds the old point sees its values unchanged.
        std::shared_ptr<CalibrationPoint> changed = shown.copy();
        switch (column) {
            case PointColumn::inputX: changed->inputX = newValue; break;
            case PointColumn::inputY: changed->inputY = newValue; break;
            case PointColumn::inputZ: changed->inputZ = newValue; break;
            case PointColumn::output: changed->output = *newValue; break;
        }
        // Kept before the row is overwritten below, as the lookup in the conversion's list goes by
        // this pointer.
        const std::shared_ptr<CalibrationPoint> original = shownPoints_[row];
        conversion->modifyCalibrationPoints([&](const CalibrationPointList& points) {
            CalibrationPointList copy = points;
            // The shown row's point, wherever a job has moved it meanwhile; gone, nothing.
            auto at = std::find(copy.begin(), copy.end(), original);
            if (at != copy.end()) *at = changed;
            return copy;
        });
        // Without this the next edit of the row would look for the replaced point and find
        // nothing.
        shownPoints_[row] = changed;
    }
    services_.store.save(true);
    // Reads the cell back from the shown point, so a refused entry returns the old text and a
    // clamped one the value actually stored.
    return pointRow(row)->text[static_cast<std::size_t>(column)];
}

// Jobs.

QuickCalibrationViewController::Snapshot QuickCalibrationViewController::snapshot() {
    // Taken in one step on the main queue, so the list, the selected conversion and the selected
    // rows belong together.
    return Snapshot{conversions_, selectedConversion(), selectedPointRows_};
}

// The job holds a strong pointer, unlike the updates posted to the view: the controller lives
// until the job has run, even when the window closes first.
void QuickCalibrationViewController::startJob(void (QuickCalibrationViewController::*job)(bool), bool selected) {
    services_.calibrationQueue.async([self = shared_from_this(), job, selected] { ((*self).*job)(selected); });
}

// Shows the bar's state on the main queue. jobRunning is passed at the start and end of a job;
// left out, as in postAdvance, it leaves the running state alone.
void QuickCalibrationViewController::postProgress(ProgressBar bar, bool hidden, double value,
                                                  std::optional<bool> jobRunning) {
    services_.main.async([weak = weak_from_this(), bar, hidden, value, jobRunning] {
        auto self = weak.lock();
        if (!self) return;
        self->services_.view.showProgress(bar, hidden, value);
        if (jobRunning) self->services_.view.setJobRunning(*jobRunning);
    });
}

void QuickCalibrationViewController::postAdvance(ProgressBar bar, std::size_t index, int step) {
    // Whole steps: with more than 100 items the bar stays at 0 until the end.
    postProgress(bar, false, static_cast<double>((static_cast<int>(index) + 1) * step));
}

// Ends a job in a single step on the main queue: buttons, bar, running state and table change
// together. pointsTable picks the points table alone; otherwise the conversions are reloaded,
// which brings the points along.
void QuickCalibrationViewController::postFinish(ProgressBar bar, bool pointsTable) {
    services_.main.async([weak = weak_from_this(), bar, pointsTable] {
        auto self = weak.lock();
        if (!self) return;
        self->updateButtons();
        self->services_.view.showProgress(bar, true, 100);
        self->services_.view.setJobRunning(false);
        if (pointsTable)
            self->reloadPoints();
        else
            self->reloadConversions();
    });
}

namespace {

// Integer division: three items give a step of 33, so the bar shows 33, 66 and 99 before the job's
// end sets it to 100. The test for zero avoids a division by zero when the list is empty.
int stepFor(std::size_t items) { return items == 0 ? 0 : 100 / static_cast<int>(items); }

}  // namespace

// Turns the level received at the conversion's output address into the unit its points use. An
// array takes the raw level, 0 to 255 or 0 to 65535 with bit16. An intensity takes whole percent:
// 128 of 255 is 50.2 and gives 50. The other kinds give 0.
double QuickCalibrationViewController::receivedOutput(const Conversion& conversion) {
    const std::int64_t universe = conversion.outputUniverse();
    const std::int64_t address = conversion.outputAddress();
    const bool bit16 = conversion.bit16();
    const double level = services_.engine.receivedLevel(universe, address, bit16);
    switch (conversion.conversionType()) {
        case ConversionType::array: return level;
        case ConversionType::arrayIntensity: return std::round(level / (bit16 ? 65535.0 : 255.0) * 100.0);
        case ConversionType::map:
        case ConversionType::mapIntensity:
        case ConversionType::sourceTargetPanTilt:
        case ConversionType::sourceTargetDistance:
        case ConversionType::sourceTargetDistanceIntensity: return 0;
    }
    return 0;
}

// Asks no question first, because capturing appends points and replaces none.
void QuickCalibrationViewController::captureAll() {
    userInfo("[Button] Capture All conversions");
    userInfo("[Action] Capture point");
    startJob(&QuickCalibrationViewController::captureJob, false);
}

void QuickCalibrationViewController::captureSelected() {
    userInfo("[Button] Capture Selected conversion");
    userInfo("[Action] Capture point");
    startJob(&QuickCalibrationViewController::captureJob, true);
}

// Common start of the capture and recall jobs, called on the calibration queue. None means that a
// job for the selected conversion found no selection; the bar has not been shown then, so the
// caller may simply return. In every other case the caller must finish with postFinish, or the
// window stays in its running state.
std::optional<std::vector<std::shared_ptr<Conversion>>> QuickCalibrationViewController::beginJob(bool selected,
                                                                                               ProgressBar bar) {
    // The job waits here until the main queue has made the copy. The selection is therefore the
    // one at the job's start, not at the press of the button.
    const Snapshot taken = services_.main.sync([this] { return snapshot(); });
    if (selected && !taken.selected) return std::nullopt;
    postProgress(bar, false, 0, true);
    if (selected) return std::vector<std::shared_ptr<Conversion>>{taken.selected};
    return taken.conversions;
}

// Adds one point to each listed conversion: the input from its coordinate's pose, the output from
// the received level. The poses come from one snapshot for the whole run, while the levels are
// read conversion by conversion.
void QuickCalibrationViewController::captureJob(bool selected) {
    const auto listed = beginJob(selected, ProgressBar::capture);
    if (!listed) return;
    const std::vector<std::shared_ptr<Conversion>>& list = *listed;
    const int step = stepFor(list.size());
    const std::optional<std::vector<CalibrationPose>> poses = services_.engine.coordinatePoses();
    // No poses means networking has not started. The bar is already showing, so the job still has
    // to post its end; nothing was changed, so nothing is saved.
    if (!poses) {
        postFinish(ProgressBar::capture, false);
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        Conversion& conversion = *list[i];
        const std::int64_t coordinate = conversion.coordinateIdentifier();
        const auto pose = std::find_if(poses->begin(), poses->end(),
                                       [&](const CalibrationPose& p) { return p.identifier == coordinate; });
        // A conversion whose coordinate is not in the snapshot gets no point, and the bar does not
        // advance for it.
        if (pose == poses->end()) continue;
        const DimensionAxes axes = axesOf(conversion.dimensions());
        auto point = std::make_shared<CalibrationPoint>();
        // Axes the conversion does not use stay without a value, not 0; commitPointCell later
        // refuses to fill them.
        if (axes.x) point->inputX = pose->pose.x;
        if (axes.y) point->inputY = pose->pose.y;
        if (axes.z) point->inputZ = pose->pose.z;
        point->output = receivedOutput(conversion);
        // The function works on the list as it is now, so points edited or removed on the main
        // queue since the job began are not brought back.
        conversion.modifyCalibrationPoints([&](const CalibrationPointList& points) {
            CalibrationPointList copy = points;
            copy.push_back(point);
            return copy;
        });
        postAdvance(ProgressBar::capture, i, step);
    }
    services_.store.save(true);
    postFinish(ProgressBar::capture, false);
}

void QuickCalibrationViewController::recallFromAll() {
    userInfo("[Button] Recall From All conversions");
    recallPoints(false);
}

void QuickCalibrationViewController::recallFromSelected() {
    userInfo("[Button] Recall From Selected conversion");
    recallPoints(true);
}

// The answer is awaited before the job is queued, so Cancel leaves the existing points untouched.
// `selected` is handed on to recallJob, which looks up the conversion itself.
void QuickCalibrationViewController::recallPoints(bool selected) {
    if (!confirmed(services_.alerts, "Recall points from existing Input/Output data?",
                   "If you continue, all existing calibration points will be removed and new calibration points will "
                   "be created using the existing Input/Output data. This cannot be undone.",
                   "Continue"))
        return;
    userInfo("[Action] Recall from conversions");
    startJob(&QuickCalibrationViewController::recallJob, selected);
}

void QuickCalibrationViewController::recallJob(bool selected) {
    const auto listed = beginJob(selected, ProgressBar::recall);
    if (!listed) return;
    const std::vector<std::shared_ptr<Conversion>>& list = *listed;
    const int step = stepFor(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Both calls replace the whole list, so no point captured earlier is mixed with those made
        // from the grid.
        list[i]->setCalibrationPoints({});
        list[i]->setCalibrationPoints(gridCalibrationPoints(*list[i]));
        postAdvance(ProgressBar::recall, i, step);
    }
    services_.store.save(true);
    postFinish(ProgressBar::recall, false);
}

void QuickCalibrationViewController::captureOutputForSelectedPoints() {
    userInfo("[Action] Capture output for points");
    // The conversion is fixed now, but the rows are read when the job starts; captureOutputJob
    // compares the two and gives up if another conversion has been selected meanwhile.
    std::shared_ptr<Conversion> conversion = selectedConversion();
    if (!conversion) return;
    services_.calibrationQueue.async(
        [self = shared_from_this(), conversion] { self->captureOutputJob(conversion); });
}

void QuickCalibrationViewController::captureOutputJob(const std::shared_ptr<Conversion>& conversion) {
    const Snapshot taken = services_.main.sync([this] { return snapshot(); });
    // The selected rows are those of the conversion still selected, or of none.
    if (taken.selected != conversion || taken.selectedPointRows.empty()) return;
    postProgress(ProgressBar::capture, false, 0, true);
    const int step = stepFor(taken.selectedPointRows.size());
    for (std::size_t i = 0; i < taken.selectedPointRows.size(); ++i) {
        const std::size_t index = taken.selectedPointRows[i];
        // Each point takes the level received when it is reached.
        const double output = receivedOutput(*conversion);
        conversion->modifyCalibrationPoints([&](const CalibrationPointList& points) {
            CalibrationPointList copy = points;
            // The list may have become shorter since the rows were taken; an index past its end
            // changes nothing.
            if (index < copy.size()) {
                copy[index] = copy[index]->copy();
                copy[index]->output = output;
            }
            return copy;
        });
        postAdvance(ProgressBar::capture, i, step);
    }
    services_.store.save(true);
    // Only outputs changed, not the number of points, so reloading the points table is enough.
    postFinish(ProgressBar::capture, true);
}

void QuickCalibrationViewController::updateAll() {
    userInfo("[Button] Update All conversions");
    if (!confirmed(services_.alerts, "Perform updates?",
                   "Are you sure you wish to overwrite existing output data? This cannot be undone.", "Update"))
        return;
    // The second question appears only for a mixed list: with three conversions ready and one not,
    // the operator is told that only the three will be updated.
    const bool someLackPoints = std::any_of(conversions_.begin(), conversions_.end(),
                                            [](const auto& c) { return !c->hasEnoughCalibrationPoints(); });
    if (someLackPoints &&
        !confirmed(services_.alerts, "Mixed status",
                   "Some conversions do not have sufficient points to perform updates. If you continue only valid "
                   "conversions will be updated.",
                   "Continue"))
        return;
    userInfo("[Action] Update conversions");
    services_.calibrationQueue.async([self = shared_from_this()] { self->updateJob(false, nullptr); });
}

void QuickCalibrationViewController::updateSelected() {
    userInfo("[Button] Update Selected conversion");
    if (!confirmed(services_.alerts, "Perform updates?",
                   "Are you sure you wish to overwrite existing output data? This cannot be undone.", "Update"))
        return;
    // The target is the conversion selected as the operator confirms.
    userInfo("[Action] Update conversions");
    services_.calibrationQueue.async(
        [self = shared_from_this(), target = selectedConversion()] { self->updateJob(true, target); });
}

// Fits the output of the target, or of every listed conversion with enough points, and gathers the
// failures. A null target for a selected update returns before the bar is shown, so there is
// nothing to end.
void QuickCalibrationViewController::updateJob(bool selected, const std::shared_ptr<Conversion>& target) {
    if (selected && !target) return;
    std::vector<std::shared_ptr<Conversion>> list;
    if (selected) {
        list.push_back(target);
    } else {
        // Readiness is tested again at the job's start, since points may have been cleared after
        // the operator confirmed.
        for (const auto& c : services_.main.sync([this] { return snapshot(); }).conversions)
            if (c->hasEnoughCalibrationPoints()) list.push_back(c);
    }
    postProgress(ProgressBar::update, false, 0, true);
    // Counts only the conversions to be fitted: two ready ones out of four give steps of 50.
    const int step = stepFor(list.size());
    std::vector<CalibrationFailure> failures;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto result = QuickCalibration::calibrate(*list[i]);
        // A failure does not end the run; the remaining conversions are still fitted and all
        // failures go into one alert.
        if (!result.ok()) failures.push_back({list[i]->label(), result.error()});
        postAdvance(ProgressBar::update, i, step);
    }
    services_.store.save(true);
    postProgress(ProgressBar::update, true, 100, false);
    if (failures.empty()) return;
    // Posted behind the step that hides the bar, so the modal alert does not hold that step up.
    // The alert is built here and captured by value, independent of the job's local list.
    services_.main.async([weak = weak_from_this(), alert = calibrationFailureAlert(failures)] {
        if (auto self = weak.lock()) self->services_.alerts.runModal(alert);
    });
}

void QuickCalibrationViewController::clearAll() {
    userInfo("[Button] Clear All calibration points");
    if (!confirmed(services_.alerts, "Clear calibration?",
                   "Are you sure you wish to clear calibration points for all displayed conversions? This cannot be "
                   "undone.",
                   "Clear All"))
        return;
    // Runs directly on the main queue without a progress bar. The view and buttons are brought up
    // to date only after every list is empty.
    for (const auto& c : conversions_) c->setCalibrationPoints({});
    reloadConversions();
    updateButtons();
    services_.store.save(true);
}

void QuickCalibrationViewController::clearSelected() {
    userInfo("[Button] Clear Selected calibration points");
    if (!confirmed(services_.alerts, "Clear calibration?",
                   "Are you sure you wish to clear calibration points for the selected Conversion? This cannot be "
                   "undone.",
                   "Clear"))
        return;
    // The selection is read after the question has been answered; if there is none, nothing is
    // changed or saved.
    const std::shared_ptr<Conversion> selected = selectedConversion();
    if (!selected) return;
    selected->setCalibrationPoints({});
    reloadConversions();
    updateButtons();
    services_.store.save(true);
}

// Removes the clicked or selected points after a question. The points are dropped from the
// conversion first, then the shown list and selection are rebuilt, and only then is the view told,
// so it never refers to rows the controller still counts otherwise.
void QuickCalibrationViewController::removeSelectedPoints() {
    userInfo("[Button] Clear calibration point(s)");
    const std::shared_ptr<Conversion> conversion = selectedConversion();
    if (!conversion) return;
    const std::vector<std::size_t> rows = clickedOrSelectedPointRows();
    if (rows.empty()) return;
    const bool several = selectedPointRows_.size() >= 2;
    if (!confirmed(services_.alerts, several ? "Remove calibration points?" : "Remove calibration point?",
                   several ? "Are you sure you wish to remove these calibration points? This cannot be undone."
                           : "Are you sure you wish to remove this calibration point? This cannot be undone.",
                   "Remove"))
        return;
    userInfo("[Action] Clear calibration point indexes " + indexSetDescription(rows));
    // The shown rows' points go, wherever a job has moved them meanwhile.
    std::vector<std::shared_ptr<CalibrationPoint>> removed;
    // Collects the points themselves, because the row numbers hold only for shownPoints_ and not
    // for the conversion's current list.
    for (std::size_t row : rows)
        if (row < shownPoints_.size()) removed.push_back(shownPoints_[row]);
    // Filters the list as it stands now, so a point captured by a job in the meantime is kept.
    conversion->modifyCalibrationPoints([&](const CalibrationPointList& points) {
        CalibrationPointList kept;
        for (const auto& point : points)
            if (std::find(removed.begin(), removed.end(), point) == removed.end()) kept.push_back(point);
        return kept;
    });
    shownPoints_ = *conversion->calibrationPoints();
    // The row before the first removed one; none when the first row went.
    selectedPointRows_.clear();
    // The rows are sorted, so the front is the lowest: removing rows 2 and 3 of five selects row
    // 1. The test for more than 0 comes first because the index is unsigned and 0 - 1 would wrap
    // to a huge number.
    if (rows.front() > 0 && rows.front() - 1 < shownPoints_.size()) selectedPointRows_.push_back(rows.front() - 1);
    // The clicked row number would stand for a different point after the removal.
    clickedPointRow_.reset();
    services_.view.removePointRows(rows);
    // Only this conversion's point count and readiness have changed, so its row alone is
    // refreshed.
    if (selectedConversionRow_) services_.view.reloadConversionRow(*selectedConversionRow_);
    updateButtons();
    services_.store.save(true);
}

}  // namespace pelomar
