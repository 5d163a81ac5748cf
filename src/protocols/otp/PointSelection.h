#pragma once

#include <span>
#include <vector>

#include "protocols/otp/OTPAddress.h"
#include "protocols/otp/OTPPoint.h"

namespace pelomar::otp {

// One point per address, built at each delegate tick from the points of the online producers.
struct SelectedPoints {
    std::vector<OTPAddress> addresses;   // every address gathered, ascending, a dropped tie included
    std::vector<ConsumerPoint> points;   // one per address, ascending
};

// `gathered` holds the online producers' points in producer order. The highest priority of an
// address wins; producers tied at it are merged module by module, and a merge that asks for
// exclusion (differing reference frames) leaves the address out.
SelectedPoints selectPoints(std::vector<ConsumerPoint> gathered);

// True when `point`'s priority, name or some module differs from `stored`. Modules it lost,
// `sampled` and `cid` do not count.
bool hasChangedFrom(const ConsumerPoint& point, const ConsumerPoint& stored);

// Sets hasChanges of each selected point whose priority, name or some module differs from the
// stored point of its address, or that has none. Modules it lost, `sampled` and `cid` do not count.
void markChanges(std::vector<ConsumerPoint>& selected, std::span<const ConsumerPoint> stored);

// What one tick tells the delegate.
struct PointDelivery {
    enum class Kind { none, replaceAllPoints, changedPoints };
    Kind kind = Kind::none;
    std::vector<OTPPoint> points;  // ascending by address
};

// All points when the set of addresses differs from the stored one, else the changed points.
PointDelivery decideDelivery(const SelectedPoints& selected, std::span<const ConsumerPoint> stored);

OTPPoint makeOTPPoint(const ConsumerPoint& point);

}  // namespace pelomar::otp
