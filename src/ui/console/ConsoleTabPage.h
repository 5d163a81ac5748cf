#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "shell/console/ConsoleTabController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace pelomar {

// The settings window's console tab: the link fields, status and actions menu above the
// fixtures, parameters and channels tables. Every edit goes to the controller, which the
// page owns.
class ConsoleTabPage final : public QWidget, public ConsoleTabView {
public:
    explicit ConsoleTabPage(std::shared_ptr<ConsoleTabController> controller, QWidget* parent = nullptr);
    ~ConsoleTabPage() override;

    ConsoleTabController& controller() const { return *controller_; }
    QTableView* table(PatchTable table) const;
    QLineEdit* linkField(ConsoleLinkField field) const;
    QMenu* actionsMenu() const { return actions_; }
    QLineEdit* channelList() const { return channelList_; }
    // The table the keyboard focus is in, if it is one of the three.
    std::optional<PatchTable> focusedTable() const;
    QCheckBox* subscribeBox() const { return subscribe_; }
    QLabel* statusText() const { return status_; }
    // What the "Capture Sets" button opens; none leaves it doing nothing.
    void setCaptureSetsOpener(std::function<void()> open) { openCaptureSets_ = std::move(open); }
    QPushButton* captureSetsButton() const { return captureSets_; }
    QPushButton* addParameterButton() const { return addParameter_; }

    void showLinkFields(const ConsoleLinkFields& fields) override;
    void showLinkField(ConsoleLinkField field, const std::string& text) override;
    void showStatus(const ConsoleStatusDisplay& status) override;
    void selectRows(PatchTable table, const std::vector<std::size_t>& rows) override;
    void endEditing() override;
    void clearChannelList() override;
    void setAddParameterEnabled(bool enabled) override;
    void openParameterSelector(std::shared_ptr<ParameterSelectorModel> model) override;
    void openPhysicalData(PatchTable table, std::size_t row, std::shared_ptr<PhysicalDataEditor> editor) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTableView* makeTable(PatchTable table, QAbstractItemModel& model, bool multiple);
    void commitIfEdited(ConsoleLinkField field);
    void updateActions();
    void showTableMenu(PatchTable table, const QPoint& position);
    // Delete, copy and paste on the focused table.
    void onFocusedTable(const std::function<void(PatchTable)>& command);

    std::shared_ptr<ConsoleTabController> controller_;
    QComboBox* consoleType_;
    QLineEdit* fields_[3];
    QComboBox* oscVersion_;
    QCheckBox* subscribe_;
    QLabel* statusLight_;
    QLabel* status_;
    QProgressBar* progress_;
    QToolButton* actionsButton_;
    QMenu* actions_;
    QLineEdit* channelList_;
    QPushButton* captureSets_;
    QPushButton* addParameter_ = nullptr;
    std::function<void()> openCaptureSets_;
    QTableView* tables_[3] = {};
    bool selecting_ = false;  // selections the page makes itself are no operator's
};

}  // namespace pelomar
