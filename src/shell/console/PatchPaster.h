#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "app/base/Uuid.h"
#include "shell/console/PatchChange.h"

namespace pelomar {

class AlertPanel;
class Collator;
class Console;
class Fixture;
class Parameter;

// What the paste works on besides the pasteboard's identifiers: the selected fixture (the
// parameters' target), how many fixture rows are selected, and the parameter at the
// parameters table's selected row (the insertion point).
struct PasteTarget {
    std::shared_ptr<Fixture> fixture;
    std::size_t selectedFixtureRows = 0;
    std::shared_ptr<Parameter> insertion;
};

// The console tab's paste: duplicates of the show's fixtures, parameters or channels whose
// identifiers were copied, for the focused table. Identifiers of items gone since are
// ignored. Main thread.
class PatchPaster {
public:
    PatchPaster(AlertPanel& alerts, const Collator& collator) : alerts_(alerts), collator_(collator) {}

    PatchChange paste(PatchTable table, Console& console, const std::vector<Uuid>& identifiers,
                      const PasteTarget& target);

    // Fixtures first; with none of them copied, the parameters go to the selected fixture.
    PatchChange pasteFixtures(Console& console, const std::vector<Uuid>& identifiers, const PasteTarget& target);
    // Each copy takes a free slot of its own width; when one finds none, the whole paste is
    // taken back and nothing is saved.
    PatchChange pasteParameters(Console& console, const std::vector<Uuid>& identifiers, const PasteTarget& target);
    // Unpatched copies numbered on from the highest channel, in console order; refused with
    // "Too many channels" past the largest number or the most one command may add.
    PatchChange pasteChannels(Console& console, const std::vector<Uuid>& identifiers);

private:
    AlertPanel& alerts_;
    const Collator& collator_;
};

}  // namespace pelomar
