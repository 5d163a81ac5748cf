#include "ui/QtPanels.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "shell/ports/FilePanels.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

namespace pelomar {
namespace {

// What the operator saw of the alert while it was up, before pressing its first button.
struct Seen {
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QWindow* transientParent = nullptr;
};

void pressFirstButtonWhenUp(Seen& seen, const QString& first) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, first] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen = {modal->parentWidget(), modal->windowModality(),
                modal->windowHandle() ? modal->windowHandle()->transientParent() : nullptr};
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
            if (button->text() == first) button->click();
        poll->deleteLater();
    });
    poll->start(5);
}

// The program's one alert panel has the main window as its parent; the settings window asks
// through it too.
TEST(QtAlertPanel, AnAlertIsModalToTheWindowThatIsActiveAndStaysOverIt) {
    test::qtApplication();
    QWidget main;
    main.setWindowTitle("Main");
    main.show();
    QWidget settings;
    settings.setWindowTitle("Settings");
    settings.show();
    QtAlertPanel alerts(&main);
    const Alert alert{.title = "Remove zone action?", .text = "This cannot be undone.", .buttons = {"Remove", "Cancel"}};

    struct Case {
        const char* name;
        QWidget* active;
        bool prompt;
    };
    const Case cases[] = {
        {"alert from the settings window", &settings, false},
        {"text prompt from the settings window", &settings, true},
        {"alert from the main window", &main, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.active->activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), c.active);
        Seen seen;
        pressFirstButtonWhenUp(seen, "Remove");
        const std::size_t answer =
            c.prompt ? alerts.runModal(alert, TextField{.text = "7"}).button : alerts.runModal(alert);
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(seen.parent, c.active);
        EXPECT_EQ(seen.modality, Qt::WindowModal);
        EXPECT_EQ(seen.transientParent, c.active->windowHandle()) << "the window it belongs to stays under it";
    }
}

TEST(QtAlertPanel, AnAlertWhoseWindowGoesMeanwhileAnswersCancel) {
    test::qtApplication();
    QtAlertPanel alerts;
    auto* popover = new QWidget(nullptr, Qt::Tool);
    popover->show();
    popover->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), popover);
    // The engine's news closes the popover while its alert is up.
    QTimer::singleShot(20, popover, [popover] { delete popover; });
    QObject test;
    bool stillUp = false;
    QTimer::singleShot(500, &test, [&stillUp] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            stillUp = true;
            modal->close();
        }
    });
    EXPECT_EQ(alerts.runModal(Alert{.title = "Replace?", .buttons = {"Replace", "Cancel"}}), 1u);
    EXPECT_FALSE(stillUp) << "the alert goes with its window";
}

// The folder a file panel shows when it comes up; the panel is then cancelled.
QString panelFolderShown(QtFilePanels& panels, const PanelRequest& request) {
    QString shown;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &shown] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = dialog->directory().absolutePath();
        dialog->reject();
        poll->deleteLater();
    });
    poll->start(5);
    EXPECT_EQ(panels.run(request), std::nullopt);
    return shown;
}

// A home of the test's own, with the desktop's folder names left to their defaults.
class PanelHome {
public:
    PanelHome() : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QByteArray::fromStdString(home_.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_ / ".config").string()));
    }
    ~PanelHome() {
        qputenv("HOME", oldHome_);
        if (oldConfig_.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    QString path(const char* child = "") const { return QDir(QString::fromStdString(home_.path().string())).filePath(child); }

private:
    test::TemporaryFolder home_;
    QByteArray oldHome_, oldConfig_;
};

// Save As must open where Save can be pressed: the folder used last, else Documents where the
// user has one, else the home folder, never a folder that does not exist.
TEST(QtFilePanels, APanelStartsInTheLastFolderElseDocumentsElseHome) {
    test::qtApplication();
    PanelHome home;
    QDir().mkpath(home.path("Shows"));
    const QString homeFolder = QDir::homePath();
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> asked;
        bool documents;
        QString folder;
    };
    const Case cases[] = {
        {"the folder used last", home.path("Shows").toStdString(), false, home.path("Shows")},
        {"a folder since removed, no Documents", home.path("Gone").toStdString(), false, homeFolder},
        {"none, no Documents", std::nullopt, false, homeFolder},
        {"none, with Documents", std::nullopt, true, home.path("Documents")},
        {"a folder since removed, with Documents", home.path("Gone").toStdString(), true, home.path("Documents")},
    };
    for (const Case& c : cases) {
        if (c.documents) QDir().mkpath(home.path("Documents"));
        EXPECT_EQ(filePanelFolder(c.asked), c.folder) << c.name;
    }
    QtFilePanels panels;
    EXPECT_EQ(panelFolderShown(panels, savePanelRequest()), home.path("Documents")) << "the panel opens there";
}

}  // namespace
}  // namespace pelomar
