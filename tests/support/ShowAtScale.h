/*
 * Builds a whole in-memory show in one pass over an index, where remainders of that index choose
 * each conversion's type, parameter, group and extras. The fixture and its four parameters are
 * made first and shared by pointer between the channels and conversions. Inside the loop a channel
 * or group is created just before the first conversion that needs it, so taking the last one is
 * valid from index 0 on. The finished lists are handed to the show at the end; a count of 0 leaves
 * them empty, and the group size must be positive because it is a divisor.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/CalibrationPoint.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/Fixture.h"
#include "model/MapPoint.h"
#include "model/Parameter.h"
#include "model/Settings.h"

namespace pelomar::test {

// A show of `count` conversions as a large rig has them: a patched console (one channel per
// two conversions, one fixture type of four parameters), every type of conversion, map
// points on the map types, calibration points on every third, 3D aiming with a shadow on
// every seventh, and the conversions split over groups of `groupSize`. Everything but the
// identifiers follows from the arguments, so two calls make shows that archive alike.
inline std::shared_ptr<Settings> makeShowAtScale(int count, int groupSize = 50) {
    auto show = std::make_shared<Settings>();
    auto fixture = std::make_shared<Fixture>();
    fixture->setLabel("Spot");
    fixture->setFootprint(8);
    Fixture::ParameterList parameters;
    for (const char* label : {"Intens", "Zoom", "Pan", "Tilt"}) {
        auto parameter = std::make_shared<Parameter>();
        parameter->setLabel(label);
        // The size is read before the push, so the offsets come out as 0, 2, 4 and 6: two slots
        // for each 16-bit parameter, filling the footprint of 8.
        parameter->setOffset(static_cast<std::int64_t>(parameters.size()) * 2);
        parameter->setBit16(true);
        parameters.push_back(parameter);
    }
    fixture->setParameters(parameters);

    Console::ChannelList channels;
    Settings::ConversionList conversions;
    Settings::ConversionGroupList groups;
    std::vector<Uuid> rootChildren;
    for (int i = 0; i < count; ++i) {
        // Even indexes open a channel and the odd index after it reuses that channel, so
        // conversions 0 and 1 share channel 1, and 2 and 3 share channel 2.
        if (i % 2 == 0) {
            auto channel = std::make_shared<Channel>();
            channel->setNumber(i / 2 + 1);
            // Every fifth channel gets a label with a non-ASCII letter, written as its UTF-8
            // bytes, so multi-byte text goes through the archive too.
            channel->setLabel("Spot " + std::to_string(i / 2 + 1) + (i % 10 == 0 ? " \xC3\xA9tage" : ""));
            channel->setFixture(fixture);
            channel->setUniverse(1 + i / 128);
            // 64 channels of 8 slots fill the 512 slots of a universe exactly: index 126 gets
            // universe 1, address 505, and index 128 starts universe 2 at address 1.
            channel->setAddress(1 + (i / 2 % 64) * 8);
            channels.push_back(channel);
        }
        const auto type = static_cast<ConversionType>(i % 7);
        // The type repeats after 7 and the parameter after 4, so 28 consecutive conversions cover
        // every pairing of the two.
        const std::shared_ptr<Parameter>& parameter = parameters[static_cast<std::size_t>(i % 4)];
        auto conversion = Conversion::make(type, false, 3);
        conversion->setChannel(channels.back());
        conversion->setParameter(parameter);
        conversion->setLabel(std::to_string(i / 2 + 1) + " - " + parameter->label());
        conversion->setOutputUniverse(channels.back()->universe());
        // The parameter's offset is added to the channel's start: index 3 is Tilt on channel 2, so
        // 9 + 6 gives address 15.
        conversion->setOutputAddress(channels.back()->address() + parameter->offset());
        conversion->setCoordinateIdentifier(i % 40);
        conversion->setInhibitLevel(0.25 * (i % 5));
        for (int corner = 0; corner < Conversion::kOutputCornerCount; ++corner) {
            // Mixing corner and index keeps values distinguishable: corner 2 of conversion 5 holds
            // 2005.
            conversion->setOutputCorner(corner, corner * 1000.0 + i);
        }
        if (type == ConversionType::map || type == ConversionType::mapIntensity) {
            MapPointList points;
            for (int p = 0; p < 4; ++p) {
                points.push_back(std::make_shared<MapPoint>(p * 1.5, i * 0.01, -p * 0.5, p * 25.0));
            }
            conversion->setMapPoints(std::move(points));
        }
        if (i % 3 == 0) {
            CalibrationPointList calibration;
            for (int p = 0; p < 3; ++p) {
                auto point = std::make_shared<CalibrationPoint>();
                point->inputX = p * 2.0 + i * 0.001;
                // The middle point keeps its default Y, so each list mixes points with and without
                // an assigned one.
                if (p != 1) point->inputY = -p * 1.25;
                point->output = p * 100.0;
                calibration.push_back(point);
            }
            conversion->setCalibrationPoints(std::move(calibration));
        }
        if (i % 7 == 4) {
            auto shadow = Conversion::make(ConversionType::sourceTargetPanTilt, true, 3);
            shadow->setLabel(conversion->label() + " (tilt)");
            auto aiming = std::make_shared<Conversion3D>(conversion->identifier());
            aiming->setSourceCoordinateIdentifier(i % 40);
            aiming->setSourcePose({i * 0.1, 2.5, 6.0, 0, 90, 0});
            aiming->setPanRange({-270, 270});
            aiming->setTiltRange({-135, 135});
            // The link runs both ways by identifier: the aiming data is built with its owner's and
            // then told the shadow's.
            aiming->assignShadowConversionIdentifier(shadow->identifier());
            conversion->setConversion3D(aiming);
            // The shadow precedes its owner in the list and joins no group, so the show holds more
            // conversions than the count once index 4 is reached.
            conversions.push_back(std::move(shadow));
        }
        if (i % groupSize == 0) {
            groups.push_back(std::make_shared<ConversionGroup>());
            groups.back()->setLabel("Group " + std::to_string(i / groupSize + 1));
            rootChildren.push_back(groups.back()->identifier);
        }
        // The child list is copied, extended and set back, which keeps the conversions in index
        // order within their group.
        std::vector<Uuid> children = groups.back()->children();
        children.push_back(conversion->identifier());
        groups.back()->setChildren(std::move(children));
        conversions.push_back(std::move(conversion));
    }
    show->console()->setFixtures({fixture});
    show->console()->setChannels(std::move(channels));
    show->setConversions(std::move(conversions));
    show->setConversionGroups(std::move(groups));
    // The root holds only the groups' identifiers; conversions are reached through their group.
    show->rootGroup()->setChildren(std::move(rootChildren));
    return show;
}

}  // namespace pelomar::test
