/*
 * Resolves child identifiers to groups and keeps traversals finite when groups list each other.
 * The lookup indexes the root and the list by identifier, and a walk refuses to enter the same
 * group twice. The repair uses that lookup with its own visited set, going depth first from the
 * root, then from listed groups not yet reached, and rewrites child lists that repeat a group.
 */
#include "model/ConversionGroupTree.h"

#include <string>

#include "app/General/Log.h"
#include "model/ConversionGroup.h"

namespace pelomar {

ConversionGroupLookup::ConversionGroupLookup(const std::shared_ptr<ConversionGroup>& root,
                                             const ConversionGroupList& list) {
    // emplace keeps the first entry for an identifier, so the root wins over a listed group with
    // the same one.
    if (root) groups.emplace(root->identifier, root);
    for (const std::shared_ptr<ConversionGroup>& group : list)
        if (group) groups.emplace(group->identifier, group);
}

// Null when the identifier names no indexed group; otherwise a pointer into the map, valid only
// while this lookup lives.
const std::shared_ptr<ConversionGroup>* ConversionGroupLookup::find(const Uuid& identifier) const {
    auto found = groups.find(identifier);
    return found == groups.end() ? nullptr : &found->second;
}

ConversionGroupWalk::ConversionGroupWalk(std::string_view name) : walkName(name) {}

bool ConversionGroupWalk::enter(const ConversionGroup& group) {
    if (visited.insert(&group).second) return true;
    if (!reported) {
        reported = true;
        systemInfo("[Error] " + std::string(walkName) + ": the group " + group.logContext() +
                   " is listed inside itself or more than once; it is shown once");
    }
    return false;
}

namespace {

// One group on the explicit stack, so that a deep chain of groups cannot overflow the call stack.
struct Frame {
    ConversionGroup* group;
    std::vector<Uuid> children;
    std::size_t next = 0;
    std::vector<Uuid> kept;
    bool changed = false;
};

}  // namespace

bool repairConversionGroupTree(const std::shared_ptr<ConversionGroup>& root, const ConversionGroupList& groups) {
    const ConversionGroupLookup lookup(root, groups);
    std::unordered_set<const ConversionGroup*> visited;
    bool repaired = false;

    auto walkFrom = [&](ConversionGroup& top) {
        // Marked before its children are visited, so a top group that lists itself loses that
        // entry.
        visited.insert(&top);
        std::vector<Frame> stack;
        stack.push_back({&top, top.children(), 0, {}, false});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.children.size()) {
                if (frame.changed) {
                    frame.group->setChildren(std::move(frame.kept));
                    repaired = true;
                }
                stack.pop_back();
                continue;
            }
            const Uuid child = frame.children[frame.next++];
            const std::shared_ptr<ConversionGroup>* group = lookup.find(child);
            // With root [A, B], A [B] and B [A], the walk goes root, A, B: B drops A, then root
            // drops B, leaving root [A], A [B] and B [].
            if (group && !visited.insert(group->get()).second) {
                frame.changed = true;
                continue;
            }
            // An identifier that is no group stays in place, even when repeated, because only
            // groups enter the visited set.
            frame.kept.push_back(child);
            if (group) stack.push_back({group->get(), (*group)->children(), 0, {}, false});  // invalidates `frame`
        }
    };

    if (root) walkFrom(*root);
    for (const std::shared_ptr<ConversionGroup>& group : groups)
        if (group && !visited.contains(group.get())) walkFrom(*group);

    if (repaired)
        fileInfo("[Error] The show's groups listed each other or themselves; each group was kept once, at its "
                 "first place");
    return repaired;
}

}  // namespace pelomar
