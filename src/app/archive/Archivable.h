#pragma once

#include <memory>
#include <string>
#include <vector>

namespace pelomar::archive {

class KeyedArchiver;

// A class that is stored in a keyed archive. Model classes derive from it.
// It derives from std::enable_shared_from_this so the archiver can tell that an object
// reached by plain pointer is the same one it already stored (and keep it alive while it
// archives, so no other object can take its address). A subclass that needs
// shared_from_this() uses this one, with std::static_pointer_cast.
class Archivable : public std::enable_shared_from_this<Archivable> {
public:
    virtual ~Archivable() = default;
    // "$classes" chain, most derived first; its first entry is "$classname".
    // e.g. {"Pelomar.Conversion", "NSObject"}
    virtual std::vector<std::string> archiveClassChain() const = 0;
    virtual void encode(KeyedArchiver& coder) const = 0;
};

}  // namespace pelomar::archive
