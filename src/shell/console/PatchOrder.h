#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace pelomar {

class Channel;
class Console;
class Fixture;

// Compares labels as the operator reads them: by the user's locale, case-insensitively.
class Collator {
public:
    virtual ~Collator() = default;
    // Negative, zero or positive, as a comes before, with or after b.
    virtual int compare(std::string_view a, std::string_view b) const = 0;
};

// The production collator: QCollator for the current locale, case-insensitive.
class LocaleCollator final : public Collator {
public:
    LocaleCollator();
    ~LocaleCollator() override;
    int compare(std::string_view a, std::string_view b) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Stable sorts of the live lists, stored back without a change line: channels by number,
// fixtures by label, a fixture's parameters by offset (virtual ones last) and then label.
void sortChannels(Console& console);
void sortChannelList(std::vector<std::shared_ptr<Channel>>& channels);
void sortFixtures(Console& console, const Collator& collator);
void sortParameters(Fixture& fixture, const Collator& collator);

}  // namespace pelomar
