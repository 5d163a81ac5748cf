/*
 * Copies, stores and restores one calibration sample, keeping an unset axis distinct from 0
 * throughout: encode leaves its key out, and decode then finds nothing under that key.
 */
#include "model/CalibrationPoint.h"

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"

namespace pelomar {

std::shared_ptr<CalibrationPoint> CalibrationPoint::copy() const {
    auto copied = std::make_shared<CalibrationPoint>();
    copied->inputX = inputX;
    copied->inputY = inputY;
    copied->inputZ = inputZ;
    copied->output = output;
    return copied;
}

std::vector<std::string> CalibrationPoint::archiveClassChain() const {
    return {"Pelomar.CalibrationPoint", "NSObject"};
}

void CalibrationPoint::encode(archive::KeyedArchiver& coder) const {
    if (inputX) coder.encodeDouble("inputX", *inputX);
    if (inputY) coder.encodeDouble("inputY", *inputY);
    if (inputZ) coder.encodeDouble("inputZ", *inputZ);
    coder.encodeDouble("output", output);
}

std::shared_ptr<CalibrationPoint> CalibrationPoint::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "calibration point");
    auto point = std::make_shared<CalibrationPoint>();
    // An absent input (or one of another kind) stays unset.
    for (auto [key, input] : {std::pair{"inputX", &point->inputX}, std::pair{"inputY", &point->inputY},
                              std::pair{"inputZ", &point->inputZ}})
        if (const record_reading::Read<double> value = record_reading::readDouble(coder, key); value.present) {
            // The returned number is not used; the call is made to note the key when it holds
            // another kind. The line after it stores the empty value, so such an axis ends up
            // unset, not 0.
            read.valueOr(value, key, 0.0);
            *input = value.value;
        }
    // Unlike the axes, the output has no unset state, so an absent key gives 0.
    point->output = read.real("output");
    return point;
}

}  // namespace pelomar
