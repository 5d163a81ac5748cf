#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelomar {

class ConversionOutput;
class SACNEngine;
class Settings;
class ShowCoordinate;
class Zone;
class ZoneAction;

// Every zone below each coordinate's root zone (children and grandchildren, depth first),
// coordinates in order.
std::vector<std::shared_ptr<Zone>> copyZones(const std::vector<std::shared_ptr<ShowCoordinate>>& coordinates);
// The actions of each zone, zones in order.
std::vector<std::shared_ptr<ZoneAction>> copyZoneActions(const std::vector<std::shared_ptr<Zone>>& zones);

// The universes a show asks the sACN engine for, each occurrence counted. Numbers outside
// 1...65535 are left out of every list, so set-up and release stay balanced.
struct SACNUniverseLists {
    std::vector<std::uint16_t> inputVariables;  // the first sACN input system's variables
    std::vector<std::uint16_t> conversions;     // control, coordinate-override and output
    std::vector<std::uint16_t> zoneActions;     // the desk-controlled zone actions
    std::vector<std::uint16_t> outputs;         // sACN conversions with an output universe
};
// None when the show has no sACN input system.
std::optional<SACNUniverseLists> sacnUniverseLists(const Settings& show);

// At networking start, after the caches are built: the three receive lists, then the
// output list, then every sACN conversion pushes its output. Without an sACN input system
// nothing happens at all.
void setUpSACNUniverses(const Settings& show, SACNEngine& engine, const ConversionOutput& output);
// The last step of teardown: every sACN conversion releases its output (also without an
// sACN input system), then the lists of the show as it now stands are handed back.
void releaseSACNUniverses(const Settings& show, SACNEngine& engine, const ConversionOutput& output);

}  // namespace pelomar
