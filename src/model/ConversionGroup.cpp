/*
 * Holds one outline folder's label, expanded state and child identifiers, and carries them to and
 * from a keyed archive. The getters and setters take the group's mutex for one field at a time;
 * the identifier is const and needs no lock. Encoding reads through those getters, while copying
 * and decoding fill a new group's fields directly, since no other thread can hold it yet.
 */
#include "model/ConversionGroup.h"

#include "app/archive/ArchiveError.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"
#include "model/Locked.h"

namespace pelomar {

ConversionGroup::ConversionGroup() : identifier(Uuid::generate()) {}
ConversionGroup::ConversionGroup(const Uuid& fixedIdentifier) : identifier(fixedIdentifier) {}

std::string ConversionGroup::label() const { return readLocked(mutex, _label); }
void ConversionGroup::setLabel(std::string label) { writeLocked(mutex, _label, std::move(label)); }
bool ConversionGroup::expanded() const { return readLocked(mutex, _expanded); }
void ConversionGroup::setExpanded(bool expanded) { writeLocked(mutex, _expanded, expanded); }
std::vector<Uuid> ConversionGroup::children() const { return readLocked(mutex, _children); }
void ConversionGroup::setChildren(std::vector<Uuid> children) { writeLocked(mutex, _children, std::move(children)); }

std::shared_ptr<ConversionGroup> ConversionGroup::copy() const {
    auto group = std::make_shared<ConversionGroup>();
    // The default constructor has already given the copy its own identifier; children and expanded
    // state keep their defaults.
    group->_label = label();
    return group;
}

std::string ConversionGroup::logContext() const {
    return "\"" + label() + "\" (" + identifier.toString() + ")";
}

std::vector<std::string> ConversionGroup::archiveClassChain() const {
    return {"Pelomar.ConversionGroup", "NSObject"};
}

void ConversionGroup::encode(archive::KeyedArchiver& coder) const {
    coder.encodeUUID("identifier", identifier);
    coder.encodeString("label", label());
    coder.encodeBool("expanded", expanded());
    coder.encodeUUIDs("children", children());
}

std::shared_ptr<ConversionGroup> ConversionGroup::decode(archive::KeyedUnarchiver& coder) {
    record_reading::WrongKinds read(coder, "conversion group");
    std::optional<Uuid> identifier = read.uuid("identifier");
    if (!identifier) return read.leaveOut("identifier");
    std::optional<std::string> label = read.text("label");
    if (!label) return read.leaveOut("label");
    record_reading::Read<std::vector<Uuid>> children = record_reading::readUUIDs(coder, "children");
    if (!children.value) return read.leaveOut("children");
    // std::make_shared cannot call the private constructor that takes an identifier, hence the
    // plain new.
    std::shared_ptr<ConversionGroup> group(new ConversionGroup(*identifier));
    group->_label = std::move(*label);
    group->_children = std::move(*children.value);
    group->_expanded = read.boolean("expanded");
    // A failure the coder recorded during these reads discards the group, even when the required
    // values were all present.
    if (coder.hasFailed()) return nullptr;
    return group;
}

}  // namespace pelomar
