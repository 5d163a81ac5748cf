#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/base/Uuid.h"
#include "shell/main_window/OutlineTree.h"

namespace pelomar {

class ConversionOutputEngine;
class Settings;

// The show's half of the outline commands: the show's lists and the engine's registrations,
// never the outlines, never a save. Groups are walked with a visited set and an explicit
// stack, so a cyclic or very deep show from disk cannot loop or overflow. Main thread.
class ShowTreeEdits {
public:
    // `engine` may give none (no network runtime).
    ShowTreeEdits(Settings& show, std::function<ConversionOutputEngine*()> engine);

    // Out of the engine, then out of the show's conversion list; groups are not touched.
    Uuid removeConversion(const std::shared_ptr<Conversion>& conversion);
    // The same for each, the show's list changed once; their identifiers in order.
    std::vector<Uuid> removeConversions(const ConversionList& conversions);
    // The group, its subgroups and their conversions (with their shadows) out of the show and
    // the engine; `removed` followed by the removed identifiers, children before parents,
    // shadows left out. No group's children change.
    std::vector<Uuid> removeConversionGroup(const std::shared_ptr<ConversionGroup>& group, std::vector<Uuid> removed);
    // Takes these identifiers out of every group's children and the root's, also where the
    // outline shows no row for them.
    void forgetInGroups(const std::vector<Uuid>& removed);
    // Copies of the groups and conversions these identifiers name, in their order, each in the
    // show and the engine: of a conversion a disabled copy (and a copy of its shadow, linked to
    // it); of a group a folded copy with copies of everything below it, each group appended to
    // the show's groups after its subgroups, no parent listing it yet. An identifier of
    // neither is left out. The show's lists change once for all of them. `copies`, when given,
    // takes every conversion made, those inside groups and the shadows included.
    std::vector<OutlineItem> duplicate(const std::vector<Uuid>& identifiers, ConversionList* copies = nullptr);

    // The shadows the show holds of the aiming conversions among these, by the identifier of
    // the conversion each shadows.
    std::unordered_map<Uuid, std::shared_ptr<Conversion>> shadowsOf(const ConversionList& conversions) const;

    void addConversionsToEngine(const ConversionList& conversions);
    void removeConversionsFromEngine(const ConversionList& conversions);

private:
    Settings& show_;
    std::function<ConversionOutputEngine*()> engine_;
};

}  // namespace pelomar
