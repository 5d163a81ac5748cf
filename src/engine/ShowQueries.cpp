/*
 * Linear filters over lists of shared show objects. Each one walks its list once and returns a new
 * vector of shared pointers, so the input is left as it was, and no match gives an empty vector.
 * Conversions are tied to a coordinate by identifier and to an output slot by universe and
 * address; the remaining links are compared by object address, so an equal copy does not match.
 */
#include "engine/ShowQueries.h"

#include "model/Conversion.h"
#include "spatial/Coordinate.h"
#include "spatial/LogicAction.h"

namespace pelomar {

ConversionRefs conversions(const ConversionRefs& all, const Coordinate& coordinate) {
    const std::int64_t identifier = coordinate.identifier();
    ConversionRefs found;
    for (const auto& c : all)
        if (c->coordinateIdentifier() == identifier) found.push_back(c);
    return found;
}

ConversionRefs conversions(const ConversionRefs& all, const LogicAction& action) {
    ConversionRefs found;
    for (const auto& c : all)
        if (c->logicAction().get() == &action) found.push_back(c);
    return found;
}

LogicActionRefs logicActions(const LogicActionRefs& all, const Coordinate& coordinate, CoordinateReference reference) {
    LogicActionRefs found;
    for (const auto& action : all) {
        const std::shared_ptr<Coordinate> held =
            reference == CoordinateReference::left ? action->leftCoordinate() : action->rightCoordinate();
        // The address of a reference is never null, so an action with nothing on the chosen side
        // matches no coordinate.
        if (held.get() == &coordinate) found.push_back(action);
    }
    return found;
}

LogicActionRefs logicActions(const LogicActionRefs& all, const Zone& zone) {
    LogicActionRefs found;
    for (const auto& action : all)
        if (action->rightZone().get() == &zone) found.push_back(action);
    return found;
}

ConversionRefs conversionsOutputAt(const ConversionRefs& all, const Conversion& conversion) {
    const std::int64_t universe = conversion.outputUniverse();
    const std::int64_t address = conversion.outputAddress();
    ConversionRefs found;
    for (const auto& c : all) {
        if (c->outputUniverse() == universe && c->outputAddress() == address) found.push_back(c);
    }
    return found;
}

ConversionRefs conversionsSharingSlot(const ConversionRefs& all, const Conversion& conversion) {
    const std::int64_t universe = conversion.outputUniverse();
    const std::int64_t address = conversion.outputAddress();
    ConversionRefs found;
    for (const auto& c : all) {
        // The conversion itself never keeps its own slot: it is the one going.
        if (c.get() == &conversion) continue;
        // For a conversion at universe 1, address 10, an active sACN one at 1/10 is kept, while
        // one at 1/11, an inactive one or one of another output type is left out.
        if (c->outputSystemType() == OutputSystemType::sAcn && c->outputUniverse() == universe &&
            c->outputAddress() == address && c->isActive())
            found.push_back(c);
    }
    return found;
}

}  // namespace pelomar
