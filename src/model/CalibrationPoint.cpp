#include "model/CalibrationPoint.h"

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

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
    auto point = std::make_shared<CalibrationPoint>();
    if (coder.containsValue("inputX")) point->inputX = coder.decodeDouble("inputX");
    if (coder.containsValue("inputY")) point->inputY = coder.decodeDouble("inputY");
    if (coder.containsValue("inputZ")) point->inputZ = coder.decodeDouble("inputZ");
    point->output = coder.decodeDouble("output");
    return point;
}

}  // namespace pelomar
