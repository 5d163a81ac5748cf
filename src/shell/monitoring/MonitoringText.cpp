/*
 * Turns one output argument into display text, as a whole number or a log value.
 */
#include "shell/monitoring/MonitoringText.h"

#include "app/General/LogLines.h"
#include "model/Formatting.h"

namespace pelomar {

std::string outputArgumentText(double argument, bool integerOutput) {
    return integerOutput ? formatWholeNumber(argument) : logValueText(argument);
}

}  // namespace pelomar
