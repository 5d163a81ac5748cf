/*
 * Turns an archived class name into the factory that reads it, through two maps: the renames are
 * followed first, and only the resulting name is looked up among the factories.
 */
#include "app/archive/ClassRegistry.h"

namespace pelomar::archive {

void ClassRegistry::registerClass(std::string archivedName, Factory factory) {
    factories_[std::move(archivedName)] = std::move(factory);
}

void ClassRegistry::registerRename(std::string oldName, std::string currentName) {
    renames_[std::move(oldName)] = std::move(currentName);
}

std::string ClassRegistry::resolvedName(std::string_view archivedName) const {
    std::string name(archivedName);
    // A chain of renames is followed at most once round, so a loop of renames ends.
    for (std::size_t hops = 0; hops < renames_.size(); ++hops) {
        const auto it = renames_.find(name);
        if (it == renames_.end()) break;
        name = it->second;
    }
    return name;
}

const ClassRegistry::Factory* ClassRegistry::factoryFor(std::string_view archivedName) const {
    const auto it = factories_.find(resolvedName(archivedName));
    // An empty factory counts as unregistered, because calling an empty std::function would throw.
    if (it == factories_.end() || !it->second) return nullptr;
    return &it->second;
}

}  // namespace pelomar::archive
