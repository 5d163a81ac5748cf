#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}

// One target of a capture set: a desk preset or palette number and the channels it holds.
class TargetChannels : public archive::Archivable {
public:
    TargetChannels() = default;
    TargetChannels(std::string target, std::vector<std::int64_t> channels);

    std::string target() const;
    void setTarget(std::string target);
    std::vector<std::int64_t> channels() const;
    void setChannels(std::vector<std::int64_t> channels);

    // "Target: 12 Channels: 1,2,3"
    std::string description() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // Both keys are required; without them the record cannot be read (nullptr, coder failed).
    static std::shared_ptr<TargetChannels> decode(archive::KeyedUnarchiver& coder);

private:
    mutable PThreadMutex mutex;
    std::string _target;
    std::vector<std::int64_t> _channels;
};

}  // namespace pelomar
