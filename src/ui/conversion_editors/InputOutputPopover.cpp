/*
 * Builds an editor window with the input range and offset of each axis, three grids of output
 * values and a row of options, and connects them to a controller. Here fields_ is indexed directly
 * by the value of ArrayField, so creating, nudging, committing and showing all use the same
 * number. showState() writes to each slot, which is why the constructor makes all the fields
 * before it calls viewDidLoad(). Finished edits reach the controller through commit(), and an edit
 * still open when the window hides takes the same path.
 */
#include "ui/conversion_editors/InputOutputPopover.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/kit/QuietTeardown.h"

namespace pelomar {

namespace {

constexpr int kFieldWidth = 64;
// Serves all three axes of the output grids, with 0, 1 and 2 as the positions passed to
// cornerIndex().
const char* const kLevels[] = {"Min", "50%", "Max"};

}  // namespace

InputOutputPopover::InputOutputPopover(EditorHandover handover, InputOutputController::Services services,
                                       QWidget* parent)
    : EditorPopover(parent) {
    setObjectName("InputOutputViewController");
    controller_ = std::make_shared<InputOutputViewController>(*this, std::move(handover), std::move(services));
    choices_ = std::make_unique<EditorChoices>(
        this,
        [this](ArrayPopup popup, int item, std::int64_t identifier) {
            controller_->applyControllerSelection(popup, item, identifier);
        },
        [this](ArrayCheck check, bool on) { controller_->applyCheckbox(check, on); });
    // Created before the make functions run, as makeField() installs it on each field. The slot
    // found is itself the ArrayField value, so no table is needed in between.
    nudge_ = new NudgeKeyFilter(
        [this](QObject* watched, NudgeKey key) {
            for (std::size_t i = 0; i < fields_.size(); ++i)
                if (fields_[i] == watched) return controller_->nudgeField(static_cast<ArrayField>(i), key);
            return false;
        },
        this);

    title_ = editorTitle(this);
    advisory_ = new QLabel(this);
    advisory_->setObjectName("entryAdvisory");

    auto* layout = new QVBoxLayout(this);
    // Ties the window to the layout's size hint: it grows and shrinks as showState() shows or
    // hides controls, and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(title_);
    layout->addWidget(makeInputs());
    layout->addWidget(makeOutputs());
    layout->addWidget(advisory_);
    layout->addWidget(makeOptions());

    setCommitPending([this] {
        const QList<QLineEdit*> all(fields_.begin(), fields_.end());
        // The list has the order of fields_, so the index of the pending field can be cast
        // straight back to its ArrayField.
        if (QLineEdit* pending = pendingEdit(all)) commit(static_cast<ArrayField>(all.indexOf(pending)));
    });
    controller_->viewDidLoad();
}

// Has to happen while controller_ is alive: the fields are destroyed later, by the base class, and
// their handlers call the controller.
InputOutputPopover::~InputOutputPopover() { quietBeforeTeardown(*this); }

QLineEdit* InputOutputPopover::makeField(ArrayField which) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromStdString(fieldName(which)));
    edit->setFixedWidth(kFieldWidth);
    edit->setAlignment(Qt::AlignRight);
    edit->installEventFilter(nudge_);
    connect(edit, &QLineEdit::editingFinished, this, [this, which] { commit(which); });
    fields_[static_cast<std::size_t>(which)] = edit;
    return edit;
}

// Reached from editingFinished and, when the popover hides, from the pending commit. Clearing the
// modified flag keeps the second from repeating what the first has done.
void InputOutputPopover::commit(ArrayField which) {
    QLineEdit* edit = field(which);
    controller_->commitTextEntry(which, edit->text().toStdString());
    // Whatever the rule did with the text, the edit is over.
    edit->setModified(false);
}

QWidget* InputOutputPopover::makeInputs() {
    auto* box = new QGroupBox("Input", this);
    auto* grid = new QGridLayout(box);
    const char* const headers[] = {"Min", "50%", "Max", "Offset", "Offset Controller"};
    // Column 0 belongs to the axis names, so caption c sits in column c + 1.
    for (int c = 0; c < 5; ++c) grid->addWidget(editorCaption(headers[c], box), 0, c + 1);
    struct Row {
        const char* axis;
        ArrayField minimum, midpoint, maximum, offset;
        ArrayPopup controller;
    };
    // The axes run X, Z, Y, and each row has to name fields and a pop-up of its own axis, since
    // nothing checks that they belong together.
    const Row rows[] = {
        {"X", ArrayField::inputMinX, ArrayField::input50X, ArrayField::inputMaxX, ArrayField::inputXOffset,
         ArrayPopup::inputXOffsetController},
        {"Z", ArrayField::inputMinZ, ArrayField::input50Z, ArrayField::inputMaxZ, ArrayField::inputZOffset,
         ArrayPopup::inputZOffsetController},
        {"Y", ArrayField::inputMinY, ArrayField::input50Y, ArrayField::inputMaxY, ArrayField::inputYOffset,
         ArrayPopup::inputYOffsetController},
    };
    int r = 1;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(row.axis, box), r, 0);
        int c = 1;
        for (ArrayField f : {row.minimum, row.midpoint, row.maximum, row.offset}) grid->addWidget(makeField(f), r, c++);
        // The four fields took columns 1 to 4, so c is 5 here, the column under "Offset
        // Controller" that also gets the spare width.
        grid->addWidget(popup(row.controller), r, c);
        ++r;
    }
    grid->setColumnStretch(5, 1);
    return box;
}

// One group for each Y level, with Z running down and X across, which makes 27 fields.
QWidget* InputOutputPopover::makeOutputs() {
    auto* box = new QGroupBox("Output", this);
    auto* row = new QHBoxLayout(box);
    for (int y = 0; y < 3; ++y) {
        auto* level = new QGroupBox(QStringLiteral("Y %1").arg(kLevels[y]), box);
        auto* grid = new QGridLayout(level);
        grid->addWidget(editorCaption("Z \\ X", level), 0, 0);
        for (int x = 0; x < 3; ++x) grid->addWidget(editorCaption(kLevels[x], level), 0, x + 1);
        for (int z = 0; z < 3; ++z) {
            grid->addWidget(editorCaption(kLevels[z], level), z + 1, 0);
            // cornerIndex() takes x, z, y in that order, unlike the loops, which run y, z, x. In
            // the group "Y Max", the field in row "Min" and column "50%" has x = 1, z = 0, y = 2
            // and sits at grid row 1, column 2.
            for (int x = 0; x < 3; ++x)
                grid->addWidget(makeField(outputField(Conversion::cornerIndex(x, z, y))), z + 1, x + 1);
        }
        row->addWidget(level);
    }
    return box;
}

QWidget* InputOutputPopover::makeOptions() {
    auto* options = new QWidget(this);
    auto* row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(check(ArrayCheck::linear));
    row->addSpacing(12);
    // The check box for integer output has no text of its own, so its caption is a separate label
    // placed before it.
    row->addWidget(choices_->integerTitle);
    row->addWidget(check(ArrayCheck::integerOutput));
    row->addSpacing(12);
    row->addWidget(choices_->timeControllerLabel);
    row->addWidget(popup(ArrayPopup::timeController));
    row->addSpacing(12);
    row->addWidget(choices_->inhibitLevelLabel);
    row->addWidget(makeField(ArrayField::inhibitLevel));
    row->addStretch();
    return options;
}

void InputOutputPopover::setControllerItems(const std::vector<ControllerItem>& items) { choices_->setItems(items); }

void InputOutputPopover::showState(const ArrayEditorState& state) {
    title_->setText(QString::fromStdString(state.title));
    advisory_->setText(QString::fromStdString(state.advisory));
    // The texts, the control states and the widgets share one index, so a slot that no make
    // function has filled would be a null pointer here.
    for (std::size_t i = 0; i < kArrayFieldCount; ++i) {
        fields_[i]->setText(QString::fromStdString(state.texts[i]));
        applyControlState(fields_[i], state.fields[i]);
    }
    choices_->show(state);
}

void InputOutputPopover::showText(ArrayField which, const std::string& text) {
    // Refreshes this one field and leaves an unfinished edit in another field alone, which
    // showState() would overwrite.
    field(which)->setText(QString::fromStdString(text));
}

void InputOutputPopover::showPopupItem(ArrayPopup which, int item) { choices_->showItem(which, item); }

void InputOutputPopover::closeEditor() {
    // Asked from inside a field's or a control's own signal: the popover goes once it is over.
    QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace pelomar
