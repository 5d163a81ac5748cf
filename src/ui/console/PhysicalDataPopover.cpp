/*
 * Builds one form for two subjects: the editor's editsFixture() picks three hang-to-focus rows, or
 * six position and rotation rows plus a scheme box. Text comes from the editor when the form is
 * made and goes back through commit(), reached both when a field's edit ends and when the popover
 * hides. The line edit's modified flag keeps these two paths from handing over the same edit
 * twice.
 */
#include "ui/console/PhysicalDataPopover.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <span>

#include "model/RotationScheme.h"
#include "shell/console/PhysicalDataEditor.h"
#include "ui/kit/CloseOnEscape.h"
#include "ui/kit/QuietTeardown.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

namespace {

// One line of the form: the component is the key for reading and committing through the editor,
// the name becomes the widget's object name and the label is what the user sees.
struct FieldRow {
    PhysicalComponent component;
    const char* name;
    const char* label;
};

constexpr FieldRow kFixtureFields[] = {
    {PhysicalComponent::hangToFocusX, "hangToFocusX", "Hang to Focus X:"},
    {PhysicalComponent::hangToFocusY, "hangToFocusY", "Hang to Focus Y:"},
    {PhysicalComponent::hangToFocusZ, "hangToFocusZ", "Hang to Focus Z:"},
};
constexpr FieldRow kChannelFields[] = {
    {PhysicalComponent::positionX, "positionX", "Position X:"},
    {PhysicalComponent::positionY, "positionY", "Position Y:"},
    {PhysicalComponent::positionZ, "positionZ", "Position Z:"},
    {PhysicalComponent::rotationX, "rotationX", "Rotation X:"},
    {PhysicalComponent::rotationY, "rotationY", "Rotation Y:"},
    {PhysicalComponent::rotationZ, "rotationZ", "Rotation Z:"},
};

}  // namespace

PhysicalDataPopover::PhysicalDataPopover(std::shared_ptr<PhysicalDataEditor> editor, QWidget* parent)
    : QFrame(parent, Qt::Popup), editor_(std::move(editor)) {
    const bool fixture = editor_->editsFixture();
    setObjectName(fixture ? "FixturePhysicalData" : "ChannelPhysicalData");
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* form = new QFormLayout(this);
    form->setContentsMargins(12, 10, 12, 10);
    // The two tables differ in length and so in type; both become spans to fit one conditional
    // expression.
    for (const FieldRow& row : fixture ? std::span<const FieldRow>(kFixtureFields) : std::span<const FieldRow>(kChannelFields)) {
        auto* edit = new QLineEdit(QString::fromStdString(editor_->text(row.component)), this);
        edit->setObjectName(row.name);
        edit->setMinimumWidth(110);
        form->addRow(row.label, edit);
        fields_.emplace_back(row.component, edit);
        connect(edit, &QLineEdit::editingFinished, this,
                [this, component = row.component, edit] { commit(component, edit); });
    }
    if (!fixture) {
        scheme_ = new QComboBox(this);
        scheme_->setObjectName("rotationScheme");
        // Items go in the order of rotationSchemeAllCases(), and their positions serve as the
        // editor's scheme index both ways. Only a pointer reaches fromUtf8, so each title must end
        // in a null character.
        for (RotationScheme scheme : rotationSchemeAllCases()) scheme_->addItem(QString::fromUtf8(title(scheme).data()));
        scheme_->setCurrentIndex(static_cast<int>(editor_->rotationSchemeIndex()));
        form->addRow("Rotation Scheme:", scheme_);
        // The activated signal comes only from a user's choice, so setting the current index above
        // writes nothing back.
        connect(scheme_, &QComboBox::activated, this,
                [this](int index) { editor_->chooseRotationScheme(static_cast<std::size_t>(index)); });
    }
    closeOnEscape(*this);
}

PhysicalDataPopover::~PhysicalDataPopover() { quietBeforeTeardown(*this); }

PhysicalDataPopover* PhysicalDataPopover::present(std::shared_ptr<PhysicalDataEditor> editor, QWidget* anchor,
                                                  QRect cell) {
    auto* popover = new PhysicalDataPopover(std::move(editor), anchor);
    // The size is settled before placement, so that placePopup works with the popover's real
    // extent.
    popover->adjustSize();
    // QRect::right() is the last column inside the cell: a cell at x 100 that is 80 wide gives
    // 179, so the popover starts at 180, just past it.
    const QPoint right(cell.right() + 1, cell.top());
    placePopup(*popover, right, right);
    popover->show();
    return popover;
}

// Gives null for a component that this form has no row for, such as rotationX when a fixture is
// edited.
QLineEdit* PhysicalDataPopover::field(PhysicalComponent component) const {
    for (const auto& [which, edit] : fields_)
        if (which == component) return edit;
    return nullptr;
}

// Skips a field the user has not changed. The flag is cleared before the editor is called, so a
// second commit arriving meanwhile stops at the first line. The field then shows the text the
// editor returns, which may differ from what was typed, and setText leaves the flag clear.
void PhysicalDataPopover::commit(PhysicalComponent component, QLineEdit* edit) {
    if (!edit->isModified()) return;
    edit->setModified(false);
    edit->setText(QString::fromStdString(editor_->commit(component, edit->text().toStdString())));
}

void PhysicalDataPopover::hideEvent(QHideEvent* event) {
    // A click outside ends the popover before the field's own end of editing.
    for (const auto& [component, edit] : fields_) commit(component, edit);
    QFrame::hideEvent(event);
}

}  // namespace pelomar
