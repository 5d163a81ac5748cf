#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/dispatch/Queue.h"
#include "spatial/CoordinateInput.h"
#include "spatial/SpatialRuntime.h"
#include "model/InputRecords.h"
#include "spatial/ZoneAction.h"

namespace pelomar {

class Conversion;
class Coordinate;
class FadeEngine;
class Settings;
class Zone;

// The live state of every coordinate of the show while networking runs: its pose, whether
// the pose took new input values since the output loop last looked, and its zone path.
// Every record and flag lives on `queue`; the operations marked async queue their work
// there, the others run on it and wait (inline when called from the queue itself).
class CoordinateCache : public std::enable_shared_from_this<CoordinateCache> {
public:
    static constexpr std::string_view kQueueLabel = "com.brenholt.Pelomar.coordinateCacheQueue";
    static constexpr dispatch::Duration kTransitionSendInterval = std::chrono::milliseconds(10);
    static constexpr dispatch::Duration kActiveSendInterval = std::chrono::milliseconds(5);

    struct Services {
        dispatch::Queue& queue;      // the cache's own serial queue
        dispatch::Queue& mainQueue;  // where the logic-action editor is told of changes
        Settings& show;
        SpatialRuntime& runtime;
        FadeEngine& fades;
    };

    // One record per coordinate, in list order: the offsets as pose, dirty, the root zone
    // as path. Built when networking starts from the show's coordinates.
    static std::shared_ptr<CoordinateCache> make(Services services,
                                                 const std::vector<std::shared_ptr<Coordinate>>& coordinates);
    CoordinateCache(const CoordinateCache&) = delete;
    CoordinateCache& operator=(const CoordinateCache&) = delete;

    // Async: one pose-building pass per element, each queued after the work already there.
    void update(std::vector<InputSystemTypeInput> inputs);
    // On the queue: the poses of the coordinates whose x, y or z axis the type feeds, each
    // followed by its zone check.
    void buildPoses(InputSystemType type, const std::vector<Input>& inputs);

    void addCoordinate(const std::shared_ptr<Coordinate>& coordinate);
    void removeCoordinate(const Coordinate& coordinate);
    // Stable, by the coordinates' order.
    void sortByOrder();

    // Async: the cached axis falls back to the coordinate's offset for that axis ("x", "y",
    // "z", "xRot", "yRot", "zRot"), as stored.
    void offsetChanged(const std::shared_ptr<Coordinate>& coordinate, std::string axis);
    void xOffsetChanged(const std::shared_ptr<Coordinate>& coordinate) { offsetChanged(coordinate, "x"); }
    void yOffsetChanged(const std::shared_ptr<Coordinate>& coordinate) { offsetChanged(coordinate, "y"); }
    void zOffsetChanged(const std::shared_ptr<Coordinate>& coordinate) { offsetChanged(coordinate, "z"); }
    void xRotOffsetChanged(const std::shared_ptr<Coordinate>& coordinate) { offsetChanged(coordinate, "xRot"); }
    void yRotOffsetChanged(const std::shared_ptr<Coordinate>& coordinate) { offsetChanged(coordinate, "yRot"); }
    void zRotOffsetChanged(const std::shared_ptr<Coordinate>& coordinate) { offsetChanged(coordinate, "zRot"); }
    // On the queue.
    void applyOffset(const Coordinate& coordinate, std::string_view axis);

    // A copy of the first record whose coordinate has the conversion's running identifier.
    std::optional<CoordinateInput> coordinateInput(const Conversion& conversion);
    // The records with their dirty flags; the stored ones are cleared.
    std::vector<CoordinateInput> takeCoordinateInputs();
    // Moves on with every change of what takeCoordinateInputs hands out (a pose, the list
    // of records), so a reader that saw the same number may keep what it took. Any thread.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    // Pose building handed in by update() and not finished yet: a reader that takes the
    // records now waits behind some of it. Any thread.
    bool updatesPending() const { return updatesPending_.load(std::memory_order_acquire) > 0; }
    std::vector<CoordinateInput> coordinateInputs();
    bool dirtyDisplay();
    void setDirtyDisplay(bool dirty);
    // Whether a pose changed since the last take, cleared in the same step on the queue, so
    // a pose taken between a read and a separate clear still marks the cache.
    bool takeDirtyDisplay();
    bool dirty();

    // The zone pass. Async: the zone check of the coordinate's record.
    void refreshZones(const std::shared_ptr<Coordinate>& coordinate);
    // Async: the actions that describe where every coordinate is now: with enter the enter
    // actions of each zone path, without also the exit actions of every other zone first.
    void processZones(bool enter);
    // On the queue.
    void checkZones(std::size_t index);
    void zoneChanged(const std::shared_ptr<Zone>& from, const std::shared_ptr<Zone>& to);
    void sendActiveZoneActions(bool enter);
    void sendZoneCommand(const ZoneCommandParts& parts);
    // Networking runs, output is on, the show's first OSC output system is enabled and this
    // machine is active, tested in that order.
    bool zoneGateOpen() const;

    // The logic pass, every 100 ms on the logic loop's queue (not the cache's).
    void process();

private:
    explicit CoordinateCache(Services services);

    template <typename F>
    auto onQueue(F&& work);
    CoordinateInput newRecord(const std::shared_ptr<Coordinate>& coordinate) const;
    void scheduleSends(const ZoneAction& action, dispatch::Duration interval, bool logTransmit);

    void changed() {
        generation_.fetch_add(1, std::memory_order_release);
        services_.runtime.outputNews();
    }

    Services services_;
    std::atomic<std::uint64_t> generation_{1};
    std::atomic<std::uint64_t> updatesPending_{0};
    // On the queue.
    bool dirty_ = true;
    bool dirtyDisplay_ = true;
    std::vector<CoordinateInput> coordinateInputs_;
};

}  // namespace pelomar
