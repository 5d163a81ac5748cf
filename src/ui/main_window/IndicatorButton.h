#pragma once

#include <QPushButton>

namespace pelomar {

struct Indicator;

// A status button of one input or output system: its short code on a tint that says
// whether the system runs and whether it receives or sends now.
class IndicatorButton : public QPushButton {
public:
    static constexpr int kWidth = 60;

    explicit IndicatorButton(QWidget* parent = nullptr);
    explicit IndicatorButton(const QString& text, QWidget* parent = nullptr);

    // Title, tag, flags and tint from the controller's record.
    void apply(const Indicator& indicator);

    bool started = false;
    bool active = false;
    bool interfaceMissing = false;
    qint64 tag = 0;

protected:
    // The tint is a named colour of the appearance in use: resolved again when it changes.
    void changeEvent(QEvent* event) override;

private:
    void applyTint();
    QColor tint_;
};

}  // namespace pelomar
