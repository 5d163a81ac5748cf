/*
 * Checks which factory a class registry picks for an archived class name by writing a real archive
 * under that name and reading it back. Each factory makes an object that carries its own label, so
 * the label coming out of the read shows which factory ran. A failed read gives an empty label,
 * which stands for no factory.
 */
#include "app/archive/ClassRegistry.h"

#include "app/archive/Archivable.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"

#include <gtest/gtest.h>

namespace pelomar::archive {
namespace {

// Archives under whatever name it is given, so one type can play each class; after a read the same
// field holds the factory's label.
class Named : public Archivable {
public:
    explicit Named(std::string className) : name(std::move(className)) {}
    std::string name;
    std::vector<std::string> archiveClassChain() const override { return {name, "NSObject"}; }
    void encode(KeyedArchiver&) const override {}
};

ClassRegistry::Factory makes(std::string name) {
    return [name](KeyedUnarchiver&) -> std::shared_ptr<Archivable> { return std::make_shared<Named>(name); };
}

// Which factory an object archived under `archivedName` is read by; "" for none.
std::string reached(const ClassRegistry& registry, std::string_view archivedName) {
    auto read = KeyedUnarchiver::unarchive<Named>(KeyedArchiver::archivedData(Named(std::string(archivedName))),
                                                  registry);
    return read.ok() ? read.value()->name : "";
}

TEST(ClassRegistry, ResolvesNamesAndRenames) {
    ClassRegistry registry;
    registry.registerClass("Pelomar.InputSystem_PSN", makes("psn"));
    registry.registerClass("Pelomar.Settings", makes("old settings"));
    // A second registration under one name replaces the first, so "old settings" must not come
    // back.
    registry.registerClass("Pelomar.Settings", makes("settings"));
    registry.registerClass("Pelomar.Stale", makes("stale"));
    registry.registerRename("Pelomar.InputSystem_PSN1", "Pelomar.InputSystem_PSN");
    // Renames chain: Oldest leads to InputSystem_PSN1, which leads to InputSystem_PSN and its
    // label "psn".
    registry.registerRename("Pelomar.Oldest", "Pelomar.InputSystem_PSN1");
    // A rename applies even where the old name has a factory of its own.
    registry.registerRename("Pelomar.Stale", "Pelomar.Settings");
    // A ring of renames must end in a failed read, not an endless search.
    registry.registerRename("Loop.A", "Loop.B");
    registry.registerRename("Loop.B", "Loop.A");

    struct Case {
        std::string_view archived;
        std::string_view factory;
    };
    const Case cases[] = {
        {"Pelomar.InputSystem_PSN", "psn"},
        {"Pelomar.InputSystem_PSN1", "psn"},
        {"Pelomar.Oldest", "psn"},
        {"Pelomar.Settings", "settings"},
        {"Pelomar.Stale", "settings"},
        {"Pelomar.Unknown", ""},
        {"Loop.A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archived);
        EXPECT_EQ(reached(registry, c.archived), c.factory);
    }
    EXPECT_EQ(registry.resolvedName("Pelomar.InputSystem_PSN1"), "Pelomar.InputSystem_PSN");
}

}  // namespace
}  // namespace pelomar::archive
