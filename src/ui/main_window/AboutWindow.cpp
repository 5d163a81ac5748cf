#include "ui/main_window/AboutWindow.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/main_window/AboutInfo.h"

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
    connect(acknowledgments, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(kAcknowledgmentsPage)); });
    connect(licensing, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(kLicensingPage)); });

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
    setFixedSize(sizeHint().expandedTo(QSize(380, 200)));
}

AboutWindow& AboutWindow::shared(QWidget* parent) {
    static QPointer<AboutWindow> window;
    if (!window) window = new AboutWindow(parent);
    return *window;
}

void AboutWindow::present() {
    show();
    raise();
    activateWindow();
}

QString AboutWindow::applicationName() const { return applicationName_->text(); }
QString AboutWindow::applicationVersion() const { return applicationVersion_->text(); }
QString AboutWindow::copyright() const { return copyright_->text(); }

}  // namespace pelomar
