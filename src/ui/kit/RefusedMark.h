#pragma once

class QWidget;

namespace pelomar {

// A tool's refused entry: its text turns red until the operator edits it, and the mark can be
// read back.
void markRefused(QWidget& widget, bool refused);
bool isMarkedRefused(const QWidget& widget);

}  // namespace pelomar
