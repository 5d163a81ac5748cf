#include <QApplication>

#include "ui/PelomarApplication.h"

int main(int argc, char** argv) {
    pelomar::PelomarApplication::holdTerminateSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Pelomar");
    QApplication::setStyle("Fusion");
    {
        pelomar::PelomarApplication pelomar;
        pelomar.launch();
        QApplication::exec();
    }
    return 0;
}
