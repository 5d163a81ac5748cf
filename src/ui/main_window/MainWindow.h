#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/main_window/ActiveConversionsModel.h"
#include "shell/main_window/ConsolePatchEdits.h"
#include "shell/main_window/OutlineCellEdits.h"
#include "shell/main_window/ConversionTreeModel.h"
#include "shell/main_window/MainWindowController.h"
#include "shell/main_window/OutlineColumns.h"
#include "shell/main_window/OutlineCommands.h"
#include "shell/main_window/OutlineController.h"
#include "shell/main_window/OutlineControllers.h"
#include "shell/main_window/ToolOpenings.h"
#include "ui/main_window/PelomarWindow.h"

class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QCheckBox;
class QToolButton;
class QTreeView;
class QWidget;

namespace pelomar {

class ConversionMonitor;
class IndicatorButton;
class OutlineCellDelegate;

// The main window's widgets: the tools pane, the mode, add and search row, the three
// outlines, the indicator strips, the log console and the status row. It holds no rules:
// the controller decides what it shows, and its buttons only call the controller.
class MainWindow final : public PelomarWindow, public MainWindowView, public OutlineViews, public ToolsPane {
public:
    // Runs a controller command as a task of the main queue (the program's queue adaptor).
    using Perform = std::function<void(const std::function<void()>&)>;

    struct SheetServices {
        LoadingSheets& sheets;
        BackupLink& backup;
        dispatch::Queue& main;
    };

    using OutlineServices = pelomar::OutlineServices;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void setSheetServices(SheetServices services);
    void setController(std::weak_ptr<MainWindowController> controller, Perform perform = {});
    void setOutlineServices(OutlineServices services);
    // Asked when the window is about to close; false keeps it open.
    void setCloseHandler(std::function<bool()> handler) { closeHandler_ = std::move(handler); }
    // Shows a conversion's live monitor as a popover anchored at a point (global coordinates)
    // on the clicked cell's right-hand edge.
    using MonitorPresenter = std::function<void(std::shared_ptr<ConversionMonitor>, QPoint anchor)>;
    void setMonitorPresenter(MonitorPresenter presenter) { monitorPresenter_ = std::move(presenter); }
    // A conversion's input/output editor beside the clicked cell (the same anchor), handed back
    // for the window's weak reference; none when the conversion's scene has no editor yet.
    using InputOutputPresenter =
        std::function<std::optional<std::weak_ptr<ConversionEditor>>(EditorHandover handover, QPoint anchor)>;
    using SmoothingPresenter = std::function<void(std::shared_ptr<Conversion>, QPoint anchor)>;
    void setEditorPresenters(InputOutputPresenter inputOutput, SmoothingPresenter smoothing);
    // The input/output editor opened last, while it is open.
    std::weak_ptr<ConversionEditor> openEditor() const { return openEditor_; }

    void showStatus(const StatusLine& line) override;
    void showShowFileInfo(const std::string& name, const std::string& date) override;
    void setOutputRunning(bool running) override;
    void setConsoleConnected(bool connected) override;
    void showIndicators(IndicatorStrip strip, const std::vector<Indicator>& indicators) override;
    void updateIndicator(IndicatorStrip strip, std::size_t index, const Indicator& indicator) override;
    void showSummaryInfo(const std::string& text) override;
    void showCoordinateInfo(const std::string& text) override;
    std::int64_t selectedEditConversionCount() override;
    void showDisplayMode(Device::DisplayMode mode) override;
    void clearSearch() override;
    // The Find command: the keyboard goes to the search field, unless it is being typed in.
    void displaySearchPane();
    void setToolsPaneVisible(bool visible) override;
    void selectToolsTab(ToolsTab tab) override;
    // A tool's page goes into its tab of the tools pane; the window owns it from then on. A page
    // whose tool opens in a mode takes it through `setMode`.
    using ToolModeSetter = std::function<void(const ToolTag&)>;
    void setToolsPage(ToolsTab tab, QWidget* page, ToolModeSetter setMode = {});
    bool holdsTool(ToolsTab tab) const override;
    void setToolMode(const ToolTag& tag) override;
    ToolsTab toolsTab() const;
    void setLogConsoleVisible(bool visible) override;
    void appendLog(const std::string& text) override;
    void removeLogPrefix(std::size_t characters) override;
    void reloadCells(Outline outline, const ConversionList& rows, const std::vector<std::string>& columns) override;
    void reloadOutline(Outline outline) override;
    std::weak_ptr<LoadingSheetDelegate> presentLoadingSheet(SheetType type) override;

    // OutlineViews.
    const OutlineTree& tree() override;
    std::unordered_set<Uuid> expandedGroups(Outline outline) override;
    std::vector<Uuid> selectedRows(Outline outline) override;
    ConversionList activeRows() override;
    void selectRows(Outline outline, const std::vector<Uuid>& rows) override;
    void scrollTo(Outline outline, const Uuid& row) override;
    void setGroupExpanded(Outline outline, const Uuid& group, bool expanded) override;
    void expandGroups(Outline outline, const std::vector<Uuid>& groups) override;
    void showFindResults(const std::string& countText, bool buttonsEnabled) override;
    std::optional<Uuid> clickedRow(Outline outline) override;
    // A context menu or row action on `row` (none: on empty space) until it is over.
    void setClickedRow(Outline outline, std::optional<Uuid> row);

    // The bottom row: output button, status text, show file, counts and the network menu.
    QWidget* statusLine() const { return statusLine_; }

    // For tests and the screenshot.
    QString statusText() const;
    QString showFileName() const;
    QString showFileDate() const;
    QString logText() const;
    bool isLoadingSheetVisible() const;
    std::vector<IndicatorButton*> indicatorButtons(IndicatorStrip strip) const;
    QTreeView* outlineView(Outline outline) const;
    // Whether the kiosk presentation (full screen) was asked for.
    bool kioskPresentation() const { return kioskPresentation_; }
    // Full screen, nothing else on it; off returns to the normal window.
    void setKioskPresentation(bool on);
    OutlineController* outlineController() const { return outlineController_.get(); }
    OutlineCommands* outlineCommands() const { return outlineCommands_.get(); }
    OutlineCellEdits* cellEdits() const { return cellEdits_.get(); }
    ConsolePatchEdits* consolePatch() const { return consolePatch_.get(); }
    OutlineColumns* outlineColumns() const { return columns_.get(); }
    // The columns pop-up, built for the current mode's family (shown by the columns button).
    QMenu* makeColumnsMenu();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Named colours and tints belong to the appearance in use: an appearance changed while
    // the window is open paints them anew.
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeToolsPane();
    QWidget* makeTopRow();
    QWidget* makeOutlines();
    QWidget* makeIndicatorRow();
    QWidget* makeLogConsole();
    QWidget* makeStatusRow();
    void command(const std::function<void(MainWindowController&)>& work);
    void wireOutline(Outline outline);
    void applyColumns();
    void refreshCellContext();
    QModelIndex viewIndex(Outline outline, const Uuid& row) const;
    void outlineDoubleClicked(Outline outline, const QModelIndex& index);
    void cellPressed(const QModelIndex& index);
    void cellButtonClicked(const QModelIndex& index);
    void showMonitor(const QModelIndex& index);
    // The conversion of an Edit outline row; none for a group or another outline's row.
    std::shared_ptr<Conversion> editConversion(const QModelIndex& index) const;
    QPoint cellAnchor(const QModelIndex& index) const;
    void showInputOutput(const QModelIndex& index);
    void showSmoothing(const QModelIndex& index);
    // The popover of a scene whose editor is still to come.
    // The selection a cell's edit acts on: as it stood at the press on that row, else now.
    std::vector<Uuid> selectionForEdit(Outline outline, const OutlineNode& row);
    void reloadGroupCells(Outline outline, const ConversionGroupList& groups, const std::vector<std::string>& columns);
    void tintModeButtons();
    void tintLogConsoleButton();

    QWidget* toolsPane_ = nullptr;
    QStackedWidget* toolsView_ = nullptr;
    QStackedWidget* outlines_ = nullptr;
    std::vector<QPushButton*> modeButtons_;
    QWidget* addButtons_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* findResultsCount_ = nullptr;
    QCheckBox* findVisible_ = nullptr;
    std::vector<QPushButton*> findButtons_;
    QToolButton* columnsButton_ = nullptr;
    std::array<QTreeView*, 3> outlineViews_{};
    ConversionTreeModel treeModel_;
    ShowOutlineModel showModel_{treeModel_};
    ActiveConversionsModel activeModel_;
    std::array<OutlineCellDelegate*, 3> cellDelegates_{};
    std::optional<OutlineServices> outlineServices_;
    std::unique_ptr<OutlineColumns> columns_;
    std::unique_ptr<OutlineController> outlineController_;
    std::unique_ptr<OutlineCommands> outlineCommands_;
    std::unique_ptr<ConsolePatchEdits> consolePatch_;
    std::unique_ptr<OutlineCellEdits> cellEdits_;
    struct Press {
        Outline outline;
        Uuid row;
        std::vector<Uuid> selection;
    };
    std::optional<Press> pressed_;
    std::array<std::optional<Uuid>, 3> clickedRows_{};
    bool kioskPresentation_ = false;
    // What the named colours were last asked to show.
    std::optional<StatusLine> shownStatus_;
    bool outputRunning_ = false;
    bool consoleConnected_ = false;
    QHBoxLayout* inputStrip_ = nullptr;
    QHBoxLayout* outputStrip_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* logConsoleButton_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QPushButton* statusButton_ = nullptr;
    QLabel* consoleStatus_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* showFileName_ = nullptr;
    QLabel* showFileDate_ = nullptr;
    QLabel* summaryInfo_ = nullptr;
    QLabel* coordinateInfo_ = nullptr;
    QToolButton* deskSyncButton_ = nullptr;
    QToolButton* networkButton_ = nullptr;

    std::optional<SheetServices> sheetServices_;
    std::weak_ptr<MainWindowController> controller_;
    Perform perform_;
    std::function<bool()> closeHandler_;
    MonitorPresenter monitorPresenter_;
    InputOutputPresenter inputOutputPresenter_;
    SmoothingPresenter smoothingPresenter_;
    std::weak_ptr<ConversionEditor> openEditor_;
    std::array<ToolModeSetter, 5> toolModes_{};
    std::array<bool, 5> toolPages_{};
};

}  // namespace pelomar
