#pragma once

#include <memory>

#include <QCheckBox>
#include <QPushButton>

#include "shell/monitoring/InputCacheViewController.h"
#include "ui/monitoring/GridTextView.h"
#include "ui/monitoring/MonitoringTables.h"
#include "ui/monitoring/MonitoringWindow.h"

namespace pelomar {

// The input monitoring window: the engine's input caches and one card per live input of the
// selected one, with the two title toggles and the OTP name request. Everything it shows comes
// from its controller.
class InputCacheWindow final : public MonitoringWindow, public InputCacheView {
public:
    InputCacheWindow(std::shared_ptr<InputCacheViewController> controller, Display& display,
                     QWidget* parent = nullptr);
    ~InputCacheWindow() override;

    InputCacheViewController& controller() { return *controller_; }
    MonitoringTable& cachesTable() { return *caches_; }
    GridTextView& cardsGrid() { return *cards_; }
    QCheckBox& showSystemInfo() { return *showSystemInfo_; }
    QCheckBox& showInputInfo() { return *showInputInfo_; }
    QPushButton& getNames() { return *getNames_; }

    void redrawCards(bool emptySelection) override;
    void selectCacheRow(std::size_t row) override;
    void setGetNamesEnabled(bool enabled) override;

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<InputCacheViewController> controller_;
    MonitoringTable* caches_;
    GridTextViewScrollView* scroll_;
    GridTextView* cards_;
    QCheckBox* showSystemInfo_;
    QCheckBox* showInputInfo_;
    QPushButton* getNames_;
};

}  // namespace pelomar
