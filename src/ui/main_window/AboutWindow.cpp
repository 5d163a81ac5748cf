/*
 * Builds a dialog of fixed size from the application's texts, with two buttons that open web pages
 * in the browser. The texts are read once, in the constructor; shared() hands out one instance,
 * and present() brings it forward.
 */
#include "ui/main_window/AboutWindow.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/main_window/AboutInfo.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

AboutWindow::AboutWindow(QWidget* parent)
    : QDialog(parent), applicationName_(new QLabel), applicationVersion_(new QLabel), copyright_(new QLabel) {
    setObjectName("aboutWindow");
    setWindowTitle("About Pelomar");
    applicationName_->setObjectName("applicationName");
    applicationVersion_->setObjectName("applicationVersion");
    copyright_->setObjectName("copyright");
    QFont large = applicationName_->font();
    large.setPointSize(22);
    large.setBold(true);
    applicationName_->setFont(large);
    for (QLabel* label : {applicationName_, applicationVersion_, copyright_}) label->setAlignment(Qt::AlignCenter);

    const AboutTexts texts = aboutTexts(currentLocalYear());
    applicationName_->setText(QString::fromStdString(texts.name));
    applicationVersion_->setText(QString::fromStdString(texts.version));
    copyright_->setText(QString::fromStdString(texts.copyright));

    auto* acknowledgments = new QPushButton("Acknowledgments");
    auto* licensing = new QPushButton("License Agreement");
    // Without a browser the operator is told where the page is, not left with nothing.
    const auto open = [this](const char* page) {
        // A true result means only that the request was handed over, not that the page has loaded.
        if (QDesktopServices::openUrl(QUrl(page))) return;
        QMessageBox::warning(this, "Could not open the page",
                             QString("No program on this computer opens the page. It is at %1").arg(page));
    };
    // Each connection holds its own copy of the local lambda, which may therefore outlast the
    // constructor.
    connect(acknowledgments, &QPushButton::clicked, this, [open] { open(kAcknowledgmentsPage); });
    connect(licensing, &QPushButton::clicked, this, [open] { open(kLicensingPage); });

    // The labels and buttons were made without a parent; this layout gives them to the dialog,
    // which then deletes them.
    auto* column = new QVBoxLayout(this);
    column->addWidget(applicationName_);
    column->addWidget(applicationVersion_);
    column->addSpacing(8);
    column->addWidget(copyright_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(acknowledgments);
    buttons->addWidget(licensing);
    buttons->addStretch();
    column->addLayout(buttons);
    // Comes last because the size hint depends on the finished layout and texts. Each dimension is
    // taken by itself: a hint of 420 by 150 gives 420 by 200.
    setFixedSize(sizeHint().expandedTo(QSize(380, 200)));
}

// The QPointer turns null when the window is deleted, for instance along with its parent, and the
// next call then makes a new one. While a window exists, `parent` is ignored.
AboutWindow& AboutWindow::shared(QWidget* parent) {
    static QPointer<AboutWindow> window;
    if (!window) window = new AboutWindow(parent);
    return *window;
}

void AboutWindow::present() { presentWindow(*this); }

QString AboutWindow::applicationName() const { return applicationName_->text(); }
QString AboutWindow::applicationVersion() const { return applicationVersion_->text(); }
QString AboutWindow::copyright() const { return copyright_->text(); }

}  // namespace pelomar
