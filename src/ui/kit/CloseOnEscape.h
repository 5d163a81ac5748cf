#pragma once

class QWidget;

namespace pelomar {

// Escape closes `window`, a popover or tool window, as it closes Qt's own popups. The control
// with the focus has the key first, so an open cell editor or list cancels itself and the
// next Escape closes the window. What was typed and not yet committed is dropped: neither the
// field losing the focus nor the window hiding commits it.
void closeOnEscape(QWidget& window);

}  // namespace pelomar
