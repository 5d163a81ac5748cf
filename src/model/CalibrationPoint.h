#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}

// One sample for the calibration fit: the input position where it was taken (each axis may
// be absent, which is not the same as 0) and the output wanted there. Plain fields: no lock,
// no change line.
struct CalibrationPoint : archive::Archivable {
    std::optional<double> inputX;
    std::optional<double> inputY;
    std::optional<double> inputZ;
    double output = 0;

    std::shared_ptr<CalibrationPoint> copy() const;
    friend bool operator==(const CalibrationPoint& a, const CalibrationPoint& b) {
        return a.inputX == b.inputX && a.inputY == b.inputY && a.inputZ == b.inputZ && a.output == b.output;
    }

    std::vector<std::string> archiveClassChain() const override;
    // An absent axis is stored by leaving its key out.
    void encode(archive::KeyedArchiver& coder) const override;
    static std::shared_ptr<CalibrationPoint> decode(archive::KeyedUnarchiver& coder);
};

using CalibrationPointList = std::vector<std::shared_ptr<CalibrationPoint>>;

}  // namespace pelomar
