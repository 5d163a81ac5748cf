#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"

namespace pelomar {

namespace archive {
class KeyedArchiver;
class KeyedUnarchiver;
}

// Whether a coordinate's rotation input arrives in degrees or radians; stored by raw value.
enum class RotationFormat : std::int64_t { degrees = 0, radians = 1 };

std::optional<RotationFormat> rotationFormat(std::int64_t rawValue);
// In menu order.
const std::array<RotationFormat, 2>& allRotationFormats();
std::size_t menuIndex(RotationFormat format);

// The variable names the user input systems offer.
const std::array<std::string_view, 3>& axisLabels();
const std::array<std::string_view, 6>& axisLabelsWithRotation();

struct Position {
    std::int64_t identifier = 0;
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const Position&, const Position&) = default;

    class HelperClass;
};

// The archivable wrapper of a position: "identifier", then the floats "x", "y", "z".
class Position::HelperClass : public archive::Archivable {
public:
    static constexpr std::string_view kArchivedClassName = "_TtCV7Pelomar8Position11HelperClass";

    explicit HelperClass(const Position& position) : position_(position) {}
    // A missing key reads as 0.
    static std::shared_ptr<HelperClass> decode(archive::KeyedUnarchiver& coder);

    const Position& position() const { return position_; }

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;

private:
    Position position_;
};

}  // namespace pelomar
