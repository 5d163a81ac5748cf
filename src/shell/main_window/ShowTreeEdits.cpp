#include "shell/main_window/ShowTreeEdits.h"

#include <algorithm>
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

std::shared_ptr<ConversionGroup> firstGroup(const ConversionGroupList& groups, const Uuid& identifier) {
    for (const std::shared_ptr<ConversionGroup>& group : groups)
        if (group->identifier == identifier) return group;
    return nullptr;
}

std::shared_ptr<Conversion> firstConversion(const ConversionList& conversions, const Uuid& identifier) {
    for (const std::shared_ptr<Conversion>& conversion : conversions)
        if (conversion->identifier() == identifier) return conversion;
    return nullptr;
}

}  // namespace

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
    const Uuid identifier = conversion->identifier();
    removeConversionsFromEngine({conversion});
    ConversionList conversions = show_.conversions();
    std::erase_if(conversions, [&](const std::shared_ptr<Conversion>& c) { return c->identifier() == identifier; });
    show_.setConversions(std::move(conversions));
    return identifier;
}

std::vector<Uuid> ShowTreeEdits::removeConversionGroup(const std::shared_ptr<ConversionGroup>& group,
                                                       std::vector<Uuid> removed) {
    if (!group) return removed;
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
            ConversionGroupList groups = show_.conversionGroups();
            std::erase_if(groups, [&](const std::shared_ptr<ConversionGroup>& g) { return g->identifier == identifier; });
            show_.setConversionGroups(std::move(groups));
            continue;
        }
        const Uuid child = frame.children[frame.next++];
        if (std::shared_ptr<ConversionGroup> inner = firstGroup(show_.conversionGroups(), child)) {
            if (walk.enter(*inner)) {
                std::vector<Uuid> children = inner->children();
                stack.push_back({std::move(inner), std::move(children)});  // invalidates `frame`
            }
        } else if (std::shared_ptr<Conversion> conversion = firstConversion(show_.conversions(), child)) {
            if (std::shared_ptr<Conversion> shadow = show_.conversion(*conversion)) removeConversion(shadow);
            removed.push_back(removeConversion(conversion));
        }
    }
    return removed;
}

std::shared_ptr<Conversion> ShowTreeEdits::duplicateConversion(const std::shared_ptr<Conversion>& conversion) {
    std::shared_ptr<Conversion> copy = conversion->duplicate();
    std::shared_ptr<Conversion> shadowCopy;
    if (const std::shared_ptr<Conversion> shadow = show_.conversion(*conversion)) {
        shadowCopy = shadow->duplicate();
        if (const std::shared_ptr<Conversion3D> aiming = copy->conversion3D())
            aiming->assignShadowConversionIdentifier(shadowCopy->identifier());
    }
    ConversionList conversions = show_.conversions();
    conversions.push_back(copy);
    if (shadowCopy) conversions.push_back(shadowCopy);
    show_.setConversions(std::move(conversions));  // keeps shadows last
    ConversionList added{copy};
    if (shadowCopy) added.push_back(shadowCopy);
    for (const std::shared_ptr<Conversion>& made : added)
        if (isUnaddressedSACN(*made))
            systemInfo("Pasted conversion " + made->logContext() + " has no sACN output address; its output is not registered");
    addConversionsToEngine(added);
    return copy;
}

std::shared_ptr<ConversionGroup> ShowTreeEdits::duplicateGroup(const std::shared_ptr<ConversionGroup>& group) {
    if (!group) return nullptr;
    ConversionGroupWalk walk("Pasting a conversion group");
    walk.enter(*group);
    struct Frame {
        std::shared_ptr<ConversionGroup> copy;
        std::vector<Uuid> children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack{{group->copy(), group->children()}};
    std::shared_ptr<ConversionGroup> top = stack.front().copy;
    auto appendChild = [](ConversionGroup& parent, const Uuid& child) {
        std::vector<Uuid> children = parent.children();
        children.push_back(child);
        parent.setChildren(std::move(children));
    };
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            std::shared_ptr<ConversionGroup> done = std::move(frame.copy);
            stack.pop_back();
            ConversionGroupList groups = show_.conversionGroups();
            groups.push_back(done);
            show_.setConversionGroups(std::move(groups));
            if (!stack.empty()) appendChild(*stack.back().copy, done->identifier);
            continue;
        }
        const Uuid child = frame.children[frame.next++];
        if (const std::shared_ptr<ConversionGroup> inner = firstGroup(show_.conversionGroups(), child)) {
            if (walk.enter(*inner)) stack.push_back({inner->copy(), inner->children()});  // invalidates `frame`
        } else if (const std::shared_ptr<Conversion> conversion = firstConversion(show_.conversions(), child)) {
            appendChild(*frame.copy, duplicateConversion(conversion)->identifier());
        }
    }
    return top;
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
