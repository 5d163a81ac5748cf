#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPoint>

#include "shell/conversion_editors/InputOutputController.h"
#include "shell/ports/AlertPanel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWindow;

namespace pelomar {

// Up and Down, with Shift the fine step, on the fields it watches: `step` is asked with the
// field and the key, and a key it takes goes no further. Every other key is left alone.
class NudgeKeyFilter final : public QObject {
public:
    using Step = std::function<bool(QObject* field, NudgeKey key)>;
    NudgeKeyFilter(Step step, QObject* parent) : QObject(parent), step_(std::move(step)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Step step_;
};

// The editor's bold title ("displayTitle") and a centred caption over a column of fields.
QLabel* editorTitle(QWidget* parent);
QLabel* editorCaption(const QString& text, QWidget* parent);

// The frame of an input/output editor: a frameless tool window beside the clicked cell that
// closes once the focus goes to another window (its own dialogs excepted), and is deleted
// then. An edit still open in one of its fields is committed before it goes. Main thread.
class EditorPopover : public QFrame {
public:
    // `alerts` are the application's; an editor without alerts never asks.
    explicit EditorPopover(QWidget* parent, AlertPanel* alerts = nullptr);
    ~EditorPopover() override;

    // Shows it with its top-left corner at `anchor` (global coordinates), kept on the screen.
    void present(QPoint anchor);
    // Set by the editor: ends the edit in progress the way Return would.
    void setCommitPending(std::function<void()> commit) { commitPending_ = std::move(commit); }

    // The alerts as the editor asks them: the popover stays open under each one and has the
    // focus again afterwards.
    AlertPanel& alerts() { return alerts_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    class HeldOpenAlerts final : public AlertPanel {
    public:
        HeldOpenAlerts(EditorPopover& popover, AlertPanel& alerts) : popover_(popover), alerts_(alerts) {}
        std::size_t runModal(const Alert& alert) override;
        TextPromptAnswer runModal(const Alert& alert, const TextField& field) override;

    private:
        EditorPopover& popover_;
        AlertPanel& alerts_;
    };

    void focusWindowChanged(QWindow* window);

    std::function<void()> commitPending_;
    HeldOpenAlerts alerts_;
    int alertsShown_ = 0;
};

// What the array and map editors have besides their number fields: the four controller
// pop-ups, linear and integer output, and the captions shown with the intensity controls.
// Each control carries the name of what it edits; the editor lays them out.
struct EditorChoices {
    std::array<QComboBox*, kArrayPopupCount> popups{};
    std::array<QCheckBox*, kArrayCheckCount> checks{};
    QLabel* timeControllerLabel = nullptr;
    QLabel* inhibitLevelLabel = nullptr;
    QLabel* integerTitle = nullptr;

    // Every control, children of `parent`, bound to the editor's two actions.
    EditorChoices(QWidget* parent, std::function<void(ArrayPopup, int item, std::int64_t identifier)> choose,
                  std::function<void(ArrayCheck, bool)> check);
    QComboBox* popup(ArrayPopup p) const { return popups[static_cast<std::size_t>(p)]; }
    QCheckBox* checkBox(ArrayCheck c) const { return checks[static_cast<std::size_t>(c)]; }

    void setItems(const std::vector<ControllerItem>& items);
    void showItem(ArrayPopup popup, int item);
    // The pop-ups, the check boxes and the captions as the state gives them.
    void show(const ArrayEditorState& state);
};

// Enabled and shown as the state says.
void applyControlState(QWidget* widget, const ControlState& state);

// The field of `fields` with an edit not yet committed.
QLineEdit* pendingEdit(const QList<QLineEdit*>& fields);

}  // namespace pelomar
