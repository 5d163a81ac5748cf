#pragma once

#include <memory>

#include "shell/monitoring/OutputCacheViewController.h"
#include "ui/monitoring/GridTextView.h"
#include "ui/monitoring/MonitoringTables.h"
#include "ui/monitoring/MonitoringWindow.h"

namespace pelomar {

// The output monitoring window: the OSC and UDP caches with the selected one's messages, the
// sACN output universes and the selected universe's 512 levels. Everything it shows comes from
// its controller.
class OutputCacheWindow final : public MonitoringWindow, public OutputCacheView {
public:
    OutputCacheWindow(std::shared_ptr<OutputCacheViewController> controller, Display& display,
                      QWidget* parent = nullptr);
    ~OutputCacheWindow() override;

    OutputCacheViewController& controller() { return *controller_; }
    MonitoringTable& cachesTable() { return *caches_; }
    MonitoringTable& outputsTable() { return *outputs_; }
    MonitoringTable& universesTable() { return *universes_; }
    GridTextView& addressesGrid() { return *addresses_; }

    void reloadOutputs(bool keepSelection) override;
    void reloadUniverses() override;
    void redrawAddresses() override;
    void selectCacheRow(std::size_t row) override;

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<OutputCacheViewController> controller_;
    MonitoringTable* caches_;
    MonitoringTable* outputs_;
    MonitoringTable* universes_;
    GridTextViewScrollView* scroll_;
    GridTextView* addresses_;
};

}  // namespace pelomar
