#pragma once

#include <memory>
#include <vector>

namespace pelomar {

class Conversion;
class Coordinate;
class LogicAction;
class Zone;

// Lists over the show that the live reactions work on, in list order. Model objects are the
// show's own shared objects, so matching is by identity.

using ConversionRefs = std::vector<std::shared_ptr<Conversion>>;
using LogicActionRefs = std::vector<std::shared_ptr<LogicAction>>;

// The conversions whose coordinate identifier is the coordinate's.
ConversionRefs conversions(const ConversionRefs& all, const Coordinate& coordinate);
// The conversions gated by the logic action.
ConversionRefs conversions(const ConversionRefs& all, const LogicAction& action);

enum class CoordinateReference { left, right };
std::vector<std::shared_ptr<LogicAction>> logicActions(const LogicActionRefs& all, const Coordinate& coordinate,
                                                       CoordinateReference reference);
// The logic actions whose right zone is the zone.
std::vector<std::shared_ptr<LogicAction>> logicActions(const LogicActionRefs& all, const Zone& zone);

// The conversions on the conversion's output universe and address, itself included.
ConversionRefs conversionsOutputAt(const ConversionRefs& all, const Conversion& conversion);

// The other sACN conversions that keep the conversion's output slot in use: the same
// universe and address, enabled and not switched off by desk control.
ConversionRefs conversionsSharingSlot(const ConversionRefs& all, const Conversion& conversion);

}  // namespace pelomar
