#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

namespace pelomar::test {

// Collects what Qt warns about while a test runs: a window that opens cleanly says nothing.
class QtWarnings {
public:
    QtWarnings() {
        messages().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // The offscreen plugin's own notes on what it cannot do for a window (fixed sizes;
            // raising a pop-up menu and grabbing the keyboard for it) are not about us.
            if (text.startsWith("This plugin does not support")) return;
            if (type != QtDebugMsg && type != QtInfoMsg) messages().push_back(text.toStdString());
        });
    }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    static std::vector<std::string>& messages() {
        static std::vector<std::string> list;
        return list;
    }

private:
    QtMessageHandler previous_;
};

}  // namespace pelomar::test
