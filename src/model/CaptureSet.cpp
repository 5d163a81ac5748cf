/*
 * Holds a set of targets with their channel numbers, and turns them into the lists and range texts
 * that callers ask for. Getters and setters go through one mutex, each call on its own, so a
 * method that reads several fields does not see them as one snapshot. The list is handed out by
 * value but its records are shared pointers: replacing the list goes through setTargets and is
 * logged there, while setChannels and removeChannels can edit a record in place, which is seen by
 * each set that shares it. Decoding fills the fields directly, before the new set is handed out.
 */
#include "model/CaptureSet.h"

#include <algorithm>
#include <charconv>

#include "app/General/LogLines.h"
#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/Locked.h"
#include "model/LogText.h"
#include "model/TargetChannels.h"

namespace pelomar {

// Both lookups by raw number and by title walk this table, so a new kind needs a row here as well
// as a case in caseName.
const std::array<CaptureSetTargetRow, 5>& captureSetTargetTable() {
    static const std::array<CaptureSetTargetRow, 5> table{{
        {"Preset", CaptureSetTarget::all},
        {"Intensity Palette", CaptureSetTarget::intensity},
        {"Focus Palette", CaptureSetTarget::focus},
        {"Color Palette", CaptureSetTarget::color},
        {"Beam Palette", CaptureSetTarget::beam},
    }};
    return table;
}

// A number that no row carries, such as 7, gives no value, so a raw number from an archive is
// never cast to the enum unchecked.
std::optional<CaptureSetTarget> captureSetTargetFromRaw(std::int64_t raw) {
    for (const CaptureSetTargetRow& row : captureSetTargetTable()) {
        if (static_cast<std::int64_t>(row.target) == raw) return row.target;
    }
    return std::nullopt;
}

std::string_view title(CaptureSetTarget target) {
    for (const CaptureSetTargetRow& row : captureSetTargetTable()) {
        if (row.target == target) return row.title;
    }
    return {};
}

std::string_view caseName(CaptureSetTarget target) {
    switch (target) {
        case CaptureSetTarget::all: return "all";
        case CaptureSetTarget::intensity: return "intensity";
        case CaptureSetTarget::focus: return "focus";
        case CaptureSetTarget::color: return "color";
        case CaptureSetTarget::beam: return "beam";
    }
    return {};
}

std::optional<std::int64_t> parseChannelNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Checked before the conversion because std::from_chars stops at the first character it cannot
    // use. The check also turns away a lone sign and a second one: "+-5" leaves "-5" here, and "-"
    // is not a digit.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parsed with the sign so that the most negative number still fits.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Digits alone can still be too large for 64 bits; from_chars then sets an error and the text
    // counts as no number.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

namespace {

CaptureSet::TargetList emptyTargets(std::size_t count) {
    CaptureSet::TargetList targets;
    targets.reserve(count);
    // Each slot gets a record of its own. Filling the vector with one pointer would make an edit
    // of one target show up in all of them.
    for (std::size_t i = 0; i < count; ++i) targets.push_back(std::make_shared<TargetChannels>());
    return targets;
}

std::string targetsText(const CaptureSet::TargetList& targets) {
    std::string text = "[";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) text += ", ";
        text += targets[i]->description();
    }
    return text + "]";
}

}  // namespace

CaptureSet::CaptureSet() : _identifier(Uuid::generate()) {}

CaptureSet::CaptureSet(ConversionTypeGroup type)
    : _identifier(Uuid::generate()),
      _type(type),
      _targets(emptyTargets(type == ConversionTypeGroup::array ? kGridTargets : 1)) {}

std::shared_ptr<CaptureSet> CaptureSet::copying(const CaptureSet& source) {
    // The default constructor has already given the copy its new identifier. No other thread can
    // hold the copy yet, so its fields are written without its lock.
    auto copy = std::make_shared<CaptureSet>();
    copy->_type = source.type();
    copy->_label = source.label();
    copy->_dimensions = source.dimensions();
    copy->_target = source.target();
    copy->_targets = source.targets();
    return copy;
}

std::shared_ptr<CaptureSet> CaptureSet::duplicate() const {
    // The twin starts out sharing the source's records, then swaps them for new ones built from
    // each target number and channel list. The order of the list stays the same.
    std::shared_ptr<CaptureSet> twin = copy();
    TargetList own;
    for (const std::shared_ptr<TargetChannels>& record : twin->_targets)
        own.push_back(std::make_shared<TargetChannels>(record->target(), record->channels()));
    twin->_targets = std::move(own);
    return twin;
}

Uuid CaptureSet::identifier() const { return readLocked(mutex, _identifier); }
ConversionTypeGroup CaptureSet::type() const { return readLocked(mutex, _type); }
std::string CaptureSet::label() const { return readLocked(mutex, _label); }
Dimensions CaptureSet::dimensions() const { return readLocked(mutex, _dimensions); }
std::optional<CaptureSetTarget> CaptureSet::target() const { return readLocked(mutex, _target); }
CaptureSet::TargetList CaptureSet::targets() const { return readLocked(mutex, _targets); }

std::string CaptureSet::logContext() const { return "\"" + label() + "\" " + identifier().toString(); }

// Reads the label and identifier through their locking getters, so the setters call it before they
// take the lock for the store.
void CaptureSet::logChange(std::string_view key, std::string_view value) const {
    logSettingChange("[Capture Set] ", logContext(), key, value);
}

void CaptureSet::setLabel(std::string label) {
    // Logged before the store, so the line names the set by its old label and gives the new one as
    // the value.
    logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}
void CaptureSet::setTarget(std::optional<CaptureSetTarget> target) {
    logChange("Target", target ? std::string(caseName(*target)) : std::string("None"));
    writeLocked(mutex, _target, target);
}
void CaptureSet::setTargets(TargetList targets) {
    logChange("Targets", targetsText(targets));
    writeLocked(mutex, _targets, std::move(targets));
}
void CaptureSet::setDimensions(Dimensions dimensions) {
    logChange("Dimensions", logValueText(dimensions));
    writeLocked(mutex, _dimensions, dimensions);
}

// Fits the dimensions or the list first and stores the type last. An array set that already has 27
// targets only gets its type written. For any other type the target list is left as it is, however
// long.
void CaptureSet::setType(ConversionTypeGroup type) {
    TargetList list = targets();
    if (type != ConversionTypeGroup::array) {
        setDimensions(Dimensions::oneX);
    } else if (list.size() < kGridTargets) {
        while (list.size() < kGridTargets) {
            list.push_back(std::make_shared<TargetChannels>());
            // Passes a copy, so the local list can go on growing. Each added target is stored and
            // logged separately: going from 25 to 27 makes two calls.
            setTargets(list);
        }
    } else if (list.size() > kGridTargets) {
        // Cuts from the end, so the first 27 targets keep their positions.
        list.resize(kGridTargets);
        setTargets(list);
    }
    logChange("Type", logValueText(type));
    writeLocked(mutex, _type, type);
}

std::set<std::int64_t> CaptureSet::targetChannels() const {
    // The set drops channels that several targets share and keeps the rest ascending, which
    // channelRanges relies on to find runs.
    std::set<std::int64_t> all;
    for (const std::shared_ptr<TargetChannels>& record : targets()) {
        for (std::int64_t channel : record->channels()) all.insert(channel);
    }
    return all;
}

std::vector<std::string> CaptureSet::channelRanges() const {
    const std::set<std::int64_t> all = targetChannels();
    std::vector<std::string> ranges;
    for (auto it = all.begin(); it != all.end();) {
        const std::int64_t first = *it;
        std::int64_t last = first;
        ++it;
        // The end test has to come first. It guards the dereference and also keeps last + 1 from
        // overflowing, since the largest 64-bit number can only be the final element. With 4, 7, 8
        // the loop does not run for 4, giving "4", and runs once for 7, giving "7>8".
        while (it != all.end() && *it == last + 1) {
            last = *it;
            ++it;
        }
        ranges.push_back(last > first ? std::to_string(first) + ">" + std::to_string(last) : std::to_string(first));
    }
    return ranges;
}

std::vector<std::string> CaptureSet::targetsForGrid() const {
    const TargetList list = targets();
    std::vector<std::string> numbers;
    auto take = [&numbers](const std::shared_ptr<TargetChannels>& record) {
        std::string number = record->target();
        if (!number.empty()) numbers.push_back(std::move(number));
    };
    if (type() == ConversionTypeGroup::array) {
        // An array set follows the order of positions that indexSetRows gives for its dimensions,
        // not the order of the list. Other types use the list order.
        for (int position : indexSetRows(dimensions())) {
            // The list may be shorter than the grid, for example after setTargets or decode, so
            // positions past its end are skipped. A negative position would become a huge unsigned
            // number and be skipped too.
            if (static_cast<std::size_t>(position) < list.size()) take(list[static_cast<std::size_t>(position)]);
        }
    } else {
        for (const auto& record : list) take(record);
    }
    return numbers;
}

std::optional<std::size_t> CaptureSet::indexOfTarget(std::string_view target) const {
    const TargetList list = targets();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // When two records carry the same target number, the first one wins, so setChannels
        // updates only that one.
        if (list[i]->target() == target) return i;
    }
    return std::nullopt;
}

void CaptureSet::setChannels(const std::vector<std::string>& channels, const std::string& target) {
    std::vector<std::int64_t> numbers;
    for (const std::string& text : channels) {
        // Texts that are not whole numbers are dropped one by one; "12", "x", "14" leaves 12 and
        // 14.
        if (std::optional<std::int64_t> number = parseChannelNumber(text)) numbers.push_back(*number);
    }
    TargetList list = targets();
    // The index comes from a separate read of the list, so it is checked against this one before
    // use.
    if (std::optional<std::size_t> index = indexOfTarget(target); index && *index < list.size()) {
        // Edits the shared record itself and does not go through setTargets, so copies that hold
        // the same record see the new channels.
        list[*index]->setChannels(std::move(numbers));
        return;
    }
    list.push_back(std::make_shared<TargetChannels>(target, std::move(numbers)));
    setTargets(std::move(list));
}

void CaptureSet::removeChannels(const std::vector<std::int64_t>& channels) {
    for (const std::shared_ptr<TargetChannels>& record : targets()) {
        // Works on a copy of the record's channels and stores it back whole, even when nothing was
        // removed. The order of the kept channels does not change.
        std::vector<std::int64_t> kept = record->channels();
        std::erase_if(kept, [&channels](std::int64_t channel) {
            return std::find(channels.begin(), channels.end(), channel) != channels.end();
        });
        record->setChannels(std::move(kept));
    }
}

std::vector<std::string> CaptureSet::archiveClassChain() const { return {"Pelomar.CaptureSet", "NSObject"}; }

void CaptureSet::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeInteger("type", rawValue(type()));
    coder.encodeString("label", label());
    coder.encodeInteger("dimensions", rawValue(dimensions()));
    const std::optional<CaptureSetTarget> kind = target();
    encodeOptionalNumber(coder, "target",
                         kind ? std::optional<std::int64_t>(static_cast<std::int64_t>(*kind)) : std::nullopt);
    coder.encodeObjects("targets", targets());
}

std::shared_ptr<CaptureSet> CaptureSet::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "capture set");
    std::optional<Uuid> identifier = read.uuid("identifier");
    if (!identifier) return read.leaveOut("identifier");
    std::optional<std::string> label = read.text("label");
    if (!label) return read.leaveOut("label");
    // An absent type, or one of another kind, reads as 0 and is then judged like any stored
    // number; only a number that names no group leaves the set out.
    const std::optional<ConversionTypeGroup> type = conversionTypeGroupFromRaw(read.integer("type"));
    if (!type) return read.leaveOut("type");
    auto set = std::make_shared<CaptureSet>();
    set->_identifier = *identifier;
    set->_type = *type;
    set->_label = std::move(*label);
    // Unlike the type, an unknown dimensions number does not cost the set; it falls back to
    // threeXYZ.
    set->_dimensions = dimensionsFromRaw(read.integer("dimensions")).value_or(Dimensions::threeXYZ);
    if (std::optional<std::int64_t> raw = decodeOptionalNumber(coder, "target")) {
        // An unknown number leaves the set without a target kind.
        set->_target = captureSetTargetFromRaw(*raw);
    }
    // Files without a usable target list get a full grid, whatever the type.
    record_reading::Read<TargetList> targets = record_reading::readObjects<TargetChannels>(coder, "targets");
    // A stored list is taken at the length it has, even when empty or when null entries were
    // skipped, so a decoded array set can hold fewer than 27 targets.
    set->_targets = read.valueOr(std::move(targets), "targets", emptyTargets(kGridTargets));
    // Reading the nested records can fail the archive itself; a set built from such a read is not
    // returned.
    if (coder.hasFailed()) return nullptr;
    return set;
}

}  // namespace pelomar
