#pragma once

namespace pelomar {

// Makes the application's style draw unticked check boxes with a frame that shows on a dark
// window as well; judged from the palette of each box as it is painted. Once per program.
void useReadableCheckBoxes();

}  // namespace pelomar
