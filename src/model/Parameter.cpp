/*
 * Keeps one parameter's settings behind a mutex and turns them into change lines, OSC addresses
 * and archive records. Getters and setters lock for one field at a time, so code that needs
 * several fields, such as encoding or copying, collects them one by one and not as a single
 * snapshot. Encoding and decoding share their key strings and the convention that a reversed
 * output range means inversion, so the two have to change together.
 */
#include "model/Parameter.h"

#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/Channel.h"
#include "app/General/LogLines.h"
#include "model/LogText.h"
#include "model/Locked.h"
#include "model/TextReplace.h"

namespace pelomar {

// Every new object starts with a fresh identifier; copies keep it, while decoding replaces it with
// the stored one.
Parameter::Parameter() : _identifier(Uuid::generate()) {}

// The source is read through its locking getters, but the copy's fields are written directly:
// nothing else can reach the new object yet, and no change lines are wanted for it. A field added
// to the class has to be added here too, or copies silently get its default.
std::shared_ptr<Parameter> Parameter::copying(const Parameter& source) {
    auto copy = std::make_shared<Parameter>();
    copy->_label = source.label();
    copy->_bit16 = source.bit16();
    copy->_offset = source.offset();
    copy->_output = source.output();
    copy->_outputSystemType = source.outputSystemType();
    copy->_range = source.range();
    copy->_outputRange = source.outputRange();
    copy->_outputZero = source.outputZero();
    copy->_outputRangeInverted = source.outputRangeInverted();
    copy->_sourceOffset = source.sourceOffset();
    copy->_continous = source.continous();
    return copy;
}

// The getters return by value, so a caller's string stays intact when another thread stores a new
// one.
Uuid Parameter::identifier() const { return readLocked(mutex, _identifier); }
std::string Parameter::label() const { return readLocked(mutex, _label); }
bool Parameter::bit16() const { return readLocked(mutex, _bit16); }
std::int64_t Parameter::offset() const { return readLocked(mutex, _offset); }
std::string Parameter::output() const { return readLocked(mutex, _output); }
std::optional<OutputSystemType> Parameter::outputSystemType() const {
    return readLocked(mutex, _outputSystemType);
}
ClosedRange Parameter::range() const { return readLocked(mutex, _range); }
ClosedRange Parameter::outputRange() const { return readLocked(mutex, _outputRange); }
double Parameter::outputZero() const { return readLocked(mutex, _outputZero); }
bool Parameter::outputRangeInverted() const { return readLocked(mutex, _outputRangeInverted); }
double Parameter::sourceOffset() const { return readLocked(mutex, _sourceOffset); }
bool Parameter::continous() const { return readLocked(mutex, _continous); }

std::string Parameter::logContext() const {
    return "\"" + label() + "\" (" + identifier().toString() + ")";
}

// Builds its context through the locking getters, so the setters call it before they take the
// mutex themselves.
void Parameter::logChange(std::string_view key, std::string_view value) const {
    logSettingChange("[Parameter] ", logContext(), key, value);
}

// As the line is logged first, its context still shows the old label: renaming "Pan" to "Tilt"
// logs Tilt as the value under the name "Pan". The move has to come last, because logging still
// needs the text.
void Parameter::setLabel(std::string label) {
    logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}
void Parameter::setOffset(std::int64_t offset) {
    logChange("Offset", logValueText(offset));
    writeLocked(mutex, _offset, offset);
}
void Parameter::setOutput(std::string output) {
    logChange("Output", output);
    writeLocked(mutex, _output, std::move(output));
}
// Stored as given, without ordering the ends. Lower must not exceed upper, since decoding rejects
// a record with a reversed source range.
void Parameter::setRange(ClosedRange range) {
    logChange("Range", logValueText(range));
    writeLocked(mutex, _range, range);
}
void Parameter::setSourceOffset(double sourceOffset) {
    logChange("SourceOffset", logValueText(sourceOffset));
    writeLocked(mutex, _sourceOffset, sourceOffset);
}
void Parameter::setOutputZero(double outputZero) {
    logChange("OutputZero", logValueText(outputZero));
    writeLocked(mutex, _outputZero, outputZero);
}
void Parameter::setOutputRange(ClosedRange outputRange) {
    logChange("OutputRange", logValueText(outputRange));
    writeLocked(mutex, _outputRange, outputRange);
}
void Parameter::setOutputRangeInverted(bool inverted) {
    logChange("OutputRangeInverted", logValueText(inverted));
    writeLocked(mutex, _outputRangeInverted, inverted);
}
void Parameter::setBit16(bool bit16) {
    logChange("16bit", logValueText(bit16));
    writeLocked(mutex, _bit16, bit16);
}
void Parameter::setContinous(bool continous) {
    logChange("Continous", logValueText(continous));
    writeLocked(mutex, _continous, continous);
}
void Parameter::setOutputSystemType(std::optional<OutputSystemType> type) {
    // An empty type is a valid setting and is logged as "As Channel".
    logChange("OutputSystemType", type ? std::string(caseName(*type)) : std::string("As Channel"));
    writeLocked(mutex, _outputSystemType, type);
}

// Works on the ends as the operator sees them, then splits them into an ascending range and a
// flag. With 0...255 inverted, the visible start is 255 and the end 0; passing only start 100
// gives 100 and 0, stored as 0...100, still inverted. Equal ends clear the inversion.
void Parameter::setOutputRange(std::optional<double> start, std::optional<double> end) {
    const ClosedRange current = outputRange();
    const bool inverted = outputRangeInverted();
    const double visibleStart = start.value_or(inverted ? current.upper : current.lower);
    const double visibleEnd = end.value_or(inverted ? current.lower : current.upper);
    if (visibleStart <= visibleEnd) {
        setOutputRange(ClosedRange{visibleStart, visibleEnd});
        setOutputRangeInverted(false);
    } else {
        setOutputRange(ClosedRange{visibleEnd, visibleStart});
        setOutputRangeInverted(true);
    }
}

// The replacements run in sequence on the same text, so the label goes in last and placeholder
// characters inside it are not expanded. The default template with user 1, channel 5 and label
// "Pan" gives "/eos/user/1/chan/5/param/pan/dmx=%@"; the "%@" is left in place.
std::string Parameter::oscAddress(const Channel& channel, std::string_view oscUser) const {
    std::string address = output();
    replaceAll(address, "^@", oscUser);
    replaceAll(address, "?@", std::to_string(channel.number()));
    replaceAll(address, "&@", lowercased(label()));
    return trimmedBlanks(address);
}

bool operator<(const Parameter& a, const Parameter& b) {
    // Each offset is read once, so both comparisons below use the same numbers even if another
    // thread changes one meanwhile.
    const std::int64_t offsetA = a.offset();
    const std::int64_t offsetB = b.offset();
    if (offsetA != offsetB) return offsetA < offsetB;
    return compareCaseInsensitive(a.label(), b.label()) < 0;
}

std::vector<std::string> Parameter::archiveClassChain() const {
    return {"Pelomar.Parameter", "NSObject"};
}

// Goes through the getters, so no lock is held while the coder is working.
void Parameter::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeString("label", label());
    coder.encodeBool("bit16", bit16());
    coder.encodeInteger("offset", offset());
    coder.encodeString("output", output());
    const std::optional<OutputSystemType> type = outputSystemType();
    encodeOptionalNumber(coder, "outputSystem",
                         type ? std::optional<std::int64_t>(static_cast<std::int64_t>(*type)) : std::nullopt);
    const ClosedRange sourceRange = range();
    coder.encodeDouble("sourceRangeLower", sourceRange.lower);
    coder.encodeDouble("sourceRangeUpper", sourceRange.upper);
    // The inversion travels as the order of the two ends.
    const ClosedRange output = outputRange();
    // For example, 0...255 inverted is written with 255 under the lower key and 0 under the upper
    // one.
    const bool inverted = outputRangeInverted();
    coder.encodeDouble("sourceOutputRangeLower", inverted ? output.upper : output.lower);
    coder.encodeDouble("sourceOutputRangeUpper", inverted ? output.lower : output.upper);
    coder.encodeDouble("sourceOutputZero", outputZero());
    coder.encodeDouble("sourceOffset", sourceOffset());
    coder.encodeBool("sourceContinous", continous());
}

// The three required fields are read before the object is created, and the first one missing ends
// the decoding. The fields are then set directly, which avoids a change line for each loaded
// value.
std::shared_ptr<Parameter> Parameter::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "parameter");
    std::optional<Uuid> identifier = read.uuid("identifier");
    if (!identifier) return read.leaveOut("identifier");
    std::optional<std::string> label = read.text("label");
    if (!label) return read.leaveOut("label");
    std::optional<std::string> output = read.text("output");
    if (!output) return read.leaveOut("output");
    auto parameter = std::make_shared<Parameter>();
    parameter->_identifier = *identifier;
    parameter->_label = std::move(*label);
    parameter->_output = std::move(*output);
    parameter->_bit16 = read.boolean("bit16");
    parameter->_offset = read.integer("offset");
    // A missing number and one that matches no table row both leave the type empty, so an unknown
    // system does not reject the record.
    if (std::optional<std::int64_t> raw = decodeOptionalNumber(coder, "outputSystem")) {
        parameter->_outputSystemType = outputSystemTypeFromRaw(*raw);
    }
    parameter->_range = {read.real("sourceRangeLower"), read.real("sourceRangeUpper")};
    // Only the source range is checked for order; in the output range a reversed pair is
    // meaningful.
    if (parameter->_range.lower > parameter->_range.upper) return read.leaveOut("sourceRangeLower");
    const double a = read.real("sourceOutputRangeLower");
    const double b = read.real("sourceOutputRangeUpper");
    // Equal ends read back inverted, as the stored order cannot tell.
    parameter->_outputRange = a < b ? ClosedRange{a, b} : ClosedRange{b, a};
    // The same test as for the range above, so flag and ends agree: 255 and 0 become 0...255 with
    // the flag set.
    parameter->_outputRangeInverted = !(a < b);
    parameter->_outputZero = read.real("sourceOutputZero");
    parameter->_sourceOffset = read.real("sourceOffset");
    parameter->_continous = read.boolean("sourceContinous");
    // Checked once after all the reads, so a failure recorded on the coder along the way discards
    // the partly filled object.
    if (coder.hasFailed()) return nullptr;
    return parameter;
}

}  // namespace pelomar
