#pragma once

class QAbstractItemView;

namespace pelomar {

// The keys of an editable table or outline: F2 and Return start editing the current cell,
// Escape cancels the edit, Tab moves on to the next editable cell, Space toggles the current
// check box. What the view opens otherwise (a double-click, a click on a pop-up) stays as it is.
void useEditKeys(QAbstractItemView& view);

}  // namespace pelomar
