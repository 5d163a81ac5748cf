#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "app/archive/Archivable.h"
#include "model/InputSystemType.h"

namespace pelomar {

// What the show document needs of an input system: its type (a show drops the systems
// whose type it cannot read and completes the rest), the number of its input variables
// (for the summary) and to archive it. The input systems implement it.
class ShowInputSystem : public archive::Archivable {
public:
    virtual InputSystemType type() const = 0;
    virtual std::size_t variableCount() const = 0;
};

// What the show document needs of a user input system: to keep it and archive it.
class ShowUserInputSystem : public archive::Archivable {};

using ShowInputSystemList = std::vector<std::shared_ptr<ShowInputSystem>>;

// The input systems' completion of a show's list: the given systems, then a default system
// for every type the list lacks. The input systems set it (with their archive classes)
// before the first show is made; until then a list stays as given.
using InputSystemCompletion = ShowInputSystemList (*)(ShowInputSystemList);
void setInputSystemCompletion(InputSystemCompletion completion);
ShowInputSystemList completeInputSystems(ShowInputSystemList systems);

}  // namespace pelomar
