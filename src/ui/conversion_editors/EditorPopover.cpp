/*
 * Holds what the conversion editor windows share: a frameless frame that closes when the focus
 * moves to an unrelated window, a filter for the Up and Down keys, and the pop-ups and check boxes
 * with their captions. The frame counts the alerts it has open and ignores changes of focus while
 * that count is above zero. Closing hides the widget, and hiding runs the commit callback the
 * editor registered, so the last edit is read while its field still exists. User choices leave
 * through callbacks, while state written back into the pop-ups and check boxes has their signals
 * blocked.
 */
#include "ui/conversion_editors/EditorPopover.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QWindow>

#include "ui/kit/CloseOnEscape.h"
#include "ui/kit/WindowPlacement.h"

namespace pelomar {

// Returning true swallows the press, so one that the step declines still reaches the field. Shift
// is the one modifier looked at: Ctrl+Up counts as a plain Up.
bool NudgeKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
    if (key->key() == Qt::Key_Up) return step_(watched, shift ? NudgeKey::shiftUp : NudgeKey::up);
    if (key->key() == Qt::Key_Down) return step_(watched, shift ? NudgeKey::shiftDown : NudgeKey::down);
    return false;
}

namespace {

// For editors that never ask: every alert is cancelled.
class NoAlerts final : public AlertPanel {
public:
    // The last button stands for cancel, so three buttons give index 2. Without buttons the answer
    // is 0, because size() - 1 would wrap round to the largest std::size_t.
    std::size_t runModal(const Alert& alert) override { return alert.buttons.empty() ? 0 : alert.buttons.size() - 1; }
    TextPromptAnswer runModal(const Alert& alert, const TextField& field) override {
        return {runModal(alert), field.text};
    }
};

AlertPanel& orNone(AlertPanel* alerts) {
    // Static because the popover keeps a reference to the panel, which has to stay valid after
    // this call returns.
    static NoAlerts none;
    return alerts ? *alerts : none;
}

}  // namespace

QLabel* editorTitle(QWidget* parent) {
    auto* title = new QLabel(parent);
    title->setObjectName("displayTitle");
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    return title;
}

QLabel* editorCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

std::size_t EditorPopover::HeldOpenAlerts::runModal(const Alert& alert) {
    // The alert's window can take the focus, and focusWindowChanged() would then close the popover
    // in the middle of the question. A count instead of a flag keeps the popover open when one
    // alert is asked from within another.
    ++popover_.alertsShown_;
    const std::size_t answer = alerts_.runModal(alert);
    --popover_.alertsShown_;
    popover_.activateWindow();
    return answer;
}

TextPromptAnswer EditorPopover::HeldOpenAlerts::runModal(const Alert& alert, const TextField& field) {
    ++popover_.alertsShown_;
    TextPromptAnswer answer = alerts_.runModal(alert, field);
    --popover_.alertsShown_;
    popover_.activateWindow();
    return answer;
}

// Deletion on close means that a pointer to the popover must not be used once close() has been
// accepted and the event loop has run. Giving `this` as the context ends the connection to the
// application object together with the popover.
EditorPopover::EditorPopover(QWidget* parent, AlertPanel* alerts)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint), alerts_(*this, orNone(alerts)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { focusWindowChanged(window); });
    closeOnEscape(*this);
}

EditorPopover::~EditorPopover() = default;

void EditorPopover::present(QPoint anchor) {
    // The size is settled before placing, so that the position is worked out for the window as it
    // will be shown.
    adjustSize();
    placePopup(*this, anchor, anchor);
    show();
    raise();
    activateWindow();
}

void EditorPopover::hideEvent(QHideEvent* event) {
    // Before the fields go: what was typed last still counts.
    if (commitPending_) commitPending_();
    QFrame::hideEvent(event);
}

void EditorPopover::focusWindowChanged(QWindow* window) {
    // A null window means that no window of this application has the focus, as after a switch to
    // another program; the popover stays open then.
    if (!isVisible() || !window || alertsShown_ > 0) return;
    const QWindow* own = windowHandle();
    // The walk starts at the focused window itself, so the popover matches at once when it gains
    // the focus, and a dialog opened over it matches further up the chain.
    for (const QWindow* at = window; at; at = at->transientParent())
        if (at == own) return;
    close();
}

namespace {

// Indexed by the value of ArrayPopup, so the order has to follow that enum, with Z before Y.
const char* const kPopupNames[] = {"inputXOffsetController", "inputZOffsetController", "inputYOffsetController",
                                   "timeController"};

}  // namespace

void applyControlState(QWidget* widget, const ControlState& state) {
    widget->setEnabled(state.enabled);
    widget->setVisible(!state.hidden);
}

EditorChoices::EditorChoices(QWidget* parent, std::function<void(ArrayPopup, int, std::int64_t)> choose,
                             std::function<void(ArrayCheck, bool)> check) {
    for (std::size_t i = 0; i < popups.size(); ++i) {
        auto* popup = new QComboBox(parent);
        popup->setObjectName(kPopupNames[i]);
        // activated and clicked report the user's actions and not setCurrentIndex() or
        // setChecked(), so showing a state doesn't call back into the editor.
        QObject::connect(popup, &QComboBox::activated, parent, [choose, i, popup](int item) {
            choose(static_cast<ArrayPopup>(i), item, popup->itemData(item).toLongLong());
        });
        popups[i] = popup;
    }
    auto* linear = new QCheckBox("Linear", parent);
    linear->setObjectName("linear");
    auto* integer = new QCheckBox(parent);
    integer->setObjectName("integerOutput");
    checks = {linear, integer};
    for (std::size_t i = 0; i < checks.size(); ++i)
        QObject::connect(checks[i], &QCheckBox::clicked, parent,
                         [check, i](bool on) { check(static_cast<ArrayCheck>(i), on); });
    integerTitle = new QLabel("Integer Output", parent);
    integerTitle->setObjectName("integerTitle");
    timeControllerLabel = new QLabel("Time Controller", parent);
    timeControllerLabel->setObjectName("timeControllerLabel");
    inhibitLevelLabel = new QLabel("Inhibit Level", parent);
    inhibitLevelLabel->setObjectName("inhibitLevelLabel");
}

void EditorChoices::setItems(const std::vector<ControllerItem>& items) {
    for (QComboBox* popup : popups) {
        // Clearing and refilling moves the current index, which would be signalled as a change.
        // Afterwards the first item is current until showItem() or show() sets the right one.
        const QSignalBlocker blocker(popup);
        popup->clear();
        for (const ControllerItem& item : items)
            popup->addItem(QString::fromStdString(item.title), QVariant::fromValue<qlonglong>(item.identifier));
    }
}

void EditorChoices::showItem(ArrayPopup which, int item) {
    const QSignalBlocker blocker(popup(which));
    popup(which)->setCurrentIndex(item);
}

void EditorChoices::show(const ArrayEditorState& state) {
    for (std::size_t i = 0; i < kArrayPopupCount; ++i) {
        showItem(static_cast<ArrayPopup>(i), state.popupItems[i]);
        applyControlState(popups[i], state.popups[i]);
    }
    for (std::size_t i = 0; i < kArrayCheckCount; ++i) {
        const QSignalBlocker blocker(checks[i]);
        checks[i]->setChecked(state.checked[i]);
        applyControlState(checks[i], state.checks[i]);
    }
    // The captions have no state of their own: each follows the hidden flag of the control it
    // belongs to, and stays as it is when that control is merely disabled.
    timeControllerLabel->setVisible(!state.popup(ArrayPopup::timeController).hidden);
    inhibitLevelLabel->setVisible(!state.field(ArrayField::inhibitLevel).hidden);
    integerTitle->setVisible(!state.check(ArrayCheck::integerOutput).hidden);
}

// setText() resets the modified flag, so a field that was refreshed from the state doesn't count
// as pending; typing sets the flag again.
QLineEdit* pendingEdit(const QList<QLineEdit*>& fields) {
    // A field commits as it loses the focus, and every commit puts the stored value back, so
    // only the field being edited can still be modified.
    for (QLineEdit* field : fields)
        if (field->isModified()) return field;
    return nullptr;
}

}  // namespace pelomar
