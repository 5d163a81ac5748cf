#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/archive/ArchiveError.h"
#include "app/archive/ByteSink.h"
#include "app/archive/ClassRegistry.h"
#include "app/base/Result.h"

namespace pelomar {

namespace archive {
class KeyedUnarchiver;
}
class Settings;

// Registers T under an archived name, read by T::decode.
template <typename T>
void registerShowDecoder(archive::ClassRegistry& registry, std::string name) {
    registry.registerClass(std::move(name), [](archive::KeyedUnarchiver& coder) -> std::shared_ptr<archive::Archivable> {
        return T::decode(coder);
    });
}

// The elements of a show's list that are of class T, in order; anything else is left out
// rather than misread.
template <typename T, typename Base>
std::vector<std::shared_ptr<T>> elementsOfClass(const std::vector<std::shared_ptr<Base>>& list) {
    std::vector<std::shared_ptr<T>> result;
    result.reserve(list.size());
    for (const std::shared_ptr<Base>& element : list)
        if (auto item = std::dynamic_pointer_cast<T>(element)) result.push_back(std::move(item));
    return result;
}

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
// The same bytes handed to `sink` piece by piece as they are made.
void archiveShow(const Settings& show, const archive::ByteSink& sink);
// A root that is not a show fails as wrongKind.
Result<std::shared_ptr<Settings>, archive::ArchiveError> unarchiveShow(std::span<const std::uint8_t> bytes);
// The same, letting go of the bytes as soon as they are read, so a large show's file and
// its objects are not held at once.
Result<std::shared_ptr<Settings>, archive::ArchiveError> unarchiveShow(std::vector<std::uint8_t>&& bytes);

}  // namespace pelomar
