#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pelomar::archive {

class Archivable;
class KeyedUnarchiver;

// Archived class names and the factories that read them.
class ClassRegistry {
public:
    // The factory reads the object's keys from the unarchiver. Returning nullptr without
    // failWithError makes the object decode as absent (a list skips it).
    using Factory = std::function<std::shared_ptr<Archivable>(KeyedUnarchiver&)>;

    // Registering a name again replaces its factory.
    void registerClass(std::string archivedName, Factory factory);
    // An older archived name read as a registered one ("Pelomar.InputSystem_PSN1" -> "Pelomar.InputSystem_PSN").
    // A rename applies before the name's own registration; renames may chain.
    void registerRename(std::string oldName, std::string currentName);

    // The name an archived name is read as, after renames.
    std::string resolvedName(std::string_view archivedName) const;
    // The factory for an archived name, after renames; null when none is registered.
    const Factory* factoryFor(std::string_view archivedName) const;

private:
    std::map<std::string, Factory, std::less<>> factories_;
    std::map<std::string, std::string, std::less<>> renames_;
};

}  // namespace pelomar::archive
