/*
 * Keeps one channel's number, label, fixture and patch, and saves and restores them. Getters and
 * setters lock the same mutex for one field at a time, so values read in turn may come from
 * different moments. Setters log before they store; those for label, universe, address, pose and
 * rotation scheme first ask changeLineDue whether a line is wanted, and store either way. Decoding
 * writes the fields directly, without lock or log lines, because the channel is not shared yet.
 */
#include "model/Channel.h"

#include "app/General/LogLines.h"
#include "app/General/PeerTraffic.h"
#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveHelpers.h"
#include "model/ArchiveReading.h"
#include "model/Fixture.h"
#include "model/Locked.h"
#include "model/LogText.h"

namespace pelomar {

Channel::Channel() : Channel(Uuid::generate()) {}

Channel::Channel(const Uuid& identifier) : _identifier(identifier) {}

// Takes the setup of the template under a new identifier and the given number. Universe and
// address are not taken over, so the new channel does not start on the template's patch. The
// fixture is the same object, not a copy.
Channel::Channel(std::int64_t number, const Channel& templateChannel)
    : _identifier(Uuid::generate()),
      _number(number),
      _label(templateChannel.label()),
      _fixture(templateChannel.fixture()),
      _outputSystemType(templateChannel.outputSystemType()),
      _pose(templateChannel.pose()),
      _rotationScheme(templateChannel.rotationScheme()) {}

Uuid Channel::identifier() const { return readLocked(mutex, _identifier); }
std::int64_t Channel::number() const { return readLocked(mutex, _number); }
std::string Channel::label() const { return readLocked(mutex, _label); }
std::shared_ptr<Fixture> Channel::fixture() const { return readLocked(mutex, _fixture); }
std::int64_t Channel::universe() const { return readLocked(mutex, _universe); }
std::int64_t Channel::address() const { return readLocked(mutex, _address); }
OutputSystemType Channel::outputSystemType() const { return readLocked(mutex, _outputSystemType); }
Pose Channel::pose() const { return readLocked(mutex, _pose); }
RotationScheme Channel::rotationScheme() const { return readLocked(mutex, _rotationScheme); }

std::string Channel::logContext() const { return "\"" + label() + "\" " + identifier().toString(); }

void Channel::logChange(std::string_view key, std::string_view value) const {
    logSettingChange("[Channel] ", logContext(), key, value);
}

void Channel::setNumber(std::int64_t number) {
    logChange("Channel", logValueText(number));
    writeLocked(mutex, _number, number);
}
// A console's replies set the patch again and again; only what changes is logged for them.
void Channel::setLabel(std::string label) {
    // The parameter hides the getter of the same name, hence this->. The old value has to be read
    // before the store below, or there would be nothing to compare with.
    if (changeLineDue(this->label(), label)) logChange("Label", label);
    writeLocked(mutex, _label, std::move(label));
}
void Channel::setUniverse(std::int64_t universe) {
    if (changeLineDue(this->universe(), universe)) logChange("Universe", logValueText(universe));
    writeLocked(mutex, _universe, universe);
}
void Channel::setAddress(std::int64_t address) {
    if (changeLineDue(this->address(), address)) logChange("Address", logValueText(address));
    writeLocked(mutex, _address, address);
}
void Channel::setPose(Pose pose) {
    if (changeLineDue(this->pose(), pose)) logChange("Pose", logValueText(pose));
    writeLocked(mutex, _pose, pose);
}
void Channel::setRotationScheme(RotationScheme scheme) {
    if (changeLineDue(rotationScheme(), scheme)) logChange("RotationScheme", logValueText(scheme));
    writeLocked(mutex, _rotationScheme, scheme);
}
void Channel::setFixture(std::shared_ptr<Fixture> fixture) {
    // A null fixture is a valid argument: it takes the fixture away and is logged as "removed".
    logChange("Fixture", fixture ? fixture->identifier().toString() : std::string("removed"));
    writeLocked(mutex, _fixture, std::move(fixture));
}
void Channel::setOutputSystemType(OutputSystemType type) {
    logChange("OutputSystemType", logValueText(type));
    writeLocked(mutex, _outputSystemType, type);
}

std::optional<SlotRange> Channel::addressRange() const {
    const std::shared_ptr<Fixture> patched = fixture();
    // Universe 0 or address 0 counts as not patched, so there is no range, just as when no fixture
    // is set.
    if (!patched || universe() == 0 || address() == 0) return std::nullopt;
    const std::int64_t lower = address();
    // The upper number is the address plus the footprint: address 101 with a footprint of 20 gives
    // 101 and 121.
    return SlotRange{lower, address() + patched->footprint()};
}

// Needs no fixture and does not test for an unpatched channel: with address 0 and width 10 it
// gives 0 and 10. Callers that must tell the two apart need the overload without a width.
SlotRange Channel::addressRange(std::int64_t width) const {
    const std::int64_t lower = address();
    return SlotRange{lower, lower + width};
}

std::vector<std::string> Channel::archiveClassChain() const { return {"Pelomar.Channel", "NSObject"}; }

void Channel::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier());
    coder.encodeInteger("number", number());
    coder.encodeString("label", label());
    coder.encodeObject("fixture", std::shared_ptr<const archive::Archivable>(fixture()));
    coder.encodeInteger("universe", universe());
    coder.encodeInteger("address", address());
    coder.encodeInteger("outputSystem", static_cast<std::int64_t>(outputSystemType()));
    // Read once, so the six numbers stored below belong to the same pose even if another thread
    // sets a new one meanwhile.
    const Pose light = pose();
    coder.encodeDouble("poseX", light.x);
    coder.encodeDouble("poseY", light.y);
    coder.encodeDouble("poseZ", light.z);
    coder.encodeDouble("poseRX", light.rX);
    coder.encodeDouble("poseRY", light.rY);
    coder.encodeDouble("poseRZ", light.rZ);
    coder.encodeInteger("rotationScheme", rawValue(rotationScheme()));
}

// Identifier, label and a known output system are required; without one of them the channel is
// left out. Other numbers fall back to a default, so a bad address costs the address and not the
// channel.
std::shared_ptr<Channel> Channel::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "channel");
    std::optional<Uuid> identifier = read.uuid("identifier");
    if (!identifier) return read.leaveOut("identifier");
    std::optional<std::string> label = read.text("label");
    if (!label) return read.leaveOut("label");
    auto channel = std::make_shared<Channel>(*identifier);
    channel->_number = read.integer("number");
    channel->_label = std::move(*label);
    channel->_fixture = decodeObjectIf<Fixture>(coder, "fixture");
    channel->_universe = read.integer("universe");
    channel->_address = read.integer("address");
    // An absent key reads as 0 here, so it is accepted only if 0 names an output system.
    const std::optional<OutputSystemType> type = outputSystemTypeFromRaw(read.integer("outputSystem"));
    if (!type) return read.leaveOut("outputSystem");
    channel->_outputSystemType = *type;
    // Each axis falls back to 0 by itself, so one damaged number does not disturb the other five.
    // The order must match the fields of Pose.
    channel->_pose = {read.real("poseX"),  read.real("poseY"),  read.real("poseZ"),
                      read.real("poseRX"), read.real("poseRY"), read.real("poseRZ")};
    // Two fallbacks lead to zyx: the default of the read covers an absent key or another kind, and
    // value_or covers a number that names no scheme.
    channel->_rotationScheme =
        rotationSchemeFromRaw(read.integer("rotationScheme", rawValue(RotationScheme::zyx))).value_or(RotationScheme::zyx);
    // Tested last, so that a failure raised by any read above, the nested fixture included,
    // discards the channel.
    if (coder.hasFailed()) return nullptr;
    return channel;
}

}  // namespace pelomar
