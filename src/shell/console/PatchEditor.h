#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Alert.h"

namespace pelomar {

class Channel;
class Collator;
class Console;
class ConsolePatchDelegate;
class Fixture;
class Parameter;

// What one field edit did, for the tab to carry out in order: the change lines are already
// written; then the alert, the field's text, the redraws, the main window's callbacks, the save.
struct PatchOutcome {
    std::optional<Alert> alert{};
    // The field's text afterwards; none: as typed, or as the redrawn table shows it.
    std::optional<std::string> text{};
    bool reloadChannels = false;
    bool reloadFixtures = false;
    bool reloadParameters = false;
    // After the parameters' redraw this parameter's row is selected alone.
    std::shared_ptr<Parameter> selectParameter{};
    std::vector<std::function<void(ConsolePatchDelegate&)>> callbacks{};
    bool save = true;
};

// A one-button "OK" alert of the patch edits.
Alert okAlert(std::string title, std::string text);

inline constexpr const char* kInvalidAddressTitle = "Invalid address";
inline constexpr const char* kInvalidSlotTitle = "Invalid DMX slot";
inline constexpr const char* kFootprintTooSmallTitle = "Footprint too small";
inline constexpr const char* kFootprintTooLargeTitle = "Footprint too large";
Alert footprintTooLargeAlert();

// The slots of one universe's patch: spans overlap when they share a universe, neither is
// empty, and each begins before the other ends; a span ends by slot 512.
inline constexpr std::int64_t kLastSpanEnd = 513;
// No footprint is larger than a universe.
inline constexpr std::int64_t kLargestFootprint = 512;

// The field edits of the patch tables and the link fields under the DMX addressing rules:
// one method per column, each parsing the text, testing it, storing it through the model's
// logging setters and saying what follows. Main thread.
class PatchEditor {
public:
    explicit PatchEditor(const Collator& collator) : collator_(collator) {}

    PatchOutcome channelNumber(Console& console, Channel& channel, std::string_view text);
    PatchOutcome channelAddress(Console& console, const std::shared_ptr<Channel>& channel, std::string_view text);
    PatchOutcome channelLabel(Channel& channel, std::string_view text);

    PatchOutcome fixtureLabel(Console& console, Fixture& fixture, std::string_view text);
    PatchOutcome fixtureFootprint(Console& console, const std::shared_ptr<Fixture>& fixture, std::string_view text);

    // `fixture` is the selected fixture, which holds the parameter.
    PatchOutcome parameterLabel(Fixture& fixture, const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome parameterOffset(Console& console, const std::shared_ptr<Fixture>& fixture,
                                 const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome parameterOutput(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome rangeLower(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome rangeUpper(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome rangeOffset(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome outputRangeLower(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome outputRangeUpper(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome outputZero(const std::shared_ptr<Parameter>& parameter, std::string_view text);
    PatchOutcome bit16(const Fixture& fixture, const std::shared_ptr<Parameter>& parameter, bool on);
    PatchOutcome continuous(const std::shared_ptr<Parameter>& parameter, bool on);

    // The link fields; none of them writes a change line.
    PatchOutcome hostname(Console& console, std::string_view text);
    // Seconds as C-locale text, kept to 0...60 and stored as whole milliseconds; a text that
    // is no finite number keeps the stored time.
    PatchOutcome sneakTime(Console& console, std::string_view text);
    PatchOutcome oscUser(Console& console, std::string_view text);

private:
    PatchOutcome outputRangeEnd(const std::shared_ptr<Parameter>& parameter, std::string_view text, bool lower);
    PatchOutcome placedParameter(Console& console, const std::shared_ptr<Fixture>& fixture,
                                 const std::shared_ptr<Parameter>& parameter);

    const Collator& collator_;
};

// The channels of the list patched with the fixture, in list order.
std::vector<std::shared_ptr<Channel>> channelsUsing(const Fixture& fixture,
                                                    const std::vector<std::shared_ptr<Channel>>& channels);
// An output value as a parameter of this output system takes it: for sACN rounded half away
// from zero and kept to 0...65535, else unchanged. Only finite values come here.
double outputValue(const Parameter& parameter, double value);

}  // namespace pelomar
