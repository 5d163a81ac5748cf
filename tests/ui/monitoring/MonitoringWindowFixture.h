#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <optional>

#include <gtest/gtest.h>

#include "app/Display.h"
#include "app/System.h"
#include "app/dispatch/Queue.h"
#include "model/Device.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/TemporaryFolder.h"

namespace pelomar::test {

// What a monitoring window stands on: a storage folder of its own, main and display queues
// run by hand, the device, and the Qt warnings collected.
class MonitoringWindowFixture : public ::testing::Test {
protected:
    MonitoringWindowFixture() { System::setUserDataFolder(data.path()); }
    ~MonitoringWindowFixture() override {
        main.drain();
        System::setUserDataFolder(std::nullopt);
    }
    // Runs what the windows queued and what that queued in turn.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            main.drain();
            QCoreApplication::processEvents();
        }
    }

    QApplication& application = qtApplication();  // before any widget
    TemporaryFolder data;
    dispatch::ManualQueue main{"main"};
    dispatch::ManualQueue displayQueue{"display"};
    Display display{displayQueue, displayQueue};
    Device device;
    QtWarnings warnings;
};

}  // namespace pelomar::test
