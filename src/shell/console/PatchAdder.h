#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "shell/console/PatchChange.h"

namespace pelomar {

class AlertPanel;
class Collator;
class Console;
class Fixture;
class Parameter;

inline constexpr const char* kDuplicateChannelsTitle = "Duplicate channels entered";
inline constexpr const char* kDuplicateChannelsText = "Channel numbers must be unique. Please enter unique number(s).";
// Adding or pasting a parameter that finds no free slot.
inline constexpr const char* kNoFreeSlotText =
    "The remaining fixture footprint is too small to add or modify this parameter. Please increase the size of the "
    "footprint first, or select an earlier insertion point.";

// Copies of the fixtures, each labelled unique among the console's fixtures as they are when
// it is made, the list sorted and the copies selected. Shared by copying and pasting.
PatchChange duplicateFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& sources,
                              const Collator& collator);

// The console tab's add commands: channels from a channel list, a new fixture, copies of
// fixtures and a parameter at the first free slot. Each logs its "[Button] " line, edits
// the show's console and says what the tab does next. Main thread.
class PatchAdder {
public:
    PatchAdder(AlertPanel& alerts, const Collator& collator) : alerts_(alerts), collator_(collator) {}

    // Refused with an alert, the field keeping its text: a number already in use, or more
    // channels (or a larger number) than one list may add.
    PatchChange addChannels(Console& console, std::string_view text);
    PatchChange addFixture(Console& console);
    PatchChange copyFixtures(Console& console, const std::vector<std::shared_ptr<Fixture>>& fixtures);
    // `insertion`: the selected parameter row's, or none.
    PatchChange addParameter(const std::shared_ptr<Fixture>& fixture, const std::shared_ptr<Parameter>& insertion);

private:
    AlertPanel& alerts_;
    const Collator& collator_;
};

}  // namespace pelomar
