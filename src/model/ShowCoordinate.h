#pragma once

#include "app/archive/Archivable.h"

namespace pelomar {

// What the show document needs of a coordinate: to keep it in its list and archive it with
// the show. The spatial model's Coordinate implements it; the folders above the model reach
// the typed list through the spatial model.
class ShowCoordinate : public archive::Archivable {};

}  // namespace pelomar
