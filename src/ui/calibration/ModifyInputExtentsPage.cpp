#include "ui/calibration/ModifyInputExtentsPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "model/ConversionSelection.h"

namespace pelomar {

ModifyInputExtentsPage::ModifyInputExtentsPage(AlertPanel& alerts, ShowStore& store, dispatch::Queue& main,
                                               std::function<void()> closeToolsPane, QWidget* parent)
    : QWidget(parent) {
    controller_ = std::make_shared<ModifyInputExtentsViewController>(ModifyInputExtentsViewController::Services{
        .view = *this, .alerts = alerts, .store = store, .main = main, .closeToolsPane = std::move(closeToolsPane)});

    info_ = new QLabel(this);
    info_->setObjectName("infoLabel");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Min", this), 0, 1);
    grid->addWidget(new QLabel("Max", this), 0, 2);
    const char* axes[] = {"X", "Y", "Z"};
    const char* names[] = {"inputMinX", "inputMaxX", "inputMinY", "inputMaxY", "inputMinZ", "inputMaxZ"};
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) grid->addWidget(new QLabel(axes[i / 2], this), 1 + i / 2, 0);
        auto* entry = new QLineEdit(this);
        entry->setObjectName(names[i]);
        entries_[static_cast<std::size_t>(i)] = entry;
        grid->addWidget(entry, 1 + i / 2, 1 + i % 2);
        connect(entry, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            if (!filling_) controller_->entryChanged(kExtentFields[static_cast<std::size_t>(i)], text.toStdString());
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

    ConversionSelection::shared().addDelegate(controller_);
}

ModifyInputExtentsPage::~ModifyInputExtentsPage() = default;

void ModifyInputExtentsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->viewWillAppear();
}

void ModifyInputExtentsPage::showEntry(ExtentField field, const std::string& text) {
    QLineEdit* entry = entries_[static_cast<std::size_t>(field)];
    filling_ = true;
    entry->setText(QString::fromStdString(text));
    filling_ = false;
    entry->setPalette(palette());
}

void ModifyInputExtentsPage::showEntryState(ExtentField field, EntryState state) {
    QLineEdit* entry = entries_[static_cast<std::size_t>(field)];
    QPalette colours = palette();
    colours.setColor(QPalette::Text, state == EntryState::editedInvalid ? QColor(Qt::red) : palette().color(QPalette::Text));
    colours.setColor(QPalette::Base, palette().color(QPalette::Highlight).lighter(170));
    entry->setPalette(colours);
}

void ModifyInputExtentsPage::showInfo(const std::string& text) { info_->setText(QString::fromStdString(text)); }

}  // namespace pelomar
