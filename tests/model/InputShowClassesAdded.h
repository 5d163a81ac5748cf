#pragma once

#include "inputs/types/InputShowClasses.h"

namespace pelomar::test {

// A show's input systems are the input folder's classes; they are added before any test
// makes or reads a show, as the program adds them.
inline const bool kInputShowClassesAdded = (addInputShowClasses(), true);

}  // namespace pelomar::test
