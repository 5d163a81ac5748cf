#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/Alert.h"
#include "app/base/Result.h"
#include "model/CalibrationPoint.h"

namespace pelomar {

class Conversion;

// Fills an array conversion's output grid (3, 9 or 27 nodes) from calibration points: one
// second-order least-squares fit through every usable point, evaluated at each node's
// position in the conversion's input extents, clamped as its type requires.
class QuickCalibration {
public:
    // The cases carry no text; each caller words its own.
    enum class QuickCalibrationError { notEnoughPoints, notEnoughDataPoints, couldNotInterpolate };

    // With `points` absent the conversion's own calibration points are read. All or nothing:
    // on success the grid's corners are written one by one through the conversion's logged
    // setter, in node order; on failure nothing of the conversion has changed. It never
    // saves the show nor touches the points or the extents. Any thread; the conversion's
    // dimensions and extents must not change while it runs.
    static Status<QuickCalibrationError> calibrate(Conversion& conversion, const CalibrationPointList* points = nullptr);
};

// ": Not enough points", ": Points do not contain correct data", ": Ambiguous or bad points".
std::string_view failureSuffix(QuickCalibration::QuickCalibrationError error);

struct CalibrationFailure {
    std::string label;
    QuickCalibration::QuickCalibrationError error;
    friend bool operator==(const CalibrationFailure&, const CalibrationFailure&) = default;
};

// "Failed to interpolate points for some conversions": "Details\n", then per failure a line
// break, the label and its suffix; one "OK" button.
Alert calibrationFailureAlert(const std::vector<CalibrationFailure>& failures);

// The conversion's output grid as calibration points: one per node, at the node's position
// in the current extents (min, 50 %, max) with no value on the axes its dimensions leave
// out, holding the node's stored corner. A linear conversion of one or two axes takes the
// midpoints of its outer corners at the 50 % nodes instead. Both the recall of the quick
// calibration window and the extrapolation of new input extents build their points here.
CalibrationPointList gridCalibrationPoints(const Conversion& conversion);

}  // namespace pelomar
