#include "model/TargetChannels.h"

#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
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

std::vector<std::string> TargetChannels::archiveClassChain() const {
    return {"Pelomar.TargetChannels", "NSObject"};
}

void TargetChannels::encode(archive::KeyedArchiver& coder) const {
    coder.encodeString("target", target());
    coder.encodeIntegers("channels", channels());
}

std::shared_ptr<TargetChannels> TargetChannels::decode(archive::KeyedUnarchiver& coder) {
    std::optional<std::string> target = coder.decodeString("target");
    std::optional<std::vector<std::int64_t>> channels = coder.decodeIntegers("channels");
    if (!target || !channels) {
        coder.failWithError({archive::ArchiveError::Kind::missingKey, !target ? "target" : "channels"});
        return nullptr;
    }
    return std::make_shared<TargetChannels>(std::move(*target), std::move(*channels));
}

}  // namespace pelomar
