/*
 * Counts a conversion as console-bound only when channel and parameter are both set.
 */
#include "model/ConsoleBinding.h"

#include "model/Conversion.h"

namespace pelomar {

bool boundToConsole(const Conversion& conversion) { return conversion.channel() && conversion.parameter(); }

}  // namespace pelomar
