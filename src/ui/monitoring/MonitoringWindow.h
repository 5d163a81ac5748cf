#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "shell/monitoring/MonitoringWindowController.h"

namespace pelomar {

// A top-level monitoring window: the widget side of MonitoringWindowController. The
// operator's close removes the window's number from the device's list; a close for a newly
// opened show keeps it. Both save the frame, and both only hide the window, which the
// router shows again later.
class MonitoringWindow : public QWidget, public MonitoringWindowView {
public:
    explicit MonitoringWindow(std::shared_ptr<MonitoringWindowController> base, QWidget* parent = nullptr);
    ~MonitoringWindow() override;

    // Shows the window with its saved frame, or brings it forward when it is on screen.
    void present(MonitoringOpening opening);
    void closeWithoutForgetting() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Called just before the window comes on screen again, after the number is listed:
    // the windows reload what they show here.
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}

private:
    std::shared_ptr<MonitoringWindowController> base_;
    bool closingWithoutForgetting_ = false;
};

}  // namespace pelomar
