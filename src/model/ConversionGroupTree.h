#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/base/Uuid.h"

namespace pelomar {

class ConversionGroup;

using ConversionGroupList = std::vector<std::shared_ptr<ConversionGroup>>;

// The groups of a show by identifier: the root and the group list, the first of equal
// identifiers winning.
class ConversionGroupLookup {
public:
    ConversionGroupLookup(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups);
    // The group of `identifier`, or nullptr when it names none (a conversion).
    const std::shared_ptr<ConversionGroup>* find(const Uuid& identifier) const;

private:
    std::unordered_map<Uuid, std::shared_ptr<ConversionGroup>> groups;
};

// The visited set of one walk over group children. A stored show may list groups inside
// each other; the walk skips a group it has met and logs one "[Error]" line per walk.
class ConversionGroupWalk {
public:
    explicit ConversionGroupWalk(std::string_view walkName);
    // True the first time `group` is entered; false (and the error line once) after.
    bool enter(const ConversionGroup& group);

private:
    std::string_view walkName;
    std::unordered_set<const ConversionGroup*> visited;
    bool reported = false;
};

// Makes the groups a forest: walking depth first from the root, then from each group not yet
// met in stored order, a group listed again (or listing an ancestor or itself) loses that
// later place. Logs one "[Error]" line when it changed anything; returns whether it did.
bool repairConversionGroupTree(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups);

}  // namespace pelomar
