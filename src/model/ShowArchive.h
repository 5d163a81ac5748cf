#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/archive/ArchiveError.h"
#include "app/base/Result.h"

namespace pelomar {

namespace archive {
class ClassRegistry;
}
class Settings;

// The show file: a keyed archive whose root is one Settings object, every class under its
// "Pelomar." name.

// The names older show files use: "Pelomar.InputSystem_PSN1" reads as InputSystem_PSN.
// Registering again changes nothing.
void registerArchivedClassNames(archive::ClassRegistry& registry);

// The classes of the folders above the model that a show holds (the spatial model's
// coordinates, zones, zone actions and logic actions). Each such folder adds its registrar
// once, before the first show is read; adding the same registrar again changes nothing.
using ShowClassRegistrar = void (*)(archive::ClassRegistry&);
void addShowClassRegistrar(ShowClassRegistrar registrar);

// Every class a show holds, with the renames above; built once, shared by every reader.
const archive::ClassRegistry& showClassRegistry();

// The file's bytes; never empty.
std::vector<std::uint8_t> archiveShow(const Settings& show);
// A root that is not a show fails as wrongKind.
Result<std::shared_ptr<Settings>, archive::ArchiveError> unarchiveShow(std::span<const std::uint8_t> bytes);

}  // namespace pelomar
