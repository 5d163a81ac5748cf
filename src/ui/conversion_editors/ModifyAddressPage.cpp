/*
 * Builds the page for replacing and renumbering addresses and passes the operator's input to its
 * controller. Typing, leaving a field and button clicks go to controller_; texts, red marks and
 * the output note come back through the ModifyAddressView overrides, which only change widgets.
 * The constructor makes the controller first, then the widgets, then calls viewDidLoad and adds
 * the controller to the selection's delegates. Show events after that call viewWillAppear.
 */
#include "ui/conversion_editors/ModifyAddressPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "model/ConversionSelection.h"
#include "ui/kit/RefusedMark.h"

namespace pelomar {

ModifyAddressPage::ModifyAddressPage(ModifyAddressViewController::Services services, QWidget* parent)
    : QWidget(parent) {
    setObjectName("ModifyAddressViewController");
    // The controller is given *this before the fields and labels exist. The label pointers have no
    // initial value, so no show function may run until the widgets below are made.
    controller_ = std::make_shared<ModifyAddressViewController>(*this, std::move(services));

    const std::pair<AddressField, const char*> names[] = {{AddressField::fromAddress, "fromAddress"},
                                                          {AddressField::toAddress, "toAddress"},
                                                          {AddressField::startAddress, "startAddress"},
                                                          {AddressField::offset, "offset"},
                                                          {AddressField::grouping, "grouping"}};
    // The enum value is the index into fields_. A field left out of the table would stay null
    // there, and the form rows and marked() would be handed that null.
    for (const auto& [which, name] : names) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setFixedWidth(110);
        // textEdited fires for typing but not for setText, so a text placed by showFieldText does
        // not come back as textChanged.
        connect(edit, &QLineEdit::textEdited, this,
                [this, which = which](const QString& text) { controller_->textChanged(which, text.toStdString()); });
        // Fires on Return and when the field loses focus, which is when an entry counts as ended.
        connect(edit, &QLineEdit::editingFinished, this, [this, which = which] { controller_->textEnded(which); });
        fields_[static_cast<std::size_t>(which)] = edit;
    }
    replaceInfo_ = new QLabel(this);
    replaceInfo_->setObjectName("replaceInfoLabel");
    modifyInfo_ = new QLabel(this);
    modifyInfo_->setObjectName("modifyInfoLabel");
    outputNote_ = new QLabel("Conversions wired to the console keep the output address of their patch.", this);
    outputNote_->setObjectName("infolabel");
    outputNote_->setWordWrap(true);

    auto* replaceBox = new QGroupBox("Replace", this);
    auto* replaceForm = new QFormLayout(replaceBox);
    // Adding the row moves the field from the page into the group box, which owns it from then on.
    replaceForm->addRow("From", field(AddressField::fromAddress));
    replaceForm->addRow("To", field(AddressField::toAddress));
    replaceForm->addRow(replaceInfo_);
    auto* replace = new QPushButton("Replace", replaceBox);
    replace->setObjectName("replaceAddresses");
    replaceForm->addRow(replace);

    auto* modifyBox = new QGroupBox("Renumber", this);
    auto* modifyForm = new QFormLayout(modifyBox);
    modifyForm->addRow("Start", field(AddressField::startAddress));
    modifyForm->addRow("Offset", field(AddressField::offset));
    modifyForm->addRow("Grouping", field(AddressField::grouping));
    modifyForm->addRow(modifyInfo_);
    auto* modify = new QPushButton("Renumber", modifyBox);
    modify->setObjectName("modifyAddresses");
    modifyForm->addRow(modify);

    auto* close = new QPushButton("Close", this);
    connect(replace, &QPushButton::clicked, this, [this] { controller_->replaceAddresses(); });
    connect(modify, &QPushButton::clicked, this, [this] { controller_->modifyAddresses(); });
    connect(close, &QPushButton::clicked, this, [this] { controller_->closePopup(); });

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(replaceBox);
    boxes->addWidget(modifyBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(outputNote_);
    layout->addWidget(close, 0, Qt::AlignLeft);
    layout->addStretch();

    controller_->viewDidLoad();
    ConversionSelection::shared().addDelegate(controller_);
}

ModifyAddressPage::~ModifyAddressPage() = default;

// Qt also sends a show event when a minimised window is restored, so viewWillAppear can run many
// times for one page.
void ModifyAddressPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->viewWillAppear();
}

// Maps a mark to the label or field that turns red. isRefused and showRefused dereference the
// result unchecked, so a new AddressMark value needs a case here; the null at the end is only for
// a value without one.
QWidget* ModifyAddressPage::marked(AddressMark mark) const {
    switch (mark) {
        case AddressMark::replaceInfo: return replaceInfo_;
        case AddressMark::modifyInfo: return modifyInfo_;
        case AddressMark::toAddress: return field(AddressField::toAddress);
        case AddressMark::startAddress: return field(AddressField::startAddress);
        case AddressMark::offset: return field(AddressField::offset);
        case AddressMark::grouping: return field(AddressField::grouping);
    }
    return nullptr;
}

bool ModifyAddressPage::isRefused(AddressMark mark) const { return isMarkedRefused(*marked(mark)); }

void ModifyAddressPage::showFieldText(AddressField which, const std::string& text) {
    field(which)->setText(QString::fromStdString(text));
}

void ModifyAddressPage::showReplaceInfo(const std::string& text) { replaceInfo_->setText(QString::fromStdString(text)); }

void ModifyAddressPage::showModifyInfo(const std::string& text) { modifyInfo_->setText(QString::fromStdString(text)); }

void ModifyAddressPage::showRefused(AddressMark mark, bool refused) { markRefused(*marked(mark), refused); }

void ModifyAddressPage::showOutputNote(bool shown) { outputNote_->setVisible(shown); }

}  // namespace pelomar
