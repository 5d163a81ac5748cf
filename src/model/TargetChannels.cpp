/*
 * Keeps a target's text with its list of channel numbers, and carries both through the show
 * archive. The getters and setters go through one mutex, and the description and the encoder use
 * the getters rather than the fields.
 */
#include "model/TargetChannels.h"

#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"
#include "model/Locked.h"

namespace pelomar {

TargetChannels::TargetChannels(std::string target, std::vector<std::int64_t> channels)
    : _target(std::move(target)), _channels(std::move(channels)) {}

std::string TargetChannels::target() const { return readLocked(mutex, _target); }
void TargetChannels::setTarget(std::string target) { writeLocked(mutex, _target, std::move(target)); }
std::vector<std::int64_t> TargetChannels::channels() const { return readLocked(mutex, _channels); }
void TargetChannels::setChannels(std::vector<std::int64_t> channels) {
    writeLocked(mutex, _channels, std::move(channels));
}

// The loop runs over the copy that channels() returns, so the list may be replaced meanwhile. With
// no channels the text ends after "Channels: ".
std::string TargetChannels::description() const {
    std::string text = "Target: " + target() + " Channels: ";
    bool first = true;
    for (std::int64_t channel : channels()) {
        if (!first) text += ",";
        text += std::to_string(channel);
        first = false;
    }
    return text;
}

// The first name must stay the one registered for this class in ShowArchive.cpp, or archived
// records find no decoder.
std::vector<std::string> TargetChannels::archiveClassChain() const {
    return {"Pelomar.TargetChannels", "NSObject"};
}

// The two keys must match those that decode asks for.
void TargetChannels::encode(archive::KeyedArchiver& coder) const {
    coder.encodeString("target", target());
    coder.encodeIntegers("channels", channels());
}

std::shared_ptr<TargetChannels> TargetChannels::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "capture target");
    std::optional<std::string> target = read.text("target");
    if (!target) return read.leaveOut("target");
    record_reading::Read<std::vector<std::int64_t>> channels = record_reading::readIntegers(coder, "channels");
    if (!channels.value) return read.leaveOut("channels");
    return std::make_shared<TargetChannels>(std::move(*target), std::move(*channels.value));
}

}  // namespace pelomar
