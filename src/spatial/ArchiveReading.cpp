#include "spatial/ArchiveReading.h"

namespace pelomar::spatial_archive {

Read<Uuid> readUUID(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<Uuid> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    if (const Uuid* uuid = value->asUUID()) read.value = *uuid;
    return read;
}

Read<std::string> readString(archive::KeyedUnarchiver& coder, std::string_view key) {
    Read<std::string> read;
    std::optional<archive::ArchiveValue> value = coder.decodeValue(key);
    if (!value || value->isNull()) return read;
    read.present = true;
    if (const std::string* text = value->asString()) read.value = *text;
    return read;
}

}  // namespace pelomar::spatial_archive
