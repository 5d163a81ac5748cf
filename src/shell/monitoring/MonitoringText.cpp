#include "shell/monitoring/MonitoringText.h"

#include "app/Formatting.h"
#include "app/General/LogLines.h"

namespace pelomar {

std::string outputArgumentText(double argument, bool integerOutput) {
    return integerOutput ? formatWholeNumber(argument) : logValueText(argument);
}

}  // namespace pelomar
