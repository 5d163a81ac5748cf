/*
 * Builds the page that sends one typed value to the controller's updateConversions and shows the
 * mode, summary and warning that the controller sends back. The text is read only at the moment of
 * the click or Return, so typing alone has no effect. The widgets are made before viewDidLoad
 * runs, and the controller joins the selection's delegates last.
 */
#include "ui/conversion_editors/ModifyOutputPage.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "model/ConversionSelection.h"

namespace pelomar {

ModifyOutputPage::ModifyOutputPage(AlertPanel& alerts, ShowStore& store, dispatch::Queue& main,
                                   std::function<void()> closeToolsPane, QWidget* parent)
    : QWidget(parent) {
    setObjectName("ModifyOutputViewController");
    // The controller gets this page as its view while the label and field pointers still have no
    // value, so it must not call the show functions before viewDidLoad.
    controller_ = std::make_shared<ModifyOutputViewController>(ModifyOutputViewController::Services{
        .view = *this, .alerts = alerts, .store = store, .main = main, .closeToolsPane = std::move(closeToolsPane)});

    mode_ = new QLabel(this);
    mode_->setObjectName("modeLabel");
    // Wide enough for either mode, so the field stays put when the mode changes.
    mode_->setMinimumWidth(std::max(mode_->fontMetrics().horizontalAdvance("Offset by"),
                                    mode_->fontMetrics().horizontalAdvance("New value")) +
                           8);
    value_ = new QLineEdit(this);
    value_->setObjectName("modifyValue");
    value_->setFixedWidth(120);
    selection_ = new QLabel(this);
    selection_->setObjectName("selectionLabel");
    warning_ = new QLabel("Each conversion keeps the limits of its own type and output.", this);
    warning_->setObjectName("warningLabel");
    auto* update = new QPushButton("Update Conversions", this);
    update->setObjectName("updateButton");
    update->setDefault(true);
    auto* close = new QPushButton("Close", this);
    connect(update, &QPushButton::clicked, this,
            [this] { controller_->updateConversions(value_->text().toStdString()); });
    // Return in the field takes the same path as the button. The controller receives the raw text,
    // an empty one included, and has to do the parsing.
    connect(value_, &QLineEdit::returnPressed, this,
            [this] { controller_->updateConversions(value_->text().toStdString()); });
    connect(close, &QPushButton::clicked, this, [this] { controller_->closePopup(); });

    auto* entry = new QHBoxLayout;
    entry->addWidget(mode_);
    entry->addWidget(value_);
    entry->addStretch();
    auto* commands = new QHBoxLayout;
    commands->addWidget(close);
    commands->addStretch();
    commands->addWidget(update);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(selection_);
    layout->addLayout(entry);
    layout->addWidget(warning_);
    layout->addLayout(commands);
    layout->addStretch();

    controller_->viewDidLoad();
    ConversionSelection::shared().addDelegate(controller_);
}

ModifyOutputPage::~ModifyOutputPage() = default;

void ModifyOutputPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->viewWillAppear();
}

void ModifyOutputPage::showModeLabel(const std::string& text) { mode_->setText(QString::fromStdString(text)); }

void ModifyOutputPage::showSelectionLabel(const std::string& text) {
    selection_->setText(QString::fromStdString(text));
}

// Starts from the page's own palette each time, so a false after a true brings back the normal
// text colour without the old one being stored.
void ModifyOutputPage::showWarning(bool mixed) {
    QPalette colours = palette();
    if (mixed) colours.setColor(QPalette::WindowText, QColor(Qt::red));
    warning_->setPalette(colours);
}

}  // namespace pelomar
