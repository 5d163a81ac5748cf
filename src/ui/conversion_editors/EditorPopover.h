#pragma once

#include <functional>

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPoint>

#include "shell/conversion_editors/InputOutputController.h"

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

// The frame of an input/output editor: a frameless tool window beside the clicked cell that
// closes once the focus goes to another window (its own dialogs excepted), and is deleted
// then. An edit still open in one of its fields is committed before it goes. Main thread.
class EditorPopover : public QFrame {
public:
    explicit EditorPopover(QWidget* parent);
    ~EditorPopover() override;

    // Shows it with its top-left corner at `anchor` (global coordinates), kept on the screen.
    void present(QPoint anchor);
    // Set by the editor: ends the edit in progress the way Return would.
    void setCommitPending(std::function<void()> commit) { commitPending_ = std::move(commit); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void focusWindowChanged(QWindow* window);

    std::function<void()> commitPending_;
};

// The field of `fields` with an edit not yet committed.
QLineEdit* pendingEdit(const QList<QLineEdit*>& fields);

}  // namespace pelomar
