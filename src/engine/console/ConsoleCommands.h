#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/Result.h"
#include "protocols/osc/OSCMessage.h"

namespace pelomar {

enum class CaptureSetTarget : int;

// The word a target kind is asked for by ("preset", "ip", "fp", "cp", "bp") and the word
// a command line recalls it by ("Preset", "Intensity_Palette", ...).
std::string_view targetList(CaptureSetTarget target);
std::string_view targetCommandWord(CaptureSetTarget target);
std::optional<CaptureSetTarget> targetFromList(std::string_view word);

// A text of the show spliced into a console address: one number, digits and dots only. A
// "/" would add address words, "#" or a key name a further command.
bool isCommandNumber(std::string_view text);

// A text of the show that would change the command it is put into.
struct ConsoleCommandError {
    enum class Kind { oscUser, targetNumber, sneakTime };
    Kind kind;
    std::string text;

    std::string errorDescription() const;
    friend bool operator==(const ConsoleCommandError&, const ConsoleCommandError&) = default;
};

// A sneak line carries at most this many channels.
inline constexpr std::size_t kChannelsPerCommand = 20;

osc::OSCMessage subscribeMessage(bool subscribe);
osc::OSCMessage patchRequest(std::int64_t channel);
Result<osc::OSCMessage, ConsoleCommandError> listRequest(CaptureSetTarget target, std::string_view number);
Result<osc::OSCMessage, ConsoleCommandError> liveCommand(std::string_view user);

// Ascending groups of at most kChannelsPerCommand channels, joined with "/+/". Numbers
// below 1 are no console channels and are left out (a sign would read as a key).
std::vector<std::string> channelGroups(std::vector<std::int64_t> channels);

// Empty when there is nothing to sneak: no channels, no target or an empty number.
Result<std::vector<osc::OSCMessage>, ConsoleCommandError> sneakToPresetCommands(
    const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> target, std::string_view number,
    std::string_view time, std::string_view user);
Result<std::vector<osc::OSCMessage>, ConsoleCommandError> sneakReleaseCommands(const std::set<std::int64_t>& channels,
                                                                               std::string_view time,
                                                                               std::string_view user);

}  // namespace pelomar
