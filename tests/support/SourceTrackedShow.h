#pragma once

// A show that our sACN package's source drives from a process of its own: the source's
// first slot is coordinate 1's X, and a pan/tilt pair can aim at it.

#include <cstdint>
#include <memory>

#include "inputs/types/InputShowClasses.h"
#include "inputs/types/InputSystem.h"
#include "inputs/types/InputSystemVariable.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/OutputSystem.h"
#include "model/Settings.h"
#include "spatial/Coordinate.h"
#include "spatial/SpatialShow.h"

namespace pelomar::test {

// Variable 1 "Track" (0...1000) on slot 1 of `universe` is coordinate 1's X; one sACN
// output system, enabled.
inline void addSourceTrack(Settings& show, std::uint16_t universe) {
    addInputShowClasses();
    addSpatialShowClasses();
    auto input = std::make_shared<InputSystem_SACN>();
    input->setEnabled(true);
    auto variable = std::make_shared<InputSystemVariable_SACN>();
    variable->setIdentifier(1);
    variable->setLabel("Track");
    variable->setUniverse(universe);
    variable->setAddress(1);
    variable->setMinValue(0);
    variable->setMaxValue(1000);
    input->setVariables({variable});
    setShowInputSystems(show, {input});
    auto system = std::make_shared<OutputSystem_SACN>();
    system->setEnabled(true);
    show.setOutputSystems({system});
    auto coordinate = std::make_shared<Coordinate>();
    coordinate->setIdentifier(1);
    coordinate->setXSystem(static_cast<std::int64_t>(InputSystemType::sAcn));
    coordinate->setXIdentifier("1");
    coordinate->setXVariableIdentifier("Axis");
    setShowCoordinates(show, {coordinate});
}

// An enabled 16-bit sACN pan/tilt pair aimed at coordinate 1 from a fixed pose: pan on slots
// 1 and 2 of `universe`, tilt on 3 and 4. Both halves join the show's conversions, the pan
// half its root group; the pan half is returned.
inline std::shared_ptr<Conversion> addAimedPair(Settings& show, std::uint16_t universe) {
    auto [pan, tilt] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, nullptr, nullptr, nullptr, nullptr, 3, {});
    pan->setLabel("Mover");
    pan->conversion3D()->setSourcePose({0, -1000, 500, 0, 0, 0});
    for (const auto& half : {pan, tilt}) {
        half->setOutputSystemType(OutputSystemType::sAcn);
        half->setIntegerOutput(true);
        half->setBit16(true);
        half->setEnabled(true);
        half->setCoordinateIdentifier(1);
        half->setCoordinateIdentifierRunning(1);
        half->setOutputUniverse(universe);
        half->setOutputAddress(half == pan ? 1 : 3);
    }
    auto conversions = show.conversions();
    conversions.push_back(pan);
    conversions.push_back(tilt);
    show.setConversions(conversions);
    auto children = show.rootGroup()->children();
    children.push_back(pan->identifier());
    show.rootGroup()->setChildren(children);
    return pan;
}

}  // namespace pelomar::test
