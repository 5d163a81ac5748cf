#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "model/ConversionKinds.h"
#include "model/PanTilt.h"
#include "model/Pose.h"

namespace pelomar {

// The live values of one conversion that the monitor view watches: desk-control and
// coordinate-override levels, source, target and offset poses, the solved pan/tilt and
// distance. Not archived; every conversion owns one.
//
// The engine writes it from its 5 ms loops for every conversion, so a setter only stores
// the value (a short internal lock, nothing allocated) and, when the value changed and
// someone observes, posts one notification to the main queue for the whole burst of
// changes. Observers run on the main queue and read the values there; any thread may read.
class ConversionMonitor : public std::enable_shared_from_this<ConversionMonitor> {
public:
    using Observer = std::function<void()>;
    using ObserverToken = std::uint64_t;

    ConversionMonitor(Dimensions dimensions, bool deskControlEnabled, bool coordinateOverrideEnabled,
                      std::optional<Pose> targetOffset);
    ~ConversionMonitor();
    ConversionMonitor(const ConversionMonitor&) = delete;
    ConversionMonitor& operator=(const ConversionMonitor&) = delete;

    Dimensions dimensions() const;
    bool deskControlEnabled() const;
    std::optional<std::int64_t> deskControlLevel() const;
    bool coordinateOverrideEnabled() const;
    std::optional<std::int64_t> coordinateOverrideLevel() const;
    std::optional<Pose> source() const;
    std::optional<Pose> target() const;
    std::optional<Pose> targetOffset() const;
    // target plus targetOffset (the target alone without an offset; none without a target).
    std::optional<Pose> targetActual() const;
    std::optional<PanTilt> panTilt() const;
    std::optional<double> distance() const;

    // Only a changed value counts as a change, except the two levels and the two enabled
    // flags, which count every time.
    void setDimensions(Dimensions dimensions);
    void setDeskControlEnabled(bool enabled);
    void setDeskControlLevel(std::int64_t level);
    void setCoordinateOverrideEnabled(bool enabled);
    void setCoordinateOverrideLevel(std::int64_t level);
    void setSource(std::optional<Pose> source);
    void setTarget(std::optional<Pose> target);
    void setTargetOffset(std::optional<Pose> offset);
    void setPanTilt(std::optional<PanTilt> panTilt);
    void setDistance(std::optional<double> distance);

    // Called on the main queue after values changed; several changes made before it runs
    // give one call. Main queue only.
    ObserverToken addObserver(Observer observer);
    void removeObserver(ObserverToken token);
    // Without a lock: the output loop writes the poses only while a view watches.
    bool isObserved() const { return observerCount_.load(std::memory_order_acquire) != 0; }
    // Whether any monitor of the process has an observer: with none open, a pass over
    // thousands of conversions need not look at any monitor.
    static bool anyObserved();
    // Moves on after every observer added to or removed from any monitor (counted after the
    // monitor's own isObserved() changed): a pass that keeps which monitors are watched asks
    // them again only when this moved.
    static std::uint64_t observerChanges();

private:
    struct Values {
        Dimensions dimensions = Dimensions::oneX;
        bool deskControlEnabled = false;
        std::optional<std::int64_t> deskControlLevel;
        bool coordinateOverrideEnabled = false;
        std::optional<std::int64_t> coordinateOverrideLevel;
        std::optional<Pose> source;
        std::optional<Pose> target;
        std::optional<Pose> targetOffset;
        std::optional<Pose> targetActual;
        std::optional<PanTilt> panTilt;
        std::optional<double> distance;
    };

    template <typename T>
    T read(T Values::*field) const;
    // Stores when different (or always); then announces.
    template <typename T>
    void assign(T Values::*field, T value, bool always);
    void changed(std::unique_lock<std::mutex>& lock);
    void updateTargetActual();
    void notifyObservers();

    mutable std::mutex mutex_;
    Values values_;
    bool notificationPending_ = false;
    ObserverToken nextToken_ = 1;
    std::vector<std::pair<ObserverToken, std::shared_ptr<Observer>>> observers_;
    std::atomic<std::size_t> observerCount_{0};
};

}  // namespace pelomar
