#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "model/RunningMode.h"
#include "shell/NetworkControl.h"

namespace pelomar {

struct NamedColor;

// The status line as drawn: its text, the text colour and the background (none: clear).
struct StatusLine {
    std::string text;
    const NamedColor* color = nullptr;
    const NamedColor* background = nullptr;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// "Primary | Master | No Backup | Started" and the like, by role, link state and output;
// " | Partner Not Heard" after the link state while the link refuses a sender and its
// partner is not heard.
StatusLine statusLine(RunningMode mode, BackupState state, bool converting, bool partnerNotHeard = false);

// One button of an indicator strip: a running input or output system.
struct Indicator {
    std::string title{};  // the system's short code
    std::int64_t tag = 0;  // input: the type's raw value; output: the type's position
    bool started = false;
    bool active = false;
    // It picks an interface this machine does not have.
    bool interfaceMissing = false;
    friend bool operator==(const Indicator&, const Indicator&) = default;
};

// Red while not started, green while started and active, gold while started but idle or on
// the default route in place of a missing interface.
const NamedColor& indicatorColor(const Indicator& indicator);

// The show-file line: the name (with "*" while unsaved, "(untitled)" without a show file)
// and the date part of a dated name, its time written with ":".
std::pair<std::string, std::string> showFileLine(const std::string& storedShowFileName, bool needsSave);

// "Conversions: Total 3 | Active 2", with " | Selected n" in the Edit mode.
std::string conversionSummary(std::int64_t total, std::int64_t active, std::optional<std::int64_t> selected);
std::string coordinateSummary(std::size_t coordinates);

}  // namespace pelomar
