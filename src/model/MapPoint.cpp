/*
 * Holds one point of a conversion's curve as four numbers behind the object's own lock, and writes
 * it to and reads it from a keyed archive. A setter stores its number under the lock, then raises
 * a process-wide count and calls ringEditWakes, so code that keeps copies can compare editCount
 * with the count it last saw. Copying and encoding go through values(), which takes the lock once
 * and so returns four numbers of the same moment.
 */
#include "model/MapPoint.h"

#include <atomic>
#include <mutex>

#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ArchiveReading.h"
#include "model/Conversion3D.h"
#include "model/Locked.h"

namespace pelomar {

MapPoint::MapPoint() : MapPoint(Uuid::generate(), Values{}) {}

MapPoint::MapPoint(double inputX, double inputY, double inputZ, double output)
    : MapPoint(Uuid::generate(), Values{inputX, inputY, inputZ, output}) {}

MapPoint::MapPoint(const Uuid& identifier, Values values)
    : _identifier(identifier),
      _inputX(values.inputX),
      _inputY(values.inputY),
      _inputZ(values.inputZ),
      _output(values.output) {}

Uuid MapPoint::identifier() const { return readLocked(mutex, _identifier); }
double MapPoint::inputX() const { return readLocked(mutex, _inputX); }
double MapPoint::inputY() const { return readLocked(mutex, _inputY); }
double MapPoint::inputZ() const { return readLocked(mutex, _inputZ); }
double MapPoint::output() const { return readLocked(mutex, _output); }

MapPoint::Values MapPoint::values() const {
    std::lock_guard<PThreadMutex> guard(mutex);
    return {_inputX, _inputY, _inputZ, _output};
}

namespace {
// Shared by the points of the whole process, so it tells that some point was edited, not which
// one. Building, copying or decoding a point leaves it unchanged.
std::atomic<std::uint64_t> pointEdits{0};
}

std::uint64_t MapPoint::editCount() { return pointEdits.load(std::memory_order_acquire); }

void MapPoint::setInputX(double value) {
    // The number is stored before the count rises, so a reader that sees the new count also finds
    // the new input. The other way round, a reader could note the new count, copy the old number
    // and see no reason to copy again.
    writeLocked(mutex, _inputX, value);
    pointEdits.fetch_add(1, std::memory_order_acq_rel);
    ringEditWakes();
}
void MapPoint::setInputY(double value) {
    writeLocked(mutex, _inputY, value);
    pointEdits.fetch_add(1, std::memory_order_acq_rel);
    ringEditWakes();
}
void MapPoint::setInputZ(double value) {
    writeLocked(mutex, _inputZ, value);
    pointEdits.fetch_add(1, std::memory_order_acq_rel);
    ringEditWakes();
}
void MapPoint::setOutput(double value) {
    writeLocked(mutex, _output, value);
    pointEdits.fetch_add(1, std::memory_order_acq_rel);
    ringEditWakes();
}

std::shared_ptr<MapPoint> MapPoint::copy() const {
    return std::shared_ptr<MapPoint>(new MapPoint(Uuid::generate(), values()));
}

std::vector<std::string> MapPoint::archiveClassChain() const { return {"Pelomar.MapPoint", "NSObject"}; }

void MapPoint::encode(archive::KeyedArchiver& coder) const {
    const Values v = values();
    coder.encodeUUID("identifier", identifier());
    coder.encodeDouble("inputX", v.inputX);
    coder.encodeDouble("inputY", v.inputY);
    coder.encodeDouble("inputZ", v.inputZ);
    coder.encodeDouble("output", v.output);
}

std::shared_ptr<MapPoint> MapPoint::decode(archive::KeyedUnarchiver& coder) {
    // An identifier entry that is not a UUID costs the point its identity, not its values.
    record_reading::WrongKinds read(coder, "map point");
    const std::optional<Uuid> identifier = read.uuid("identifier");
    const Values values{read.real("inputX"), read.real("inputY"), read.real("inputZ"), read.real("output")};
    return std::shared_ptr<MapPoint>(new MapPoint(identifier ? *identifier : Uuid::generate(), values));
}

}  // namespace pelomar
