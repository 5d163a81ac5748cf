/*
 * Builds the form once from a single snapshot of the pane's values, then connects the controls so
 * that an edit goes straight to the pane. Nothing is gathered or saved here: the pane decides what
 * an edit does, and a text field shows whatever text the pane hands back. After construction the
 * page rewrites just the committed text field and the backup interface list. The list is refilled
 * through a callback that the constructor registers with the pane and the destructor clears, so
 * the pane has to outlive the page.
 */
#include "ui/settings/SystemPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pelomar {

namespace {

QString qtText(const std::string& text) { return QString::fromStdString(text); }

// One exclusive row of radio buttons; each button's id is its position, the stored value.
QButtonGroup* radioRow(QWidget* owner, QBoxLayout* row, const QString& name, std::initializer_list<const char*> titles,
                       int checked) {
    // The running mode and takeover rows have the same parent widget, and radio buttons under one
    // parent exclude each other by default. A group of its own for each row keeps a click in one
    // from clearing the other.
    auto* group = new QButtonGroup(owner);
    group->setObjectName(name);
    int id = 0;
    for (const char* title : titles) {
        auto* button = new QRadioButton(title, owner);
        // A stored value outside the row matches no position and leaves every button unchecked.
        // With three titles, 1 checks the second and 3 checks none.
        button->setChecked(id == checked);
        group->addButton(button, id++);
        row->addWidget(button);
    }
    row->addStretch();
    return group;
}

}  // namespace

// The controls start as children of the page and move to their group box when its layout takes
// them in. Values are set before the signals are connected, so filling the form reports nothing to
// the pane.
SystemPage::SystemPage(SystemPane& pane, QWidget* parent)
    : QWidget(parent),
      pane_(pane),
      deviceName_(new QLineEdit(this)),
      backupIP_(new QLineEdit(this)),
      nudgeCoarse_(new QLineEdit(this)),
      nudgeFine_(new QLineEdit(this)),
      backupInterface_(new QComboBox(this)),
      deviceInterfaces_(new QPushButton("Device Interfaces...", this)),
      restore_(new QPushButton("Restore Factory Defaults...", this)) {
    const SystemPane::Controls shown = pane_.controls();

    auto* device = new QGroupBox("This Machine", this);
    auto* form = new QFormLayout(device);
    deviceName_->setObjectName("deviceName");
    deviceName_->setText(qtText(shown.deviceName));
    form->addRow("Device Name", deviceName_);
    auto* modes = new QHBoxLayout;
    // The cast ties the titles to the enumerator values of the running mode: a title added or
    // moved here changes the number that a click sends to changeRunningMode. The appearance row
    // below depends on its order in the same way.
    runningMode_ = radioRow(device, modes, "runningMode", {"Primary", "Backup", "Standalone"},
                            static_cast<int>(shown.runningMode));
    form->addRow("Running Mode", modes);
    backupIP_->setObjectName("backupIP");
    backupIP_->setText(qtText(shown.backupIP));
    form->addRow("Backup IP", backupIP_);
    backupInterface_->setObjectName("backupInterface");
    form->addRow("Backup Interface", backupInterface_);
    // The row exists just when there is a text at the time the page is made; a text that arises
    // later does not add it.
    if (!shown.refusedPartner.empty()) {
        auto* refused = new QLabel(qtText(shown.refusedPartner), device);
        refused->setObjectName("refusedPartner");
        refused->setWordWrap(true);
        form->addRow("", refused);
    }
    auto* takeover = new QHBoxLayout;
    // The flag becomes a button position, false giving 0 for "Standard" and true giving 1 for
    // "Fast"; a click sends the same numbers back.
    takeover_ = radioRow(device, takeover, "networkTakeover", {"Standard", "Fast"}, shown.fastNetwork ? 1 : 0);
    form->addRow("Network Takeover", takeover);
    deviceInterfaces_->setObjectName("deviceInterfacesButton");
    // Asked once, so a later change in the pane's answer does not reach the button.
    deviceInterfaces_->setEnabled(pane_.opensDeviceInterfaces());
    auto* interfacesRow = new QHBoxLayout;
    interfacesRow->addWidget(deviceInterfaces_);
    interfacesRow->addStretch();
    form->addRow("", interfacesRow);

    auto* nudge = new QGroupBox("Nudge", this);
    auto* nudgeForm = new QFormLayout(nudge);
    nudgeCoarse_->setObjectName("nudgeCoarse");
    nudgeCoarse_->setText(qtText(shown.nudgeCoarse));
    nudgeForm->addRow("Coarse", nudgeCoarse_);
    nudgeFine_->setObjectName("nudgeFine");
    nudgeFine_->setText(qtText(shown.nudgeFine));
    nudgeForm->addRow("Fine", nudgeFine_);

    auto* options = new QGroupBox("Options", this);
    auto* optionsColumn = new QVBoxLayout(options);
    // The order must be that of SystemPane::Check, because a box is known later by its position
    // alone. The third box, for example, reports its clicks as the enumerator with value 2, and
    // check() finds it by that value.
    const std::pair<const char*, bool> checks[] = {
        {"Kiosk Mode", shown.kioskMode},
        {"Save Version on Exit", shown.saveVersionOnExit},
        {"Send to Backup on Save", shown.sendToBackupOnSave},
        {"Delay Network Start", shown.delayNetworkStart},
        {"Reopen Displays at Launch", shown.reopenDisplaysAtLaunch},
    };
    for (const auto& [title, on] : checks) {
        auto* box = new QCheckBox(title, options);
        box->setChecked(on);
        checks_.push_back(box);
        optionsColumn->addWidget(box);
    }

    auto* looks = new QGroupBox("Appearance", this);
    auto* looksRow = new QHBoxLayout(looks);
    appearance_ = radioRow(looks, looksRow, "appearance", {"Automatic", "Dark", "Light"},
                           static_cast<int>(shown.appearance));

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(device);
    left->addWidget(looks);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(nudge);
    right->addWidget(options);
    right->addStretch();
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    auto* page = new QVBoxLayout(this);
    page->addWidget(new QLabel("Settings of this computer, kept apart from the show.", this));
    page->addLayout(columns, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    restore_->setObjectName("restoreFactoryDefaults");
    bottom->addWidget(restore_);
    page->addLayout(bottom);

    // The first fill is made directly; the callback covers later changes of the list while the
    // page exists.
    fillBackupInterfaces();
    pane_.setBackupInterfacesChanged([this] { fillBackupInterfaces(); });

    // Each field is paired with its enumerator here, so unlike the check boxes these may stand in
    // any order.
    const std::pair<QLineEdit*, SystemPane::TextField> fields[] = {
        {backupIP_, SystemPane::TextField::backupIP},
        {deviceName_, SystemPane::TextField::deviceName},
        {nudgeCoarse_, SystemPane::TextField::nudgeCoarse},
        {nudgeFine_, SystemPane::TextField::nudgeFine},
    };
    for (const auto& [field, which] : fields) {
        // Qt sends editingFinished on Return and on loss of focus. Writing the pane's answer back
        // does not send it again, so there is no loop. The captures are copies because the array
        // is gone when the constructor returns.
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field = field, which = which] {
            field->setText(qtText(pane_.commitText(which, field->text().toStdString())));
        });
    }
    // The activated signal comes from a user's choice and not from setCurrentIndex, so refilling
    // the list does not look like an edit.
    QObject::connect(backupInterface_, &QComboBox::activated, this,
                     [this](int index) { pane_.changeBackupInterface(index); });
    // The clicked signal likewise leaves out changes made with setChecked.
    for (std::size_t i = 0; i < checks_.size(); ++i) {
        QObject::connect(checks_[i], &QCheckBox::clicked, this,
                         [this, i](bool on) { pane_.changeCheck(static_cast<SystemPane::Check>(i), on); });
    }
    QObject::connect(runningMode_, &QButtonGroup::idClicked, this, [this](int id) { pane_.changeRunningMode(id); });
    QObject::connect(takeover_, &QButtonGroup::idClicked, this, [this](int id) { pane_.changeNetworkTakeover(id); });
    QObject::connect(appearance_, &QButtonGroup::idClicked, this, [this](int id) { pane_.changeAppearance(id); });
    QObject::connect(deviceInterfaces_, &QPushButton::clicked, this, [this] { pane_.openDeviceInterfaces(); });
    QObject::connect(restore_, &QPushButton::clicked, this, [this] { pane_.restoreFactoryDefaults(); });
}

// The pane may outlive the page; it must not call into a page that has gone.
SystemPage::~SystemPage() { pane_.setBackupInterfacesChanged({}); }

// Throws std::out_of_range for a value that has no box.
QCheckBox* SystemPage::check(SystemPane::Check which) const { return checks_.at(static_cast<std::size_t>(which)); }

// The pane is told at each show event, not just the first; the form's values are not read again
// here.
void SystemPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pane_.appeared();
}

// Both the titles and the chosen index are read afresh. The index is set last because clearing
// drops it and the first item added to an empty combo box becomes current by itself.
void SystemPage::fillBackupInterfaces() {
    backupInterface_->clear();
    for (const std::string& title : pane_.backupInterfaceTitles()) backupInterface_->addItem(qtText(title));
    // An index past the titles (a damaged "Device.dat") shows no item.
    backupInterface_->setCurrentIndex(static_cast<int>(pane_.controls().backupInterface));
}

}  // namespace pelomar
