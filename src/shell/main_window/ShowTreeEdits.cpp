/*
 * Removes and copies conversions and groups in the show's lists while keeping the output engine's
 * registrations in step. Removal and duplication share one pattern: index the groups by
 * identifier, collect the conversions named below the requested rows, add their shadows, then walk
 * the tree with an explicit stack. Results gather in local lists and are written back to the show
 * at the end, so the lists being walked do not change midway. Removal unregisters conversions
 * before they leave the show, and duplication registers copies after they have joined it. Parents
 * still list removed identifiers until `forgetInGroups` is called with them.
 */
#include "shell/main_window/ShowTreeEdits.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/General/Log.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionGroup.h"
#include "model/ConversionOutput.h"
#include "model/Settings.h"
#include "shell/main_window/OutlineCommandTargets.h"

namespace pelomar {

namespace {

using ConversionIndex = std::unordered_map<Uuid, std::shared_ptr<Conversion>>;
using GroupIndex = std::unordered_map<Uuid, std::shared_ptr<ConversionGroup>>;

// `emplace` keeps the first entry, so if two groups carry the same identifier, lookups find the
// earlier one in the list.
GroupIndex groupsById(const ConversionGroupList& groups) {
    GroupIndex groupOf;
    for (const std::shared_ptr<ConversionGroup>& group : groups) groupOf.emplace(group->identifier, group);
    return groupOf;
}

// The conversions of `all` that `wanted` names, in one pass: a command on a few rows of a
// large show indexes those rows, not the show.
ConversionIndex conversionsNamed(const ConversionList* all, const std::unordered_set<Uuid>& wanted) {
    ConversionIndex found;
    // A null list or an empty request gives an empty index without scanning the show.
    if (!all || wanted.empty()) return found;
    for (const std::shared_ptr<Conversion>& conversion : *all)
        if (wanted.contains(conversion->identifier())) found.emplace(conversion->identifier(), conversion);
    return found;
}

// The identifiers of `identifiers` that are not groups, and of every child at any depth
// of those that are, that name no group.
std::unordered_set<Uuid> conversionIdentifiersUnder(const std::vector<Uuid>& identifiers, const GroupIndex& groupOf) {
    std::unordered_set<Uuid> named;
    std::unordered_set<const ConversionGroup*> seen;
    // The order of the walk does not matter because the result is a set; the stack only replaces
    // recursion.
    std::vector<Uuid> pending(identifiers.rbegin(), identifiers.rend());
    while (!pending.empty()) {
        const Uuid identifier = pending.back();
        pending.pop_back();
        const auto group = groupOf.find(identifier);
        if (group == groupOf.end()) {
            // What is not a group is assumed to be a conversion. An identifier that names nothing
            // also lands here and drops out later, when `conversionsNamed` finds no match for it.
            named.insert(identifier);
        } else if (seen.insert(group->second.get()).second) {
            const std::vector<Uuid> children = group->second->children();
            pending.insert(pending.end(), children.begin(), children.end());
        }
    }
    return named;
}

// Adds the shadows of the aiming conversions among `index` that it does not hold yet.
void addShadows(ConversionIndex& index, const ConversionList* all) {
    // The missing shadows are gathered first and merged after the loop, because inserting into
    // `index` while iterating over it could rehash it and invalidate the iterators. Only one level
    // is followed: a shadow added here is not itself checked for a further shadow.
    std::unordered_set<Uuid> shadows;
    for (const auto& [identifier, conversion] : index)
        if (const std::shared_ptr<Conversion3D> aiming = conversion->conversion3D())
            if (const std::optional<Uuid> shadow = aiming->shadowConversionIdentifier(); shadow && !index.contains(*shadow))
                shadows.insert(*shadow);
    index.merge(conversionsNamed(all, shadows));
}

}  // namespace

ShowTreeEdits::ShowTreeEdits(Settings& show, std::function<ConversionOutputEngine*()> engine)
    : show_(show), engine_(std::move(engine)) {}

void ShowTreeEdits::addConversionsToEngine(const ConversionList& conversions) {
    // The qualification is needed: inside the class the plain name would find this method instead
    // of the free function. The engine is asked for on every call and not kept, and an unset
    // `engine_` counts as no engine.
    pelomar::addConversionsToEngine(conversions, engine_ ? engine_() : nullptr);
}

void ShowTreeEdits::removeConversionsFromEngine(const ConversionList& conversions) {
    const ConversionOutput output(engine_ ? engine_() : nullptr);
    for (const std::shared_ptr<Conversion>& conversion : conversions) output.removeRegistrations(conversion);
}

Uuid ShowTreeEdits::removeConversion(const std::shared_ptr<Conversion>& conversion) {
    // `front()` is valid because `removeConversions` returns one identifier for each conversion
    // passed in, and exactly one is passed.
    return removeConversions({conversion}).front();
}

std::vector<Uuid> ShowTreeEdits::removeConversions(const ConversionList& conversions) {
    // Registrations go first, while the conversions are still in the show's list.
    removeConversionsFromEngine(conversions);
    std::vector<Uuid> identifiers;
    for (const std::shared_ptr<Conversion>& conversion : conversions) identifiers.push_back(conversion->identifier());
    // Matching is by identifier, not by pointer, so every list entry with a removed identifier
    // goes. The set keeps this to one pass over the show however many conversions are removed.
    const std::unordered_set<Uuid> gone(identifiers.begin(), identifiers.end());
    ConversionList kept = show_.conversions();
    std::erase_if(kept, [&](const std::shared_ptr<Conversion>& c) { return gone.contains(c->identifier()); });
    show_.setConversions(std::move(kept));
    return identifiers;
}

std::vector<Uuid> ShowTreeEdits::removeConversionGroup(const std::shared_ptr<ConversionGroup>& group,
                                                       std::vector<Uuid> removed) {
    if (!group) return removed;
    // Looked up by identifier, and the show's lists changed once at the end.
    const GroupIndex groupOf = groupsById(show_.conversionGroups());
    const std::shared_ptr<const ConversionList> all = show_.conversionsSnapshot();
    // Limited to what lies under this group. The index doubles as the record of what is still to
    // be removed, since entries are erased from it as they are taken.
    ConversionIndex conversionOf = conversionsNamed(all.get(), conversionIdentifiersUnder({group->identifier}, groupOf));
    addShadows(conversionOf, all.get());
    ConversionList doomed;
    std::unordered_set<Uuid> goneGroups;
    ConversionGroupWalk walk("Removing a conversion group");
    // The starting group is entered by hand so that a subgroup listing it as a child does not
    // start it again.
    walk.enter(*group);
    struct Frame {
        std::shared_ptr<ConversionGroup> group;
        std::vector<Uuid> children;
        std::size_t next = 0;
    };
    // A depth-first walk in which a group is reported once its children are used up. For a group G
    // holding conversion A and subgroup H, with B inside H, `removed` grows by A, B, H, G.
    std::vector<Frame> stack{{group, group->children()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            // The identifier is copied out before `pop_back` destroys the frame it is read from.
            const Uuid identifier = frame.group->identifier;
            stack.pop_back();
            removed.push_back(identifier);
            goneGroups.insert(identifier);
            continue;
        }
        // The position advances before a subgroup is pushed, so the parent resumes at its next
        // child and does not need `frame` after the push.
        const Uuid child = frame.children[frame.next++];
        if (const auto inner = groupOf.find(child); inner != groupOf.end()) {
            if (walk.enter(*inner->second)) {
                std::vector<Uuid> children = inner->second->children();
                stack.push_back({inner->second, std::move(children)});  // invalidates `frame`
            }
        } else if (const auto conversion = conversionOf.find(child); conversion != conversionOf.end()) {
            // Holds the conversion through its own pointer, because erasing the index entry on the
            // next line destroys the one stored there.
            const std::shared_ptr<Conversion> found = conversion->second;
            conversionOf.erase(conversion);  // a second place removes nothing more
            const std::shared_ptr<Conversion3D> aiming = found->conversion3D();
            if (const std::optional<Uuid> shadow = aiming ? aiming->shadowConversionIdentifier() : std::nullopt) {
                // The shadow leaves with its aiming conversion but is not added to `removed`.
                // Erasing it from the index means that a later listing of the shadow itself finds
                // nothing.
                if (const auto place = conversionOf.find(*shadow); place != conversionOf.end()) {
                    doomed.push_back(place->second);
                    conversionOf.erase(place);
                }
            }
            doomed.push_back(found);
            removed.push_back(found->identifier());
        }
    }
    // One call takes all collected conversions out of the engine and then out of the show. Its
    // returned identifiers are ignored because `removed` already has them in walk order, without
    // the shadows taken along.
    removeConversions(doomed);
    ConversionGroupList groups = show_.conversionGroups();
    std::erase_if(groups, [&](const std::shared_ptr<ConversionGroup>& g) { return goneGroups.contains(g->identifier); });
    show_.setConversionGroups(std::move(groups));
    return removed;
}

std::unordered_map<Uuid, std::shared_ptr<Conversion>> ShowTreeEdits::shadowsOf(const ConversionList& conversions) const {
    // Inverting the link lets one pass over the show find every shadow. If two of the given
    // conversions name the same shadow, `emplace` keeps the first.
    std::unordered_map<Uuid, Uuid> aimingOf;  // shadow -> the conversion it shadows
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (const std::shared_ptr<Conversion3D> aiming = conversion->conversion3D())
            if (const std::optional<Uuid> shadow = aiming->shadowConversionIdentifier())
                aimingOf.emplace(*shadow, conversion->identifier());
    std::unordered_map<Uuid, std::shared_ptr<Conversion>> shadows;
    // Without aiming conversions that name a shadow, the show is not scanned at all.
    if (aimingOf.empty()) return shadows;
    if (const std::shared_ptr<const ConversionList> all = show_.conversionsSnapshot())
        for (const std::shared_ptr<Conversion>& conversion : *all)
            if (const auto found = aimingOf.find(conversion->identifier()); found != aimingOf.end())
                shadows.emplace(found->second, conversion);
    return shadows;
}

std::vector<OutlineItem> ShowTreeEdits::duplicate(const std::vector<Uuid>& identifiers, ConversionList* copies) {
    // Looked up by identifier and added in one change each: a paste of many costs the show's
    // size once, not once per copy.
    const ConversionGroupList groups = show_.conversionGroups();
    const std::shared_ptr<const ConversionList> conversions = show_.conversionsSnapshot();
    const GroupIndex groupOf = groupsById(groups);
    ConversionIndex conversionOf = conversionsNamed(conversions.get(), conversionIdentifiersUnder(identifiers, groupOf));
    addShadows(conversionOf, conversions.get());
    ConversionGroupList madeGroups;
    ConversionList madeConversions;

    // Copies a conversion and, if the index holds its shadow, the shadow too. The copy's 3D part
    // is then given the new shadow's identifier, so the copied pair refers to each other and not
    // to the source's shadow. The returned copy is the primary; the shadow copy appears only in
    // `madeConversions`.
    auto copyConversion = [&](const std::shared_ptr<Conversion>& conversion) {
        std::shared_ptr<Conversion> copy = conversion->duplicate();
        madeConversions.push_back(copy);
        const std::shared_ptr<Conversion3D> aiming = conversion->conversion3D();
        const std::optional<Uuid> shadow = aiming ? aiming->shadowConversionIdentifier() : std::nullopt;
        if (const auto found = shadow ? conversionOf.find(*shadow) : conversionOf.end(); found != conversionOf.end()) {
            std::shared_ptr<Conversion> shadowCopy = found->second->duplicate();
            if (const std::shared_ptr<Conversion3D> copied = copy->conversion3D())
                copied->assignShadowConversionIdentifier(shadowCopy->identifier());
            madeConversions.push_back(std::move(shadowCopy));
        }
        return copy;
    };
    // Copies a group tree bottom up and returns the top copy. Each call has its own walk, so a
    // group named twice in `identifiers` is copied twice, while a repeat inside one tree is left
    // to `walk.enter`. Unlike removal, nothing is erased from `conversionOf`: a conversion listed
    // in two places gets a separate copy for each.
    auto copyGroup = [&](const std::shared_ptr<ConversionGroup>& group) {
        ConversionGroupWalk walk("Pasting a conversion group");
        walk.enter(*group);
        struct Frame {
            std::shared_ptr<ConversionGroup> copy;
            std::vector<Uuid> children;
            std::vector<Uuid> copiedChildren;
            std::size_t next = 0;
        };
        std::vector<Frame> stack{{group->copy(), group->children(), {}}};
        // Taken now because the walk moves the pointer out of the frame when the top group is
        // finished.
        std::shared_ptr<ConversionGroup> top = stack.front().copy;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children.size()) {
                std::shared_ptr<ConversionGroup> done = std::move(frame.copy);
                // The children are set only once all are copied, because they must be the new
                // identifiers. A subgroup finishes before its parent moves to the next child, so
                // the copied children keep the source order.
                done->setChildren(std::move(frame.copiedChildren));
                stack.pop_back();
                madeGroups.push_back(done);
                // After the pop, the top of the stack is the parent, which receives the new
                // group's identifier. When the stack is empty, the finished group is the top copy
                // and has no parent to tell.
                if (!stack.empty()) stack.back().copiedChildren.push_back(done->identifier);
                continue;
            }
            const Uuid child = frame.children[frame.next++];
            if (const auto inner = groupOf.find(child); inner != groupOf.end()) {
                if (walk.enter(*inner->second))
                    stack.push_back({inner->second->copy(), inner->second->children(), {}});  // invalidates `frame`
            } else if (const auto conversion = conversionOf.find(child); conversion != conversionOf.end()) {
                frame.copiedChildren.push_back(copyConversion(conversion->second)->identifier());
            }
        }
        return top;
    };

    // One item for each identifier that resolves; copies made inside groups are reached through
    // their group and get no item here.
    std::vector<OutlineItem> made;
    for (const Uuid& identifier : identifiers) {
        if (const auto group = groupOf.find(identifier); group != groupOf.end()) {
            made.push_back({copyGroup(group->second), nullptr});
        } else if (const auto conversion = conversionOf.find(identifier); conversion != conversionOf.end()) {
            made.push_back({nullptr, copyConversion(conversion->second)});
        }
    }
    if (!madeGroups.empty()) {
        // The copies are appended to the lists read at the start, so the originals keep their
        // places.
        ConversionGroupList all = groups;
        all.insert(all.end(), madeGroups.begin(), madeGroups.end());
        show_.setConversionGroups(std::move(all));
    }
    if (!madeConversions.empty()) {
        ConversionList all = conversions ? *conversions : ConversionList{};
        all.insert(all.end(), madeConversions.begin(), madeConversions.end());
        show_.setConversions(std::move(all));  // keeps shadows last
    }
    for (const std::shared_ptr<Conversion>& copy : madeConversions)
        if (isUnaddressedSACN(*copy))
            systemInfo("Pasted conversion " + copy->logContext() + " has no sACN output address; its output is not registered");
    // Runs after `setConversions`, so the copies are in the show before they are registered, and
    // before the move below empties `madeConversions`.
    addConversionsToEngine(madeConversions);
    if (copies) *copies = std::move(madeConversions);
    return made;
}

void ShowTreeEdits::forgetInGroups(const std::vector<Uuid>& removed) {
    const std::unordered_set<Uuid> gone(removed.begin(), removed.end());
    ConversionGroupList holders = show_.conversionGroups();
    // `holders` is a local copy, so adding the root here does not put it in the show's group list.
    if (const std::shared_ptr<ConversionGroup> root = show_.rootGroup()) holders.push_back(root);
    for (const std::shared_ptr<ConversionGroup>& holder : holders) {
        std::vector<Uuid> children = holder->children();
        // `setChildren` is called only where something was erased, leaving the other groups
        // untouched.
        if (std::erase_if(children, [&](const Uuid& child) { return gone.contains(child); }) > 0)
            holder->setChildren(std::move(children));
    }
}

}  // namespace pelomar
