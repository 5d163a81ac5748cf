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

ShowTreeEdits::ShowTreeEdits(Settings& show, std::function<ConversionOutputEngine*()> engine)
    : show_(show), engine_(std::move(engine)) {}

void ShowTreeEdits::addConversionsToEngine(const ConversionList& conversions) {
    pelomar::addConversionsToEngine(conversions, engine_ ? engine_() : nullptr,
                                    [this] { return show_.conversions(); });
}

void ShowTreeEdits::removeConversionsFromEngine(const ConversionList& conversions) {
    const ConversionOutput output(engine_ ? engine_() : nullptr, [this] { return show_.conversions(); });
    for (const std::shared_ptr<Conversion>& conversion : conversions) output.removeRegistrations(conversion);
}

Uuid ShowTreeEdits::removeConversion(const std::shared_ptr<Conversion>& conversion) {
    return removeConversions({conversion}).front();
}

std::vector<Uuid> ShowTreeEdits::removeConversions(const ConversionList& conversions) {
    removeConversionsFromEngine(conversions);
    std::vector<Uuid> identifiers;
    for (const std::shared_ptr<Conversion>& conversion : conversions) identifiers.push_back(conversion->identifier());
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
    std::unordered_map<Uuid, std::shared_ptr<ConversionGroup>> groupOf;
    for (const std::shared_ptr<ConversionGroup>& each : show_.conversionGroups()) groupOf.emplace(each->identifier, each);
    std::unordered_map<Uuid, std::shared_ptr<Conversion>> conversionOf;
    if (const std::shared_ptr<const ConversionList> all = show_.conversionsSnapshot())
        for (const std::shared_ptr<Conversion>& each : *all) conversionOf.emplace(each->identifier(), each);
    ConversionList doomed;
    std::unordered_set<Uuid> goneGroups;
    ConversionGroupWalk walk("Removing a conversion group");
    walk.enter(*group);
    struct Frame {
        std::shared_ptr<ConversionGroup> group;
        std::vector<Uuid> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack{{group, group->children()}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            const Uuid identifier = frame.group->identifier;
            stack.pop_back();
            removed.push_back(identifier);
            goneGroups.insert(identifier);
            continue;
        }
        const Uuid child = frame.children[frame.next++];
        if (const auto inner = groupOf.find(child); inner != groupOf.end()) {
            if (walk.enter(*inner->second)) {
                std::vector<Uuid> children = inner->second->children();
                stack.push_back({inner->second, std::move(children)});  // invalidates `frame`
            }
        } else if (const auto conversion = conversionOf.find(child); conversion != conversionOf.end()) {
            const std::shared_ptr<Conversion> found = conversion->second;
            conversionOf.erase(conversion);  // a second place removes nothing more
            if (std::shared_ptr<Conversion> shadow = show_.conversion(*found)) {
                if (conversionOf.erase(shadow->identifier()) > 0) doomed.push_back(shadow);
            }
            doomed.push_back(found);
            removed.push_back(found->identifier());
        }
    }
    removeConversions(doomed);
    ConversionGroupList groups = show_.conversionGroups();
    std::erase_if(groups, [&](const std::shared_ptr<ConversionGroup>& g) { return goneGroups.contains(g->identifier); });
    show_.setConversionGroups(std::move(groups));
    return removed;
}

std::vector<OutlineItem> ShowTreeEdits::duplicate(const std::vector<Uuid>& identifiers) {
    // Looked up by identifier and added in one change each: a paste of many costs the show's
    // size once, not once per copy.
    const ConversionGroupList groups = show_.conversionGroups();
    const std::shared_ptr<const ConversionList> conversions = show_.conversionsSnapshot();
    std::unordered_map<Uuid, std::shared_ptr<ConversionGroup>> groupOf;
    for (const std::shared_ptr<ConversionGroup>& group : groups) groupOf.emplace(group->identifier, group);
    std::unordered_map<Uuid, std::shared_ptr<Conversion>> conversionOf;
    if (conversions)
        for (const std::shared_ptr<Conversion>& conversion : *conversions)
            conversionOf.emplace(conversion->identifier(), conversion);
    ConversionGroupList madeGroups;
    ConversionList madeConversions;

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
        std::shared_ptr<ConversionGroup> top = stack.front().copy;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children.size()) {
                std::shared_ptr<ConversionGroup> done = std::move(frame.copy);
                done->setChildren(std::move(frame.copiedChildren));
                stack.pop_back();
                madeGroups.push_back(done);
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

    std::vector<OutlineItem> made;
    for (const Uuid& identifier : identifiers) {
        if (const auto group = groupOf.find(identifier); group != groupOf.end()) {
            made.push_back({copyGroup(group->second), nullptr});
        } else if (const auto conversion = conversionOf.find(identifier); conversion != conversionOf.end()) {
            made.push_back({nullptr, copyConversion(conversion->second)});
        }
    }
    if (!madeGroups.empty()) {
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
    addConversionsToEngine(madeConversions);
    return made;
}

void ShowTreeEdits::forgetInGroups(const std::vector<Uuid>& removed) {
    const std::unordered_set<Uuid> gone(removed.begin(), removed.end());
    ConversionGroupList holders = show_.conversionGroups();
    if (const std::shared_ptr<ConversionGroup> root = show_.rootGroup()) holders.push_back(root);
    for (const std::shared_ptr<ConversionGroup>& holder : holders) {
        std::vector<Uuid> children = holder->children();
        if (std::erase_if(children, [&](const Uuid& child) { return gone.contains(child); }) > 0)
            holder->setChildren(std::move(children));
    }
}

}  // namespace pelomar
