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
#include "model/OutputSystemType.h"
#include "model/Pose.h"
#include "model/RotationScheme.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Fixture;

// Half-open range of DMX slot numbers, [lower, upper).
struct SlotRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    bool isEmpty() const { return upper <= lower; }
    friend bool operator==(const SlotRange&, const SlotRange&) = default;
};

// One channel of the console patch: number, label, the fixture type patched on it, where its
// slots start, its conversions' default output system and the light's pose.
class Channel : public archive::Archivable {
public:
    Channel();
    // A channel read from a show keeps its stored identifier (no new one is drawn).
    explicit Channel(const Uuid& identifier);
    // A new unpatched channel (universe and address 0) like `templateChannel`: label,
    // fixture, output-system type, pose and rotation scheme.
    Channel(std::int64_t number, const Channel& templateChannel);

    Uuid identifier() const;
    std::int64_t number() const;
    std::string label() const;
    std::shared_ptr<Fixture> fixture() const;
    std::int64_t universe() const;
    std::int64_t address() const;
    OutputSystemType outputSystemType() const;
    Pose pose() const;
    RotationScheme rotationScheme() const;

    // Each logs its change line ("[Channel] ") before it stores.
    void setNumber(std::int64_t number);
    void setLabel(std::string label);
    void setUniverse(std::int64_t universe);
    void setAddress(std::int64_t address);
    void setPose(Pose pose);
    void setRotationScheme(RotationScheme scheme);
    // Logs the fixture's identifier, or "removed" when cleared.
    void setFixture(std::shared_ptr<Fixture> fixture);
    void setOutputSystemType(OutputSystemType type);

    // The slots the channel occupies: none without a fixture, universe or address.
    std::optional<SlotRange> addressRange() const;
    SlotRange addressRange(std::int64_t width) const;

    // "\"Spot 1\" UUID", without parentheses.
    std::string logContext() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // "identifier" and "label" are required; otherwise nullptr with the coder failed.
    static std::shared_ptr<Channel> decode(archive::KeyedUnarchiver& coder);

private:
    void logChange(std::string_view key, std::string_view value) const;

    mutable PThreadMutex mutex;
    Uuid _identifier;
    std::int64_t _number = 0;
    std::string _label;
    std::shared_ptr<Fixture> _fixture;
    std::int64_t _universe = 0;
    std::int64_t _address = 0;
    OutputSystemType _outputSystemType = OutputSystemType::sAcn;
    Pose _pose;
    RotationScheme _rotationScheme = RotationScheme::zyx;
};

}  // namespace pelomar
