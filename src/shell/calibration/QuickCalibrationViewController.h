#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Display.h"
#include "model/CalibrationPoint.h"
#include "model/ConversionSelection.h"
#include "shell/calibration/ExtentFields.h"

namespace pelomar {

class AlertPanel;
class CalibrationEngine;
class Conversion;
class ShowStore;
namespace dispatch {
class Queue;
}

enum class ProgressBar { capture, recall, update };

struct QuickCalibrationButtons {
    bool captureAll = false;
    bool captureSelected = false;
    bool recallFromAll = false;
    bool recallFromSelected = false;
    bool updateAll = false;
    bool updateSelected = false;
    bool clearAll = false;
    bool clearSelected = false;
    bool capturePointsOutput = false;
    friend bool operator==(const QuickCalibrationButtons&, const QuickCalibrationButtons&) = default;
};

enum class ConversionColumn { good, label, dimensions, requiredPoints, capturedPoints };
enum class PointColumn { inputX, inputY, inputZ, output };

struct ConversionRow {
    bool good = false;  // enough points: tinted "PMGreen", else "PMRed"
    std::string label;
    std::string dimensions;
    std::string requiredPoints;
    std::string capturedPoints;
    friend bool operator==(const ConversionRow&, const ConversionRow&) = default;
};

struct PointRow {
    std::array<std::string, 4> text;  // by PointColumn
    std::array<bool, 4> editable{};
    friend bool operator==(const PointRow&, const PointRow&) = default;
};

// What the controller may ask of the quick calibration window. The window reads rows and
// the selection back from the controller; a reload keeps the controller's selection.
class QuickCalibrationView {
public:
    virtual ~QuickCalibrationView() = default;
    virtual void reloadConversions() = 0;
    virtual void reloadConversionRow(std::size_t row) = 0;
    virtual void reloadPoints() = 0;
    // The rows go with a slide-up animation; the selection is the controller's again after.
    virtual void removePointRows(const std::vector<std::size_t>& rows) = 0;
    virtual void showButtons(const QuickCalibrationButtons& buttons) = 0;
    virtual void showExtents(const std::array<std::string, 6>& texts) = 0;
    // The entry is not a number: the field says so and keeps editing.
    virtual void showExtentInvalid(ExtentField field) = 0;
    virtual void showProgress(ProgressBar bar, bool hidden, double value) = 0;
    // While a job runs the window cannot be closed, resized or minimised.
    virtual void setJobRunning(bool running) = 0;
    virtual void close() = 0;
};

// The quick calibration window without widgets: the conversions handed over by the main
// window's selection (array ones only), the calibration points of the selected one, the
// shared extents, and the capture, recall, update, clear and remove commands. Main queue
// only, except the jobs, which run one at a time on the calibration queue: each takes what
// it needs from the main queue in one synchronous first step, posts its progress back, and
// changes point lists only by copy-modify-replace.
class QuickCalibrationViewController final : public ConversionSelectionDelegate,
                                             public DisplayDelegate,
                                             public std::enable_shared_from_this<QuickCalibrationViewController> {
public:
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.quickCalibrationQueue";
    static constexpr std::string_view kWindowAutosaveName = "QuickCalibrationWindow";

    struct Services {
        QuickCalibrationView& view;
        AlertPanel& alerts;
        CalibrationEngine& engine;
        ShowStore& store;
        dispatch::Queue& main;
        dispatch::Queue& calibrationQueue;  // serial
    };

    explicit QuickCalibrationViewController(Services services);

    // Main queue. The window has loaded: the buttons and extents, then the controller joins
    // the display ticker and the selection notifier (both hold it weakly).
    void viewDidLoad(Display& display, ConversionSelection& selection);
    void viewDidAppear();

    // Any thread; the work hops to the main queue.
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;
    void displayRefresh(bool fullRefresh, bool openedShow) override;

    // The tables.
    std::size_t conversionRowCount() const { return conversions_.size(); }
    std::optional<ConversionRow> conversionRow(std::size_t row) const;
    // The points as last reloaded: the table's rows do not change under it between reloads.
    std::size_t pointRowCount() const { return shownPoints_.size(); }
    std::optional<PointRow> pointRow(std::size_t row) const;
    const std::vector<std::shared_ptr<Conversion>>& conversions() const { return conversions_; }

    // The operator's selection; the window reports it, reloads restore it.
    void selectConversionRow(std::optional<std::size_t> row);
    std::optional<std::size_t> selectedConversionRow() const { return selectedConversionRow_; }
    void selectPointRows(std::vector<std::size_t> rows);
    const std::vector<std::size_t>& selectedPointRows() const { return selectedPointRows_; }
    // The row a context menu or delete was aimed at, if not the selection.
    void setClickedPointRow(std::optional<std::size_t> row) { clickedPointRow_ = row; }
    std::shared_ptr<Conversion> selectedConversion() const;

    // Editing. Each answers whether the edit ends.
    bool commitExtent(ExtentField field, std::string_view text);
    // The point of `row` (the edited row, whatever is selected); the answer is the cell's
    // text afterwards, none when the edit does not end.
    std::optional<std::string> commitPointCell(std::size_t row, PointColumn column, std::string_view text);

    // The buttons.
    void captureAll();
    void captureSelected();
    void recallFromAll();
    void recallFromSelected();
    void captureOutputForSelectedPoints();
    void updateAll();
    void updateSelected();
    void clearAll();
    void clearSelected();
    // The delete command.
    void removeSelectedPoints();

private:
    struct Snapshot {
        std::vector<std::shared_ptr<Conversion>> conversions;
        std::shared_ptr<Conversion> selected;
        std::vector<std::size_t> selectedPointRows;
    };

    void takeSelection(std::vector<std::shared_ptr<Conversion>> conversions);
    void updateButtons();
    void updateInputFields();
    void reloadConversions();
    void reloadPoints();
    std::vector<std::size_t> clickedOrSelectedPointRows() const;

    // The first step of every job: the conversions, the selected conversion (none when the
    // selected row is gone) and the selected point rows, read together on the main queue.
    Snapshot snapshot();
    void startJob(void (QuickCalibrationViewController::*job)(bool), bool selected);
    void recallPoints(bool selected);
    // The job's snapshot and its list (the selected conversion alone, or all listed), with
    // its bar shown; none when it acts on the selected one and none is selected.
    std::optional<std::vector<std::shared_ptr<Conversion>>> beginJob(bool selected, ProgressBar bar);
    // On the calibration queue.
    void captureJob(bool selected);
    void recallJob(bool selected);
    void captureOutputJob(const std::shared_ptr<Conversion>& conversion);
    void updateJob(bool selected, const std::shared_ptr<Conversion>& target);
    double receivedOutput(const Conversion& conversion);

    void postProgress(ProgressBar bar, bool hidden, double value, std::optional<bool> jobRunning = std::nullopt);
    void postAdvance(ProgressBar bar, std::size_t index, int step);
    // Buttons, bar hidden at 100, the window closable again, the table reloaded.
    void postFinish(ProgressBar bar, bool pointsTable);

    Services services_;
    // Main queue only.
    std::vector<std::shared_ptr<Conversion>> conversions_;
    std::optional<std::size_t> selectedConversionRow_;
    std::vector<std::size_t> selectedPointRows_;
    std::optional<std::size_t> clickedPointRow_;
    CalibrationPointList shownPoints_;
};

}  // namespace pelomar
