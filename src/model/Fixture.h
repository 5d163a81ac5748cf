#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Parameter;

// Offset from a light's hang point to its focus point.
struct HangToFocus {
    float x = 0;
    float y = 0;
    float z = 0;
    friend bool operator==(const HangToFocus&, const HangToFocus&) = default;
};

// A fixture type of the console patch: its footprint, its parameters and their slot layout.
// Every channel patched with the type refers to the same object.
class Fixture : public archive::Archivable {
public:
    using ParameterList = std::vector<std::shared_ptr<Parameter>>;
    using FixtureList = std::vector<std::shared_ptr<Fixture>>;

    static constexpr std::string_view kDefaultLabel = "New Fixture";

    Fixture();

    Uuid identifier() const;
    std::string label() const;
    ParameterList parameters() const;
    std::int64_t footprint() const;
    HangToFocus hangToFocus() const;

    // Log their change line ("[Fixture] ") before they store.
    void setLabel(std::string label);
    void setFootprint(std::int64_t footprint);
    void setHangToFocus(HangToFocus hangToFocus);
    // Stored without a change line.
    void setParameters(ParameterList parameters);

    static bool containsLabel(std::string_view label, const FixtureList& fixtures);
    // The base label (the fixture's, or "New Fixture"), else "base (n)" for the first free n
    // up to 999, else "Please relabel something!".
    static std::string uniqueLabel(const FixtureList& fixtures, const Fixture* basedOn);
    // A new fixture like `source` with a unique label and copies of its parameters.
    static std::shared_ptr<Fixture> duplicate(const Fixture& source, const FixtureList& among);

    // Whether `parameter` (a new single-slot one when null) may take `offset` in this fixture.
    bool isSlotFree(std::int64_t offset, const Parameter* parameter) const;
    // A default parameter at the first free offset from `after`'s (or 0; behind a virtual
    // `after`, from the last slotted parameter's); 999 when none. Not added to the fixture.
    std::shared_ptr<Parameter> newParameter(const Parameter* after) const;
    // A copy of `source` for pasting here: a label unique in this fixture, a free offset of
    // its own width, searched as for a new parameter. Not added to the fixture.
    std::shared_ptr<Parameter> pastedParameter(const Parameter& source, const Parameter* after) const;

    // "\"Spot\" (UUID)"
    std::string logContext() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // "identifier", "label" and "parameters" are required; otherwise nullptr, coder failed.
    static std::shared_ptr<Fixture> decode(archive::KeyedUnarchiver& coder);

private:
    void logChange(std::string_view key, std::string_view value) const;
    // The first free offset from `start` up to 512 where a parameter of that width fits
    // inside the footprint.
    std::int64_t firstFreeOffset(std::int64_t start, bool wide) const;
    std::int64_t searchStart(const Parameter* after) const;

    mutable PThreadMutex mutex;
    Uuid _identifier;
    std::string _label{kDefaultLabel};
    ParameterList _parameters;
    std::int64_t _footprint = 0;
    HangToFocus _hangToFocus;
};

}  // namespace pelomar
