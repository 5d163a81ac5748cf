#pragma once

#include <string>

#include "app/archive/Archivable.h"

namespace pelomar {

// What a conversion needs of the logic action that gates it. The spatial model's logic
// action implements it; the conversion only shows its label and archives it with itself.
class GatingLogicAction : public archive::Archivable {
public:
    // Read under the logic action's own lock.
    virtual std::string label() const = 0;
};

}  // namespace pelomar
