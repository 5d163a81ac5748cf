/*
 * Turns requests to the console into OSC messages whose address carries the whole command; only
 * the subscription has an argument. Texts that are spliced into an address pass isCommandNumber
 * first, and a refused one fails the call with the kind and the text for the log. The two sneak
 * functions split their channels with channelGroups and build one message for each group. Nothing
 * is sent here: the caller gets the messages or the error.
 */
#include "engine/console/ConsoleCommands.h"

#include <algorithm>

#include "model/CaptureSet.h"

namespace pelomar {

namespace {

struct TargetWords {
    CaptureSetTarget target;
    std::string_view list;
    std::string_view command;
};

constexpr TargetWords kTargetWords[] = {
    {CaptureSetTarget::all, "preset", "Preset"},
    {CaptureSetTarget::intensity, "ip", "Intensity_Palette"},
    {CaptureSetTarget::focus, "fp", "Focus_Palette"},
    {CaptureSetTarget::color, "cp", "Color_Palette"},
    {CaptureSetTarget::beam, "bp", "Beam_Palette"},
};

const TargetWords& wordsOf(CaptureSetTarget target) {
    for (const TargetWords& words : kTargetWords)
        if (words.target == target) return words;
    // A target without a row is worded as a preset. The table is static, so the returned reference
    // stays valid.
    return kTargetWords[0];
}

// The refused text as the log shows it: one line, nothing the terminal acts on.
std::string printable(std::string_view text) {
    std::string shown;
    // The cast matters where char is signed: without it a byte of 0x80 or more, as in UTF-8 text,
    // would be negative and turn into a question mark.
    for (char c : text) shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    return shown;
}

std::string commandStart(std::string_view user) { return "/eos/user/" + std::string(user) + "/newcmd/"; }

std::optional<ConsoleCommandError> checkTexts(std::string_view time, std::string_view user) {
    // The user is tested first, so when both texts are wrong the error names the user.
    if (!isCommandNumber(user)) return ConsoleCommandError{ConsoleCommandError::Kind::oscUser, std::string(user)};
    if (!isCommandNumber(time)) return ConsoleCommandError{ConsoleCommandError::Kind::sneakTime, std::string(time)};
    return std::nullopt;
}

}  // namespace

std::string_view targetList(CaptureSetTarget target) { return wordsOf(target).list; }
std::string_view targetCommandWord(CaptureSetTarget target) { return wordsOf(target).command; }

std::optional<CaptureSetTarget> targetFromList(std::string_view word) {
    for (const TargetWords& words : kTargetWords)
        if (words.list == word) return words.target;
    return std::nullopt;
}

bool isCommandNumber(std::string_view text) {
    const bool allowed = std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    // The empty text and a lone "." pass the test above, so at least one digit is asked for as
    // well. "12" and "1.5" pass; "-1" and "1/2" do not.
    return allowed && std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ConsoleCommandError::errorDescription() const {
    switch (kind) {
        case Kind::oscUser:
            return "The console OSC user \"" + printable(text) + "\" is not a number; the command was not sent";
        case Kind::targetNumber:
            return "The target number \"" + printable(text) + "\" is not a number; the command was not sent";
        case Kind::sneakTime:
            return "The sneak time \"" + printable(text) + "\" is not a number; the command was not sent";
    }
    return {};
}

osc::OSCMessage subscribeMessage(bool subscribe) {
    return {"/eos/subscribe", {std::int32_t{subscribe ? 1 : 0}}};
}

osc::OSCMessage patchRequest(std::int64_t channel) {
    return {"/eos/get/patch/" + std::to_string(channel) + "/1", {}};
}

Result<osc::OSCMessage, ConsoleCommandError> listRequest(CaptureSetTarget target, std::string_view number) {
    if (!isCommandNumber(number))
        return fail(ConsoleCommandError{ConsoleCommandError::Kind::targetNumber, std::string(number)});
    return osc::OSCMessage{"/eos/get/" + std::string(targetList(target)) + "/" + std::string(number), {}};
}

Result<osc::OSCMessage, ConsoleCommandError> liveCommand(std::string_view user) {
    if (!isCommandNumber(user)) return fail(ConsoleCommandError{ConsoleCommandError::Kind::oscUser, std::string(user)});
    return osc::OSCMessage{commandStart(user) + "Live/#", {}};
}

// Takes its own copy to filter and sort. Repeated numbers are kept, and a list with nothing above
// 0 gives no groups.
std::vector<std::string> channelGroups(std::vector<std::int64_t> channels) {
    std::erase_if(channels, [](std::int64_t channel) { return channel < 1; });
    std::sort(channels.begin(), channels.end());
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // A new group opens at i = 0, 20, 40, so 45 channels make groups of 20, 20 and 5. Since i
        // = 0 opens one, back() always has a group to refer to.
        if (i % kChannelsPerCommand == 0) {
            groups.emplace_back();
        } else {
            groups.back() += "/+/";
        }
        groups.back() += std::to_string(channels[i]);
    }
    return groups;
}

Result<std::vector<osc::OSCMessage>, ConsoleCommandError> sneakToPresetCommands(
    const std::vector<std::int64_t>& channels, std::optional<CaptureSetTarget> target, std::string_view number,
    std::string_view time, std::string_view user) {
    std::vector<osc::OSCMessage> messages;
    // Comes before the checks of the texts: with nothing to sneak, a wrong user or time is no
    // error.
    if (number.empty() || !target || channels.empty()) return messages;
    if (auto refused = checkTexts(time, user)) return fail(std::move(*refused));
    if (!isCommandNumber(number))
        return fail(ConsoleCommandError{ConsoleCommandError::Kind::targetNumber, std::string(number)});
    // The same for each group. Channels 3 and 1 to color palette 12 in time 5 for user 1 give
    // "/eos/user/1/newcmd/Chan/1/+/3/Color_Palette/12/Sneak/5/#".
    const std::string tail = "/" + std::string(targetCommandWord(*target)) + "/" + std::string(number) + "/Sneak/" +
                             std::string(time) + "/#";
    for (const std::string& group : channelGroups(channels))
        messages.push_back({commandStart(user) + "Chan/" + group + tail, {}});
    return messages;
}

Result<std::vector<osc::OSCMessage>, ConsoleCommandError> sneakReleaseCommands(const std::set<std::int64_t>& channels,
                                                                               std::string_view time,
                                                                               std::string_view user) {
    std::vector<osc::OSCMessage> messages;
    if (channels.empty()) return messages;
    if (auto refused = checkTexts(time, user)) return fail(std::move(*refused));
    // Channel 7 in time 3 for user 1 gives "/eos/user/1/newcmd/Chan/7/Sneak/3/#": the line of
    // sneakToPresetCommands without a target.
    for (const std::string& group : channelGroups({channels.begin(), channels.end()}))
        messages.push_back({commandStart(user) + "Chan/" + group + "/Sneak/" + std::string(time) + "/#", {}});
    return messages;
}

}  // namespace pelomar
