#pragma once

#include <string>

namespace pelomar {

// One argument of an OSC message as the output monitoring shows it: with integer output its
// fraction cut off, else the shortest text that reads back the same, ".0" on whole numbers
// (0.5 -> "0.5", 100 -> "100.0"). A non-finite or out-of-range integer shows its own text.
std::string outputArgumentText(double argument, bool integerOutput);

}  // namespace pelomar
