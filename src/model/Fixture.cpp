#include "model/Fixture.h"

#include <algorithm>

#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"
#include "app/General/LogLines.h"
#include "model/LogText.h"
#include "model/Locked.h"
#include "model/Parameter.h"

namespace pelomar {

namespace {

constexpr std::int64_t kLastSearchedOffset = 512;

}  // namespace

Fixture::Fixture() : _identifier(Uuid::generate()) {}

Uuid Fixture::identifier() const { return readLocked(mutex, _identifier); }
std::string Fixture::label() const { return readLocked(mutex, _label); }
Fixture::ParameterList Fixture::parameters() const { return readLocked(mutex, _parameters); }
std::int64_t Fixture::footprint() const { return readLocked(mutex, _footprint); }
HangToFocus Fixture::hangToFocus() const { return readLocked(mutex, _hangToFocus); }

std::string Fixture::logContext() const {
    return "\"" + label() + "\" (" + identifier().toString() + ")";
}

void Fixture::logChange(std::string_view key, std::string_view value) const {
    logSettingChange("[Fixture] ", logContext(), key, value);
}

void Fixture::setLabel(std::string label) {
    logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}
void Fixture::setFootprint(std::int64_t footprint) {
    logChange("Footprint", logValueText(footprint));
    writeLocked(mutex, _footprint, footprint);
}
void Fixture::setHangToFocus(HangToFocus hangToFocus) {
    logChange("HangToFocus", logValueText(hangToFocus));
    writeLocked(mutex, _hangToFocus, hangToFocus);
}
void Fixture::setParameters(ParameterList parameters) {
    writeLocked(mutex, _parameters, std::move(parameters));
}

bool Fixture::containsLabel(std::string_view label, const FixtureList& fixtures) {
    return std::any_of(fixtures.begin(), fixtures.end(),
                       [label](const std::shared_ptr<Fixture>& fixture) { return fixture->label() == label; });
}

std::string Fixture::uniqueLabel(const FixtureList& fixtures, const Fixture* basedOn) {
    const std::string base = basedOn ? basedOn->label() : std::string(kDefaultLabel);
    if (!containsLabel(base, fixtures)) return base;
    for (int n = 1; n <= 999; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")";
        if (!containsLabel(candidate, fixtures)) return candidate;
    }
    return "Please relabel something!";
}

std::shared_ptr<Fixture> Fixture::duplicate(const Fixture& source, const FixtureList& among) {
    auto fixture = std::make_shared<Fixture>();
    fixture->_label = uniqueLabel(among, &source);
    for (const std::shared_ptr<Parameter>& parameter : source.parameters()) {
        fixture->_parameters.push_back(parameter->copy());
    }
    fixture->_footprint = source.footprint();
    fixture->_hangToFocus = source.hangToFocus();
    return fixture;
}

bool Fixture::isSlotFree(std::int64_t offset, const Parameter* parameter) const {
    const ParameterList all = parameters();
    if (!parameter) {
        return std::none_of(all.begin(), all.end(), [offset](const std::shared_ptr<Parameter>& other) {
            const std::int64_t otherOffset = other->offset();
            return otherOffset == offset || (otherOffset == offset - 1 && other->bit16());
        });
    }
    const bool member = std::any_of(all.begin(), all.end(),
                                    [parameter](const auto& other) { return other.get() == parameter; });
    if (!member) return false;
    const bool wide = parameter->bit16();
    const std::int64_t size = footprint();
    if (wide ? offset > size - 2 : offset >= size) return false;
    for (const std::shared_ptr<Parameter>& other : all) {
        if (other.get() == parameter) continue;
        const std::int64_t otherOffset = other->offset();
        if (otherOffset == offset) return false;
        if (otherOffset == offset - 1 && other->bit16()) return false;
        if (wide && otherOffset == offset + 1) return false;
    }
    return true;
}

std::int64_t Fixture::firstFreeOffset(std::int64_t start, bool wide) const {
    const std::int64_t size = footprint();
    for (std::int64_t offset = start; offset <= kLastSearchedOffset && offset < size; ++offset) {
        if (!isSlotFree(offset, nullptr)) continue;
        // A 16-bit parameter needs the next slot too, inside the footprint.
        if (wide && (offset + 1 >= size || !isSlotFree(offset + 1, nullptr))) continue;
        return offset;
    }
    return Parameter::kNoFreeSlotOffset;
}

std::int64_t Fixture::searchStart(const Parameter* after) const {
    if (!after) return 0;
    const std::int64_t offset = after->offset();
    if (offset != Parameter::kVirtualOffset) return offset;
    // Behind a virtual insertion point the search starts at the last slotted parameter.
    const ParameterList all = parameters();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->offset() != Parameter::kVirtualOffset) return (*it)->offset();
    return 0;
}

std::shared_ptr<Parameter> Fixture::newParameter(const Parameter* after) const {
    auto parameter = std::make_shared<Parameter>();
    // Stored directly: placing a new parameter writes no change line.
    parameter->_offset = firstFreeOffset(searchStart(after), false);
    return parameter;
}

std::shared_ptr<Parameter> Fixture::pastedParameter(const Parameter& source, const Parameter* after) const {
    std::shared_ptr<Parameter> copy = source.copy();
    const ParameterList all = parameters();
    std::string label = copy->label();
    auto taken = [&all](const std::string& candidate) {
        return std::any_of(all.begin(), all.end(), [&candidate](const auto& p) { return p->label() == candidate; });
    };
    while (taken(label)) label += " (c)";
    copy->setLabel(std::move(label));
    if (copy->offset() == Parameter::kVirtualOffset) return copy;
    copy->setOffset(firstFreeOffset(searchStart(after), copy->bit16()));
    return copy;
}

std::vector<std::string> Fixture::archiveClassChain() const {
    return {"Pelomar.Fixture", "NSObject"};
}

void Fixture::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeObjects("parameters", parameters());
    coder.encodeInteger("footprint", footprint());
    const HangToFocus offset = hangToFocus();
    coder.encodeFloat("hangToFocusX", offset.x);
    coder.encodeFloat("hangToFocusY", offset.y);
    coder.encodeFloat("hangToFocusZ", offset.z);
}

std::shared_ptr<Fixture> Fixture::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "fixture");
    std::optional<Uuid> identifier = read.uuid("identifier");
    if (!identifier) return read.leaveOut("identifier");
    std::optional<std::string> label = read.text("label");
    if (!label) return read.leaveOut("label");
    const record_reading::Read<ParameterList> parameters = record_reading::readObjects<Parameter>(coder, "parameters");
    if (!parameters.present) return read.leaveOut("parameters");
    auto fixture = std::make_shared<Fixture>();
    fixture->_identifier = *identifier;
    fixture->_label = std::move(*label);
    fixture->_parameters = read.valueOr(parameters, "parameters", ParameterList{});
    fixture->_footprint = read.integer("footprint");
    fixture->_hangToFocus = {read.single("hangToFocusX"), read.single("hangToFocusY"), read.single("hangToFocusZ")};
    if (coder.hasFailed()) return nullptr;
    return fixture;
}

}  // namespace pelomar
