#pragma once

#include <QCoreApplication>

namespace pelomar::test {

// The one QCoreApplication of a test program whose item models need no widgets, made on first
// use on the main thread.
inline QCoreApplication& qtCoreApplication() {
    static int argc = 1;
    static char name[] = "pelomar-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    return *application;
}

}  // namespace pelomar::test
