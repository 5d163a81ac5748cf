#pragma once

#include <QApplication>

namespace pelomar::test {

// The one QApplication of a widget test program, made on first use on the main thread
// (the test's environment sets QT_QPA_PLATFORM=offscreen, so no display is needed).
inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

}  // namespace pelomar::test
