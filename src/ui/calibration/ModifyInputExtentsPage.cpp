/*
 * Shows the input extents page and passes typing and button presses to its controller, which
 * writes entries, entry states and the info line back through the view methods. The shared
 * conversion selection also gets the controller as a delegate, once the widgets exist. Text the
 * controller puts in fires the same signal as typing, so filling_ marks it and the handler drops
 * it.
 */
#include "ui/calibration/ModifyInputExtentsPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "model/ConversionSelection.h"
#include "ui/calibration/ExtentEntries.h"

namespace pelomar {

ModifyInputExtentsPage::ModifyInputExtentsPage(AlertPanel& alerts, ShowStore& store, dispatch::Queue& main,
                                               std::function<void()> closeToolsPane, QWidget* parent)
    : QWidget(parent) {
    controller_ = std::make_shared<ModifyInputExtentsViewController>(ModifyInputExtentsViewController::Services{
        .view = *this, .alerts = alerts, .store = store, .main = main, .closeToolsPane = std::move(closeToolsPane)});

    info_ = new QLabel(this);
    info_->setObjectName("infoLabel");
    auto* grid = new QGridLayout;
    entries_ = makeExtentEntries(*grid, this);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // textChanged also fires for setText, hence the filling_ test. The position i must match
        // the field's enum value, because showEntry and showEntryState index entries_ by that
        // value.
        connect(entries_[i], &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (!filling_) controller_->entryChanged(kExtentFields[i], text.toStdString());
        });
    }
    auto* modify = new QPushButton("Modify", this);
    modify->setObjectName("modifyButton");
    auto* extrapolate = new QPushButton("Modify and Extrapolate", this);
    extrapolate->setObjectName("modifyAndExtrapolateButton");
    auto* close = new QPushButton("Close", this);
    connect(modify, &QPushButton::clicked, this, [this] { controller_->modify(); });
    connect(extrapolate, &QPushButton::clicked, this, [this] { controller_->modifyAndExtrapolate(); });
    connect(close, &QPushButton::clicked, this, [this] { controller_->closePopup(); });

    auto* commands = new QHBoxLayout;
    commands->addWidget(close);
    commands->addStretch();
    commands->addWidget(modify);
    commands->addWidget(extrapolate);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info_);
    layout->addLayout(grid);
    layout->addLayout(commands);
    layout->addStretch();

    // Registered last: once the selection can reach the controller, the controller can call
    // showEntry or showInfo, which need entries_ and info_.
    ConversionSelection::shared().addDelegate(controller_);
}

ModifyInputExtentsPage::~ModifyInputExtentsPage() = default;

// Runs at each showing, not only the first.
void ModifyInputExtentsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->viewWillAppear();
}

// Replaces whatever is in the entry without reporting it to entryChanged, and resets the palette
// so that the marks of showEntryState go too.
void ModifyInputExtentsPage::showEntry(ExtentField field, const std::string& text) {
    QLineEdit* entry = entries_[static_cast<std::size_t>(field)];
    filling_ = true;
    entry->setText(QString::fromStdString(text));
    filling_ = false;
    entry->setPalette(palette());
}

// Starts from the page's palette each time, so states replace one another instead of adding up.
// Both kinds of edited entry get the tinted background; red text is for editedInvalid alone.
void ModifyInputExtentsPage::showEntryState(ExtentField field, EntryState state) {
    QLineEdit* entry = entries_[static_cast<std::size_t>(field)];
    QPalette colours = palette();
    colours.setColor(QPalette::Text, state == EntryState::editedInvalid ? QColor(Qt::red) : palette().color(QPalette::Text));
    colours.setColor(QPalette::Base, palette().color(QPalette::Highlight).lighter(170));
    entry->setPalette(colours);
}

void ModifyInputExtentsPage::showInfo(const std::string& text) { info_->setText(QString::fromStdString(text)); }

}  // namespace pelomar
