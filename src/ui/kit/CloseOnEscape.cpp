#include "ui/kit/CloseOnEscape.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWidget>

namespace pelomar {

namespace {

// Sees the key once the focused control has passed it on to the window.
class EscapeCloses final : public QObject {
public:
    explicit EscapeCloses(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_ || event->type() != QEvent::KeyPress) return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) return false;
        dismiss();
        return true;
    }

private:
    void dismiss() {
        // The windows commit a field when it ends editing and, on hiding, each field still
        // modified: both are turned away here.
        for (QLineEdit* field : window_.findChildren<QLineEdit*>()) field->setModified(false);
        if (QWidget* focus = window_.focusWidget()) {
            const QSignalBlocker quiet(focus);
            focus->clearFocus();
        }
        window_.close();
    }

    QWidget& window_;
};

}  // namespace

void closeOnEscape(QWidget& window) { new EscapeCloses(window); }

}  // namespace pelomar
