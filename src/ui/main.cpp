#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>
#include <string_view>

#include "app/CrashReports.h"
#include "app/General/ApplicationInfo.h"
#include "ui/PelomarApplication.h"

namespace {

constexpr int kUsageError = 2;

bool asksForAnswer(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

// The program takes no options of its own beyond help and version. False (with the message
// on standard error) for a command line it does not know.
bool parse(QCommandLineParser& parser, const QStringList& arguments, bool& help, bool& version) {
    parser.setApplicationDescription("Show control: positions from stage tracking and automation systems "
                                     "turned into lighting control data.");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "pelomar: %s\nTry 'pelomar --help' for the options.\n",
                     parser.errorText().toLocal8Bit().constData());
        return false;
    }
    help = parser.isSet(helpOption);
    version = parser.isSet(versionOption);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("Pelomar");
    QCoreApplication::setApplicationVersion(QString::fromStdString(pelomar::applicationShortVersion()));
    // Desktops (and Wayland's app id) match the windows to the installed pelomar.desktop by it.
    QGuiApplication::setDesktopFileName("pelomar");
    // Help and version are answered without a display and without starting anything.
    if (asksForAnswer(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        bool help = false;
        bool version = false;
        if (!parse(parser, QCoreApplication::arguments(), help, version)) return kUsageError;
        if (version) {
            std::printf("Pelomar %s\n", QCoreApplication::applicationVersion().toLocal8Bit().constData());
        } else {
            std::printf("%s", parser.helpText().toLocal8Bit().constData());
        }
        return 0;
    }
    // A crash leaves a report where the diagnostics archive looks.
    pelomar::installProgramCrashReports();
    pelomar::PelomarApplication::holdTerminateSignals();
    QApplication application(argc, argv);
    QApplication::setStyle("Fusion");
    {
        // Qt's own options (-platform, -style ...) are gone from the arguments by now.
        QCommandLineParser parser;
        bool help = false;
        bool version = false;
        if (!parse(parser, QApplication::arguments(), help, version)) return kUsageError;
    }
    {
        pelomar::PelomarApplication pelomar;
        pelomar.launch();
        QApplication::exec();
    }
    return 0;
}
