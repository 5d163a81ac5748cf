/*
 * Turns the current values of one conversion monitor into labelled text rows, grouped under
 * section headings. The layout function reads the monitor once from top to bottom and keeps no
 * state, so equal values give equal layouts. A missing value is treated in two ways: control and
 * position rows stay and show the waiting text, while pan and tilt, distance and the source
 * section are left out.
 */
#include "shell/monitoring/ConversionMonitorLayout.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "model/ConversionMonitor.h"
#include "spatial/SpatialKinds.h"

namespace pelomar {

namespace {

constexpr const char* kWaiting = "Waiting";

// "Disabled" comes first: a feature switched off shows so even with a level received before.
MonitorRow levelRow(std::string label, bool enabled, const std::optional<std::int64_t>& level) {
    if (!enabled) return {std::move(label), "Disabled"};
    if (!level) return {std::move(label), kWaiting};
    return {std::move(label), std::to_string(*level)};
}

// Gives three rows in X, Y, Z order with or without a pose, so the group keeps its shape when a
// pose arrives. With prefix "Offset", axes x and y, and a pose of 1.5, 0, 2, the rows read 1.500,
// 0.000 and 2.000, the last one dimmed but still showing its number.
std::vector<MonitorRow> positionGroup(const std::string& prefix, const std::optional<Pose>& pose, DimensionAxes axes) {
    const std::array<std::pair<const char*, bool>, 3> rows{{{" X", axes.x}, {" Y", axes.y}, {" Z", axes.z}}};
    // Without a pose these zeros are placeholders: the loop tests the pose again and prints the
    // waiting text instead.
    const std::array<double, 3> values = pose ? std::array<double, 3>{pose->x, pose->y, pose->z}
                                              : std::array<double, 3>{};
    std::vector<MonitorRow> group;
    for (std::size_t i = 0; i < rows.size(); ++i)
        group.push_back({prefix + rows[i].first, pose ? monitorDecimal(values[i]) : kWaiting, !rows[i].second});
    return group;
}

}  // namespace

std::string monitorDecimal(double value) { return fmt::format("{:.3f}", value); }

ConversionMonitorLayout conversionMonitorLayout(const ConversionMonitor& monitor) {
    ConversionMonitorLayout layout;
    layout.control.heading = "Control";
    layout.control.groups.push_back(
        {levelRow("Desk Control", monitor.deskControlEnabled(), monitor.deskControlLevel()),
         levelRow("Coord Override", monitor.coordinateOverrideEnabled(), monitor.coordinateOverrideLevel())});

    const DimensionAxes axes = axesOf(monitor.dimensions());
    layout.target.heading = "Target";
    layout.target.groups.push_back(positionGroup("Coord", monitor.target(), axes));
    layout.target.groups.push_back(positionGroup("Offset", monitor.targetOffset(), axes));
    layout.target.groups.push_back(positionGroup("Actual", monitor.targetActual(), axes));
    if (const auto panTilt = monitor.panTilt())
        layout.target.groups.push_back(
            {{"Pan", monitorDecimal(panTilt->pan)}, {"Tilt", monitorDecimal(panTilt->tilt)}});
    if (const auto distance = monitor.distance())
        layout.target.groups.push_back({{"Distance", monitorDecimal(*distance)}});

    if (const auto source = monitor.source()) {
        MonitorSection section;
        section.heading = "Source";
        // Source rows keep the default dimmed = false, whatever axes the conversion's dimensions
        // have.
        section.groups.push_back({{"Coord X", monitorDecimal(source->x)},
                                  {"Coord Y", monitorDecimal(source->y)},
                                  {"Coord Z", monitorDecimal(source->z)}});
        section.groups.push_back({{"Coord rX", monitorDecimal(source->rX)},
                                  {"Coord rY", monitorDecimal(source->rY)},
                                  {"Coord rZ", monitorDecimal(source->rZ)}});
        layout.source = std::move(section);
    }
    return layout;
}

}  // namespace pelomar
