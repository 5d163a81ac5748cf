#pragma once

#include <QPushButton>

namespace pelomar {

// A status button of one input or output system: whether it runs, and whether it receives
// or sends now. The main window tints it.
class IndicatorButton : public QPushButton {
public:
    explicit IndicatorButton(QWidget* parent = nullptr);
    explicit IndicatorButton(const QString& text, QWidget* parent = nullptr);

    bool started = false;
    bool active = false;
};

}  // namespace pelomar
