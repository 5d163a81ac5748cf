#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"
#include "model/ConversionKinds.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class TargetChannels;

// The kind of desk target a capture set recalls for every point.
enum class CaptureSetTarget : int { all = 0, intensity = 1, focus = 2, color = 3, beam = 4 };

struct CaptureSetTargetRow {
    std::string_view title;
    CaptureSetTarget target;
};

const std::array<CaptureSetTargetRow, 5>& captureSetTargetTable();
std::optional<CaptureSetTarget> captureSetTargetFromRaw(std::int64_t raw);
std::string_view title(CaptureSetTarget target);
// "all", "intensity", "focus", "color", "beam".
std::string_view caseName(CaptureSetTarget target);

// Which desk targets the desk-sync windows recall: one per grid point of an array set, or
// the list of a map set. Targets are records shared with copies of the set.
class CaptureSet : public archive::Archivable {
public:
    using TargetList = std::vector<std::shared_ptr<TargetChannels>>;

    static constexpr std::size_t kGridTargets = 27;

    CaptureSet();
    // 27 empty targets for an array set, one for any other type.
    explicit CaptureSet(ConversionTypeGroup type);
    // A new identifier; the same type, label, dimensions, target kind and target records.
    static std::shared_ptr<CaptureSet> copying(const CaptureSet& source);
    std::shared_ptr<CaptureSet> copy() const { return copying(*this); }
    // The same, with target records of its own: an edit of one set's targets in place never
    // reaches the other.
    std::shared_ptr<CaptureSet> duplicate() const;

    Uuid identifier() const;
    ConversionTypeGroup type() const;
    std::string label() const;
    Dimensions dimensions() const;
    std::optional<CaptureSetTarget> target() const;
    TargetList targets() const;

    // Each logs its change line ("[Capture Set] ") before it stores.
    void setLabel(std::string label);
    void setTarget(std::optional<CaptureSetTarget> target);
    void setTargets(TargetList targets);
    void setDimensions(Dimensions dimensions);

    // Changes the type and fits the targets to it: an array set gets exactly 27 targets,
    // any other type sets the dimensions to oneX.
    void setType(ConversionTypeGroup type);

    // Every channel number any target holds.
    std::set<std::int64_t> targetChannels() const;
    // Ascending, runs of two or more collapsed: 1, 2, 3, 5, 8, 9 give "1>3", "5", "8>9".
    std::vector<std::string> channelRanges() const;
    // The target numbers the console link asks the desk about, empty ones left out.
    std::vector<std::string> targetsForGrid() const;
    // The desk's answer for one target: the texts that read as decimal integers, in order.
    // An unknown target number is appended as a new target.
    void setChannels(const std::vector<std::string>& channels, const std::string& target);
    void removeChannels(const std::vector<std::int64_t>& channels);
    std::optional<std::size_t> indexOfTarget(std::string_view target) const;

    // "\"Presets\" UUID", without parentheses.
    std::string logContext() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // "identifier" and "label" are required, "type" must name a group; otherwise nullptr,
    // coder failed.
    static std::shared_ptr<CaptureSet> decode(archive::KeyedUnarchiver& coder);

private:
    void logChange(std::string_view key, std::string_view value) const;

    mutable PThreadMutex mutex;
    Uuid _identifier;
    ConversionTypeGroup _type = ConversionTypeGroup::array;
    std::string _label;
    Dimensions _dimensions = Dimensions::threeXYZ;
    std::optional<CaptureSetTarget> _target;
    TargetList _targets;
};

// A decimal integer with an optional sign and digits only; none for anything else.
std::optional<std::int64_t> parseChannelNumber(std::string_view text);

}  // namespace pelomar
