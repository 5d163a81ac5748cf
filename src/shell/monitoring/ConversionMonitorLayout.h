#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelomar {

class ConversionMonitor;

// One line of the live monitor: its label at the left, its value at the right.
struct MonitorRow {
    std::string label;
    std::string value;
    bool dimmed = false;  // an axis the conversion's dimensions lack
    friend bool operator==(const MonitorRow&, const MonitorRow&) = default;
};

struct MonitorSection {
    std::string heading;
    std::vector<std::vector<MonitorRow>> groups;
    friend bool operator==(const MonitorSection&, const MonitorSection&) = default;
};

// What the live monitor shows of one conversion now: the control and target sections, and
// the source section only while a source pose is known. Built afresh at every change from the
// monitor's current values; main queue.
struct ConversionMonitorLayout {
    MonitorSection control;
    MonitorSection target;
    std::optional<MonitorSection> source;
    friend bool operator==(const ConversionMonitorLayout&, const ConversionMonitorLayout&) = default;
};

ConversionMonitorLayout conversionMonitorLayout(const ConversionMonitor& monitor);

// Fixed point with three decimals, "." whatever the locale: 1.5 -> "1.500", -0.0004 -> "-0.000".
std::string monitorDecimal(double value);

}  // namespace pelomar
