/*
 * Builds the editor for a source-to-target conversion and connects its controls to the controller.
 * Operator input goes out through commit, applyPopupSelection, chooseParameter, applyCheckbox and
 * nudgeField; the controller answers with showState, which redraws the controls from one state
 * object, or showText for a single field. The fields, pop-ups, checks and patch buttons sit in
 * arrays indexed by their enum values, and both directions depend on that. The constructor makes
 * the point table, the controller and the key filter before the controls that use them, and calls
 * viewDidLoad last.
 */
#include "ui/conversion_editors/SourceTargetPopover.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/conversion_editors/InputOutputMapPopover.h"
#include "ui/kit/QuietTeardown.h"

namespace pelomar {

namespace {

using F = SourceTargetField;
using P = SourceTargetPopup;
using C = SourceTargetCheck;

constexpr int kSourceTargetFieldWidth = 64;

}  // namespace

// The base class takes the alert panel first. The services for the controller are then put
// together again with the base's alerts() in place of the one passed in, while the engine and the
// callbacks are moved across. After that, outputs must not be used for them.
SourceTargetPopover::SourceTargetPopover(EditorHandover handover, InputOutputController::Services services,
                                         InputOutputSourceTargetViewController::OutputServices outputs, QWidget* parent)
    : EditorPopover(parent, &outputs.alerts) {
    setObjectName("InputOutputSourceTargetViewController");
    // Made before the controller, which takes the table as its second view beside the popover
    // itself.
    points_ = new MapPointTableWidget(this);
    controller_ = std::make_shared<InputOutputSourceTargetViewController>(
        *this, *points_, std::move(handover), std::move(services),
        InputOutputSourceTargetViewController::OutputServices{
            .alerts = alerts(),
            .pasteboard = outputs.pasteboard,
            .engine = std::move(outputs.engine),
            .conversionOutputsChanged = std::move(outputs.conversionOutputsChanged),
            .conversionStateChanged = std::move(outputs.conversionStateChanged),
            .refreshConsolePatch = std::move(outputs.refreshConsolePatch)});
    // Finds the field by its place in fields_ and turns that index back into the enum value. It
    // must exist before the first makeField call, because makeField installs it and Qt ignores a
    // null event filter. An object that is not one of the fields gives false.
    nudge_ = new NudgeKeyFilter(
        [this](QObject* watched, NudgeKey key) {
            for (std::size_t i = 0; i < fields_.size(); ++i)
                if (fields_[i] == watched) return controller_->nudgeField(static_cast<F>(i), key);
            return false;
        },
        this);
    // Arrow keys in a distance cell are taken and change nothing.
    points_->bind(controller_->points(), [this](NudgeKey key) { return controller_->nudgeField(std::nullopt, key); });

    title_ = editorTitle(this);

    auto* layout = new QVBoxLayout(this);
    // Ties the popover to its layout's size hint: it grows or shrinks when controls are shown or
    // hidden, and the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* head = new QHBoxLayout;
    head->addWidget(title_);
    head->addStretch();
    head->addWidget(makePopup(P::conversionType, "conversionType"));
    layout->addLayout(head);

    auto* source = new QGroupBox("Source", this);
    auto* sourceGrid = new QGridLayout(source);
    sourceGrid->addWidget(new QLabel("Coordinate", source), 0, 0);
    sourceGrid->addWidget(makePopup(P::sourceCoordinate, "sourceCoordinate"), 0, 1, 1, 3);
    sourceGrid->addWidget(new QLabel("Rotation", source), 0, 4);
    sourceGrid->addWidget(makePopup(P::sourceRotationScheme, "sourceRotationScheme"), 0, 5);
    // Column 0 belongs to the row titles, so each axis letter sits one column to the right of its
    // index: c = 1 takes "Y" and puts it in column 2, above the Y fields.
    for (int c = 0; c < 3; ++c) sourceGrid->addWidget(editorCaption(QString("XYZ").mid(c, 1), source), 1, c + 1);
    const struct {
        const char* title;
        F fields[3];
        const char* names[3];
    } sourceRows[] = {
        {"Position", {F::sourcePosX, F::sourcePosY, F::sourcePosZ}, {"sourcePosX", "sourcePosY", "sourcePosZ"}},
        {"Rotation", {F::sourceRotX, F::sourceRotY, F::sourceRotZ}, {"sourceRotX", "sourceRotY", "sourceRotZ"}},
        {"Hang to Focus",
         {F::sourceHangFocusX, F::sourceHangFocusY, F::sourceHangFocusZ},
         {"sourceHangFocusX", "sourceHangFocusY", "sourceHangFocusZ"}},
    };
    // Rows 0 and 1 hold the coordinate line and the axis letters, so Position lands in row 2,
    // Rotation in row 3 and Hang to Focus in row 4.
    int row = 2;
    for (const auto& r : sourceRows) {
        sourceGrid->addWidget(new QLabel(r.title, source), row, 0);
        for (int c = 0; c < 3; ++c) sourceGrid->addWidget(makeField(r.fields[c], r.names[c]), row, c + 1);
        ++row;
    }
    layout->addWidget(source);

    auto* angles = new QGroupBox("Pan / Tilt", this);
    auto* angleGrid = new QGridLayout(angles);
    const char* const headers[] = {"Range Low", "Range High", "Output Start", "Output End", "Zero", "Offset"};
    for (int c = 0; c < 6; ++c) angleGrid->addWidget(editorCaption(headers[c], angles), 0, c + 1);
    // The order of fields must match the order of headers, since both are placed by the same
    // column index. Names run in parallel with fields, so a swap in one list alone would give a
    // control another field's object name.
    const struct {
        const char* title;
        F fields[6];
        const char* names[6];
        C continuous;
        const char* continuousName;
    } angleRows[] = {
        {"Pan",
         {F::panRangeLower, F::panRangeUpper, F::panOutputRangeLower, F::panOutputRangeUpper, F::panOutputZero,
          F::panOffset},
         {"panRangeLower", "panRangeUpper", "panOutputRangeLower", "panOutputRangeUpper", "panOutputZero", "panOffset"},
         C::panContinous,
         "panContinous"},
        {"Tilt",
         {F::tiltRangeLower, F::tiltRangeUpper, F::tiltOutputRangeLower, F::tiltOutputRangeUpper, F::tiltOutputZero,
          F::tiltOffset},
         {"tiltRangeLower", "tiltRangeUpper", "tiltOutputRangeLower", "tiltOutputRangeUpper", "tiltOutputZero",
          "tiltOffset"},
         C::tiltContinous,
         "tiltContinous"},
    };
    row = 1;
    for (const auto& r : angleRows) {
        angleGrid->addWidget(new QLabel(r.title, angles), row, 0);
        for (int c = 0; c < 6; ++c) angleGrid->addWidget(makeField(r.fields[c], r.names[c]), row, c + 1);
        angleGrid->addWidget(makeCheck(r.continuous, r.continuousName, "Continuous"), row, 7);
        ++row;
    }
    // After Pan in row 1 and Tilt in row 2, row is 3 here. The pop-up spans columns 1 and 2, and
    // the advisory spans columns 3 to 7, ending under the Continuous boxes.
    angleGrid->addWidget(new QLabel("Move", angles), row, 0);
    angleGrid->addWidget(makePopup(P::moveOptions, "moveOptions"), row, 1, 1, 2);
    continuousAdvisory_ = new QLabel(angles);
    continuousAdvisory_->setObjectName("continuousAdvisory");
    angleGrid->addWidget(continuousAdvisory_, row, 3, 1, 5);
    layout->addWidget(angles);

    outputBox_ = new QGroupBox("Output", this);
    outputBox_->setObjectName("outputBox");
    auto* outputGrid = new QGridLayout(outputBox_);
    const char* const outputHeaders[] = {"Channel/Parameter", "System", "Address", "16 Bit", "OSC/UDP Output"};
    for (int c = 0; c < 5; ++c) outputGrid->addWidget(editorCaption(outputHeaders[c], outputBox_), 0, c + 1);
    // The names do not follow the order of the members above them: names[3] belongs to bit16 and
    // names[4] to output, which is the column order on screen.
    const struct {
        const char* title;
        P chanParam, system;
        F address, output;
        C bit16;
        const char* names[5];
    } halves[] = {
        {"Pan",
         P::outputChanParamPrimary,
         P::outputOutputSystemPrimary,
         F::outputAddressPrimary,
         F::outputOutputPrimary,
         C::outputAddressBit16Primary,
         {"outputChanParamPrimary", "outputOutputSystemPrimary", "outputAddressPrimary", "outputAddressBit16Primary",
          "outputOutputPrimary"}},
        {"Tilt",
         P::outputChanParamSecondary,
         P::outputOutputSystemSecondary,
         F::outputAddressSecondary,
         F::outputOutputSecondary,
         C::outputAddressBit16Secondary,
         {"outputChanParamSecondary", "outputOutputSystemSecondary", "outputAddressSecondary",
          "outputAddressBit16Secondary", "outputOutputSecondary"}},
    };
    row = 1;
    for (const auto& h : halves) {
        outputGrid->addWidget(new QLabel(h.title, outputBox_), row, 0);
        // The channel and parameter choice is a button with a nested menu and not a combo box, so
        // no entry in popups_ is made for it. The pop-up value in the row decides which half the
        // button serves.
        outputGrid->addWidget(makePatchButton(h.chanParam == P::outputChanParamPrimary ? SourceTargetHalf::primary
                                                                                       : SourceTargetHalf::shadow,
                                              h.names[0]),
                              row, 1);
        outputGrid->addWidget(makePopup(h.system, h.names[1]), row, 2);
        outputGrid->addWidget(makeField(h.address, h.names[2]), row, 3);
        outputGrid->addWidget(makeCheck(h.bit16, h.names[3], ""), row, 4, Qt::AlignCenter);
        // makeField gives every field the narrow width and right alignment meant for numbers. This
        // one holds longer text, so it is widened to 4 * 64 = 256 pixels and aligned left.
        QLineEdit* output = makeField(h.output, h.names[4]);
        output->setFixedWidth(kSourceTargetFieldWidth * 4);
        output->setAlignment(Qt::AlignLeft);
        outputGrid->addWidget(output, row, 5);
        ++row;
    }
    layout->addWidget(outputBox_);

    auto* inputs = new QGroupBox("Input", this);
    auto* inputGrid = new QGridLayout(inputs);
    inputGrid->addWidget(editorCaption("Offset", inputs), 0, 1);
    inputGrid->addWidget(editorCaption("Offset Controller", inputs), 0, 2);
    const struct {
        const char* axis;
        F offset;
        P controller;
        const char* names[2];
    } axes[] = {
        {"X", F::inputXOffset, P::inputXOffsetController, {"inputXOffset", "inputXOffsetController"}},
        {"Z", F::inputZOffset, P::inputZOffsetController, {"inputZOffset", "inputZOffsetController"}},
        {"Y", F::inputYOffset, P::inputYOffsetController, {"inputYOffset", "inputYOffsetController"}},
    };
    row = 1;
    for (const auto& a : axes) {
        inputGrid->addWidget(new QLabel(a.axis, inputs), row, 0);
        inputGrid->addWidget(makeField(a.offset, a.names[0]), row, 1);
        inputGrid->addWidget(makePopup(a.controller, a.names[1]), row, 2);
        ++row;
    }
    layout->addWidget(inputs);

    auto* options = new QHBoxLayout;
    options->addWidget(makeCheck(C::linear, "linear", "Linear"));
    // The title is a label apart from its check box, which has no text of its own, because the
    // wording comes from the state. showState therefore has to hide the two together.
    integerTitle_ = new QLabel(this);
    integerTitle_->setObjectName("integerTitlePrimary");
    options->addWidget(integerTitle_);
    options->addWidget(makeCheck(C::integerOutputPrimary, "integerOutputPrimary", ""));
    options->addWidget(makeCheck(C::integerOutputSecondary, "integerOutputSecondary", "Tilt Integer (DMX) Output"));
    timeControllerLabel_ = new QLabel("Time Controller", this);
    options->addWidget(timeControllerLabel_);
    options->addWidget(makePopup(P::timeController, "timeController"));
    inhibitLevelLabel_ = new QLabel("Inhibit Level", this);
    options->addWidget(inhibitLevelLabel_);
    options->addWidget(makeField(F::inhibitLevel, "inhibitLevel"));
    options->addStretch();
    layout->addLayout(options);

    auto* distances = new QGroupBox("Distance Map", this);
    auto* distanceLayout = new QVBoxLayout(distances);
    points_->table()->setMinimumSize(360, 140);
    distanceLayout->addWidget(points_);
    layout->addWidget(distances);

    entryAdvisory_ = new QLabel(this);
    entryAdvisory_->setObjectName("entryAdvisory");
    layout->addWidget(entryAdvisory_);

    // The list is built in array order, so the position of the pending field in it is also its
    // enum value, which is what commit needs.
    setCommitPending([this] {
        const QList<QLineEdit*> all(fields_.begin(), fields_.end());
        if (QLineEdit* pending = pendingEdit(all)) commit(static_cast<F>(all.indexOf(pending)));
        // A distance cell still being typed in counts too.
        QTableView* table = points_->table();
        // indexWidget returns the editor open on the current cell, or null when there is none.
        // Emitting commitData makes the view write the typed value to its model and leaves the
        // editor open.
        if (QWidget* editor = table->indexWidget(table->currentIndex())) emit table->itemDelegate()->commitData(editor);
    });
    // Has to stay last: showState uses fields_, checks_ and the labels without a null test, so a
    // state shown any earlier would reach controls that are not made yet.
    controller_->viewDidLoad();
}

// Runs while controller_ and the control arrays still exist. The child widgets are deleted later,
// by the QWidget base, when the members that their signal handlers use are already gone.
SourceTargetPopover::~SourceTargetPopover() { quietBeforeTeardown(*this); }

// Makes a field and records it in the slot of its enum value. Each value needs exactly one call: a
// missing one leaves a slot that showState would still use, and a second one would replace the
// first. Return or loss of focus commits the entry.
QLineEdit* SourceTargetPopover::makeField(F which, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setFixedWidth(kSourceTargetFieldWidth);
    edit->setAlignment(Qt::AlignRight);
    edit->installEventFilter(nudge_);
    connect(edit, &QLineEdit::editingFinished, this, [this, which] { commit(which); });
    fields_[static_cast<std::size_t>(which)] = edit;
    return edit;
}

QComboBox* SourceTargetPopover::makePopup(P which, const char* name) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    // Only a pick by the operator acts, the item already shown included; rebuilding the
    // items or an item put back after Cancel fires nothing.
    connect(box, &QComboBox::activated, this, [this, box, which](int index) {
        // showState stores an identifier as the data of each item, so the controller receives both
        // the row and the identifier behind it. An item without data would give 0.
        controller_->applyPopupSelection(which, index, box->itemData(index).toLongLong());
    });
    popups_[static_cast<std::size_t>(which)] = box;
    return box;
}

QToolButton* SourceTargetPopover::makePatchButton(SourceTargetHalf half, const char* name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(kSourceTargetFieldWidth * 2);
    auto* menu = new QMenu(button);
    // The menu is filled each time it is about to open, so it shows the button's text and the
    // channel list as they are at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, half] { fillPatchMenu(menu, half); });
    button->setMenu(menu);
    patch_[static_cast<std::size_t>(half)] = button;
    return button;
}

// Rebuilds the top level: the current choice, None, then one submenu per channel. The first two go
// through applyPopupSelection like a combo box pick, while a parameter goes through
// chooseParameter, which needs the channel as well.
void SourceTargetPopover::fillPatchMenu(QMenu* menu, SourceTargetHalf half) {
    const P popup = half == SourceTargetHalf::primary ? P::outputChanParamPrimary : P::outputChanParamSecondary;
    menu->clear();
    QAction* shown = menu->addAction(patchButton(half)->text());
    connect(shown, &QAction::triggered, this, [this, popup] { controller_->applyPopupSelection(popup, 0, 0); });
    menu->addSeparator();
    QAction* none = menu->addAction("None");
    // The index 2 agrees with the place of None in this menu: the current choice is 0 and the
    // separator is 1.
    connect(none, &QAction::triggered, this, [this, popup] { controller_->applyPopupSelection(popup, 2, 0); });
    menu->addSeparator();
    for (const PatchMenuItem& channel : controller_->patchChannels()) {
        QMenu* parameters = menu->addMenu(QString::fromStdString(channel.title));
        // The identifier is copied into the handler, because the loop's channel item no longer
        // exists when the submenu opens.
        connect(parameters, &QMenu::aboutToShow, this, [this, parameters, half, channel = channel.identifier] {
            // Parameters are asked for only when their channel is first opened, which keeps the
            // top menu cheap to build. The filled submenu serves until the top menu is rebuilt; a
            // channel that gave no parameters is asked again on its next opening.
            if (!parameters->isEmpty()) return;
            for (const PatchMenuItem& parameter : controller_->patchParameters(channel)) {
                QAction* item = parameters->addAction(QString::fromStdString(parameter.title));
                connect(item, &QAction::triggered, this, [this, half, channel, parameter = parameter.identifier] {
                    controller_->chooseParameter(half, channel, parameter);
                });
            }
        });
    }
}

QCheckBox* SourceTargetPopover::makeCheck(C which, const char* name, const char* title) {
    auto* box = new QCheckBox(title, this);
    box->setObjectName(name);
    // clicked reports a click by the operator and, unlike toggled, does not fire for setChecked,
    // so showing a state never comes back as a change.
    connect(box, &QCheckBox::clicked, this, [this, which](bool on) { controller_->applyCheckbox(which, on); });
    checks_[static_cast<std::size_t>(which)] = box;
    return box;
}

// Hands the raw text to the controller, which may replace it through showText. Clearing the
// modified flag afterwards marks the entry as dealt with.
void SourceTargetPopover::commit(F which) {
    QLineEdit* edit = field(which);
    controller_->commitTextEntry(which, edit->text().toStdString());
    edit->setModified(false);
}

// Redraws the controls from one complete state, whose arrays use the same enum order as the
// control arrays. Nothing is compared with what is on screen, so it can be called at any time
// after construction.
void SourceTargetPopover::showState(const SourceTargetEditorState& state) {
    title_->setText(QString::fromStdString(state.title));
    entryAdvisory_->setText(QString::fromStdString(state.entryAdvisory));
    continuousAdvisory_->setText(QString::fromStdString(state.continuousAdvisory));
    integerTitle_->setText(QString::fromStdString(state.integerTitlePrimary));
    for (std::size_t i = 0; i < kSourceTargetFieldCount; ++i) {
        QLineEdit* edit = fields_[i];
        // setText overwrites whatever is in the field, typing not yet committed included, and
        // clears its modified flag.
        edit->setText(QString::fromStdString(state.texts[i]));
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, state.tones[i] == TextTone::tertiary
                                             ? palette.color(QPalette::Disabled, QPalette::Text)
                                             : QWidget::palette().color(QPalette::Text));
        edit->setPalette(palette);
        applyControlState(edit, state.fields[i]);
    }
    for (SourceTargetHalf half : {SourceTargetHalf::primary, SourceTargetHalf::shadow}) {
        const PopupState& popup =
            state.popup(half == SourceTargetHalf::primary ? P::outputChanParamPrimary : P::outputChanParamSecondary);
        // The first title is the button's text, and fillPatchMenu later reads it back as the first
        // menu item. The state must supply at least one title here, as front() on an empty list is
        // undefined.
        patchButton(half)->setText(QString::fromStdString(popup.titles.front()));
        applyControlState(patchButton(half), popup.control);
    }
    for (std::size_t i = 0; i < kSourceTargetPopupCount; ++i) {
        QComboBox* box = popups_[i];
        // The two outputChanParam values have no combo box; their buttons were handled in the loop
        // above.
        if (!box) continue;
        const PopupState& popup = state.popups[i];
        // Clearing the box and adding the first item both move the current index by themselves.
        // The blocker keeps these steps from being signalled as changes.
        const QSignalBlocker quiet(box);
        box->clear();
        for (std::size_t item = 0; item < popup.titles.size(); ++item)
            box->addItem(QString::fromStdString(popup.titles[item]), QVariant::fromValue(popup.identifiers[item]));
        // Without a selection a rebuilt pop-up shows its first item, "--".
        box->setCurrentIndex(popup.selected.value_or(0));
        applyControlState(box, popup.control);
    }
    for (std::size_t i = 0; i < kSourceTargetCheckCount; ++i) {
        const QSignalBlocker quiet(checks_[i]);
        checks_[i]->setChecked(state.checked[i]);
        applyControlState(checks_[i], state.checks[i]);
    }
    applyControlState(outputBox_, state.group(SourceTargetGroup::outputBox));
    applyControlState(points_, state.group(SourceTargetGroup::mapPoints));
    // These three labels have no state of their own, so each follows the hidden flag of the
    // control it describes. Otherwise a caption would be left standing beside an empty space.
    integerTitle_->setHidden(state.check(C::integerOutputPrimary).hidden);
    timeControllerLabel_->setHidden(state.popup(P::timeController).control.hidden);
    inhibitLevelLabel_->setHidden(state.field(F::inhibitLevel).hidden);
}

// Replaces the text of one field without touching the others. setText does not emit
// editingFinished, so this does not start another commit.
void SourceTargetPopover::showText(F which, const std::string& text) {
    field(which)->setText(QString::fromStdString(text));
}

void SourceTargetPopover::closeEditor() {
    // Waits for the event loop, so the controller call that asked for closing has returned before
    // close() runs. With this as the timer's context, nothing happens if the popover is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { close(); });
}

}  // namespace pelomar
