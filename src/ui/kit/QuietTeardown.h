#pragma once

class QWidget;

namespace pelomar {

// First in the destructor of a window whose fields or cells commit when they lose the focus,
// or whose handlers answer the application's focus signals. The base destructor hides the
// window, which ends the focused control's edit, and whatever that reaches would run on a
// half-destroyed window whose members have gone. Here, while the window is whole, its
// connections to its controls and to the application are cut and the focus leaves it with
// every control held back: an edit not yet committed is dropped, as Escape drops it. A window
// closed before it goes has committed its edit as it hid.
void quietBeforeTeardown(QWidget& window);

}  // namespace pelomar
