#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/base/PThreadMutex.h"
#include "app/base/Uuid.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}

// A folder of the conversion outline. Its children are identifiers of groups of the show's
// group list or of conversions, looked up in that order.
class ConversionGroup : public archive::Archivable {
public:
    static constexpr std::string_view kDefaultLabel = "Label";

    ConversionGroup();

    // Fixed for the group's life; read without the lock.
    const Uuid identifier;

    std::string label() const;
    void setLabel(std::string label);
    bool expanded() const;
    void setExpanded(bool expanded);
    std::vector<Uuid> children() const;
    void setChildren(std::vector<Uuid> children);

    // A new, folded, empty group with this one's label; the paste fills its children.
    std::shared_ptr<ConversionGroup> copy() const;

    // "\"Label\" (UUID)", the context of the outline's rename line.
    std::string logContext() const;

    std::vector<std::string> archiveClassChain() const override;
    void encode(archive::KeyedArchiver& coder) const override;
    // "identifier", "label" and "children" are required; otherwise nullptr, coder failed.
    static std::shared_ptr<ConversionGroup> decode(archive::KeyedUnarchiver& coder);

private:
    explicit ConversionGroup(const Uuid& identifier);

    mutable PThreadMutex mutex;
    std::string _label{kDefaultLabel};
    bool _expanded = false;
    std::vector<Uuid> _children;
};

}  // namespace pelomar
