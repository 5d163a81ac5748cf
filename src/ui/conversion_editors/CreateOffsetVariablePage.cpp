/*
 * Lays out the form and serves as the view of a controller it creates. Typing, choices and button
 * clicks go out to the controller, and results come back through the show overrides and
 * enableBit16(). The constructor keeps an order: controller first, then widgets and their
 * connections, then viewDidLoad(), and last the selection listener.
 */
#include "ui/conversion_editors/CreateOffsetVariablePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/ConversionSelection.h"
#include "ui/kit/RefusedMark.h"

namespace pelomar {

CreateOffsetVariablePage::CreateOffsetVariablePage(CreateOffsetVariableViewController::Services services,
                                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName("CreateOffsetVariableViewController");
    // The controller gets the page by reference while info_, bit16_ and dimensions_ are still
    // unset, so it must not call the view before viewDidLoad() below.
    controller_ = std::make_shared<CreateOffsetVariableViewController>(*this, std::move(services));

    const std::pair<OffsetVariableField, const char*> names[] = {{OffsetVariableField::startAddress, "startAddress"},
                                                                 {OffsetVariableField::offset, "offset"},
                                                                 {OffsetVariableField::grouping, "grouping"},
                                                                 {OffsetVariableField::minOutput, "minOutput"},
                                                                 {OffsetVariableField::maxOutput, "maxOutput"}};
    // Each field's enum value is its slot in fields_, so the values must run from 0 and stay below
    // kOffsetVariableFieldCount. A new field needs an entry here and a form row below.
    for (const auto& [which, name] : names) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setFixedWidth(110);
        // The textEdited signal comes from the user's typing and not from setText, so text the
        // controller shows through showFieldText() does not return to it as an edit.
        connect(edit, &QLineEdit::textEdited, this,
                [this, which = which](const QString& text) { controller_->textChanged(which, text.toStdString()); });
        fields_[static_cast<std::size_t>(which)] = edit;
    }
    bit16_ = new QCheckBox("16 bit", this);
    bit16_->setObjectName("bit16");
    // Stays disabled until the controller calls enableBit16(); nothing in the page disables it
    // again.
    bit16_->setEnabled(false);
    connect(bit16_, &QCheckBox::toggled, this, [this](bool on) { controller_->setBit16(on); });
    dimensions_ = new QComboBox(this);
    dimensions_->setObjectName("dimensions");
    // The item index is taken as the raw value of Dimensions, so choosing the third item, index 2,
    // sends the case whose raw value is 2.
    connect(dimensions_, &QComboBox::activated, this,
            [this](int index) { controller_->setDimensions(static_cast<Dimensions>(index)); });
    info_ = new QLabel(this);
    info_->setObjectName("infoLabel");

    // Made without a parent; the addLayout call below hands it to the page's main layout, as it
    // does the button row.
    auto* form = new QFormLayout;
    form->addRow("Start Address", field(OffsetVariableField::startAddress));
    form->addRow("Offset", field(OffsetVariableField::offset));
    form->addRow("Grouping", field(OffsetVariableField::grouping));
    form->addRow("Min Output", field(OffsetVariableField::minOutput));
    form->addRow("Max Output", field(OffsetVariableField::maxOutput));
    form->addRow("Dimensions", dimensions_);
    form->addRow("", bit16_);

    auto* create = new QPushButton("Create", this);
    create->setObjectName("createButton");
    auto* assign = new QPushButton("Create and Assign", this);
    assign->setObjectName("createAndAssignButton");
    auto* close = new QPushButton("Close", this);
    close->setObjectName("closeButton");
    connect(create, &QPushButton::clicked, this, [this] { controller_->createOffsetVariables(); });
    connect(assign, &QPushButton::clicked, this, [this] { controller_->createAndAssignOffsetVariables(); });
    connect(close, &QPushButton::clicked, this, [this] { controller_->closePopup(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(close);
    buttons->addStretch();
    buttons->addWidget(create);
    buttons->addWidget(assign);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info_);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addStretch();

    // Runs once all the widgets exist, since it may fill them through the view. Joining the
    // selection comes after, so a selection change reaches a controller that has already loaded.
    controller_->viewDidLoad();
    ConversionSelection::shared().addDelegate(controller_);
}

CreateOffsetVariablePage::~CreateOffsetVariablePage() = default;

// Maps a mark to the widget that turns red. Both isRefused() and showRefused() dereference the
// result, so a mark added to the enum needs a case here; the null at the end is reached only by a
// value without one.
QWidget* CreateOffsetVariablePage::marked(OffsetVariableMark mark) const {
    switch (mark) {
        case OffsetVariableMark::infoLabel: return info_;
        case OffsetVariableMark::startAddress: return field(OffsetVariableField::startAddress);
        case OffsetVariableMark::offset: return field(OffsetVariableField::offset);
        case OffsetVariableMark::grouping: return field(OffsetVariableField::grouping);
        case OffsetVariableMark::minOutput: return field(OffsetVariableField::minOutput);
        case OffsetVariableMark::maxOutput: return field(OffsetVariableField::maxOutput);
    }
    return nullptr;
}

bool CreateOffsetVariablePage::isRefused(OffsetVariableMark mark) const { return isMarkedRefused(*marked(mark)); }

void CreateOffsetVariablePage::showFieldText(OffsetVariableField which, const std::string& text) {
    field(which)->setText(QString::fromStdString(text));
}

void CreateOffsetVariablePage::showInfo(const std::string& text) { info_->setText(QString::fromStdString(text)); }

void CreateOffsetVariablePage::showRefused(OffsetVariableMark mark, bool refused) { markRefused(*marked(mark), refused); }

// Replaces the old items, so it can be called again. The titles must come in raw value order from
// 0, because the selection is set by raw value and read back by index. Refilling does not emit
// activated, so the controller hears nothing of it.
void CreateOffsetVariablePage::showDimensions(const std::vector<std::string>& titles, Dimensions selected) {
    dimensions_->clear();
    for (const std::string& title : titles) dimensions_->addItem(QString::fromStdString(title));
    dimensions_->setCurrentIndex(rawValue(selected));
}

void CreateOffsetVariablePage::enableBit16() { bit16_->setEnabled(true); }

}  // namespace pelomar
