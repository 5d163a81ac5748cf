#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/NetworkControl.h"
#include "support/TrackedShow.h"
#include "ui/PelomarApplication.h"
#include "ui/console/ConsoleTabPage.h"
#include "ui/main_window/MainWindow.h"
#include "ui/settings/SettingsWindow.h"

namespace pelomar::test {

// Opens the settings window from the program's menu and selects its console tab.
inline ConsoleTabPage* openConsoleTab(PelomarApplication& application) {
    // The launch ends once the working copy is read; networking starts at its end.
    if (!processEventsUntil([&application] { return application.network().networkStarted(); })) return nullptr;
    QAction* settings = application.window().menuBar()->findChild<QAction*>("showSettings");
    if (!settings) return nullptr;
    settings->trigger();
    QCoreApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<SettingsWindow*>(top);
        if (!window) continue;
        // The page has no meta-object of its own: found by its tab's name.
        auto* page = dynamic_cast<ConsoleTabPage*>(window->findChild<QWidget*>("consoleTab"));
        if (page) window->tabs()->setCurrentWidget(page);
        QCoreApplication::processEvents();
        return page;
    }
    return nullptr;
}

// Presses the button titled `title` of the next modal alert, once it is up.
inline void pressInNextAlert(const QString& title) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, title] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title) button->click();
        timer->deleteLater();
    });
    timer->start(20);
}

}  // namespace pelomar::test
