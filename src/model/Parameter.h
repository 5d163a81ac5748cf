#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/ClosedRange.h"
#include "model/OutputSystemType.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Channel;

// One controllable attribute of a fixture type: where it sits in the footprint, how it is
// addressed over OSC and the aiming settings a pan/tilt conversion takes over from it.
class Parameter : public archive::Archivable {
public:
    static constexpr std::int64_t kVirtualOffset = 9999;   // no DMX slot
    static constexpr std::int64_t kNoFreeSlotOffset = 999;  // no free slot was found
    static constexpr std::string_view kDefaultOutput = "/eos/user/^@/chan/?@/param/&@/dmx=%@";

    Parameter();
    // A new identifier, every other field equal to the source's.
    static std::shared_ptr<Parameter> copying(const Parameter& source);
    std::shared_ptr<Parameter> copy() const { return copying(*this); }

    Uuid identifier() const;
    std::string label() const;
    bool bit16() const;
    std::int64_t offset() const;
    std::string output() const;
    std::optional<OutputSystemType> outputSystemType() const;
    ClosedRange range() const;
    ClosedRange outputRange() const;  // normalised, lower end first
    double outputZero() const;
    bool outputRangeInverted() const;
    double sourceOffset() const;
    bool continous() const;

    // Each logs its change line ("[Parameter] ") before it stores.
    void setLabel(std::string label);
    void setOffset(std::int64_t offset);
    void setOutput(std::string output);
    void setRange(ClosedRange range);
    void setSourceOffset(double sourceOffset);
    void setOutputZero(double outputZero);
    void setOutputRange(ClosedRange outputRange);
    void setOutputRangeInverted(bool inverted);
    void setBit16(bool bit16);
    void setContinous(bool continous);
    void setOutputSystemType(std::optional<OutputSystemType> type);

    // The operator's visible ends: either may be left out (the current one stays). Start
    // above end stores the range reversed and marks it inverted.
    void setOutputRange(std::optional<double> start, std::optional<double> end);

    // The template with "^@" (the show console's OSC user), "?@" (the channel number) and
    // "&@" (the label in lower case) filled in, blanks and tabs trimmed at both ends.
    std::string oscAddress(const Channel& channel, std::string_view oscUser) const;

    // "\"Pan\" (UUID)"
    std::string logContext() const;

    // Display order: by offset, then by label case-insensitively.
    friend bool operator<(const Parameter& a, const Parameter& b);
    friend bool operator>(const Parameter& a, const Parameter& b) { return b < a; }
    friend bool operator<=(const Parameter& a, const Parameter& b) { return !(b < a); }
    friend bool operator>=(const Parameter& a, const Parameter& b) { return !(a < b); }

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // "identifier", "label" and "output" are required, and the source range must be ordered;
    // otherwise nullptr with the coder failed.
    static std::shared_ptr<Parameter> decode(archive::KeyedUnarchiver& coder);

private:
    friend class Fixture;  // places new parameters without a change line

    void logChange(std::string_view key, std::string_view value) const;

    mutable PThreadMutex mutex;
    Uuid _identifier;
    std::string _label;
    bool _bit16 = false;
    std::int64_t _offset = 0;
    std::string _output{kDefaultOutput};
    std::optional<OutputSystemType> _outputSystemType;
    ClosedRange _range{0, 100};
    ClosedRange _outputRange{0, 255};
    double _outputZero = 0;
    bool _outputRangeInverted = false;
    double _sourceOffset = 0;
    bool _continous = false;
};

}  // namespace pelomar
