#include "ui/main_window/IndicatorButton.h"

namespace pelomar {

IndicatorButton::IndicatorButton(QWidget* parent) : QPushButton(parent) {}
IndicatorButton::IndicatorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

}  // namespace pelomar
