#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ShowArchive.h"

namespace pelomar::test {

// A record written key by key under any class name: the files of older versions and the
// malformed ones the model's own encoders never write.
class ArchiveRecord : public archive::Archivable {
public:
    using Body = std::function<void(archive::KeyedArchiver&)>;
    ArchiveRecord(std::string className, Body body) : className_(std::move(className)), body_(std::move(body)) {}

    std::vector<std::string> archiveClassChain() const override { return {className_, "NSObject"}; }
    void encode(archive::KeyedArchiver& coder) const override { body_(coder); }

private:
    std::string className_;
    Body body_;
};

inline std::shared_ptr<ArchiveRecord> record(std::string className, ArchiveRecord::Body body) {
    return std::make_shared<ArchiveRecord>(std::move(className), std::move(body));
}

// Reads an archive with the show's class registry.
template <typename T>
Result<std::shared_ptr<T>, archive::ArchiveError> readBack(const std::vector<std::uint8_t>& bytes) {
    return archive::KeyedUnarchiver::unarchive<T>(bytes, showClassRegistry());
}

// Archives `object` and reads it back as a T.
template <typename T>
Result<std::shared_ptr<T>, archive::ArchiveError> roundTrip(const archive::Archivable& object) {
    return readBack<T>(archive::KeyedArchiver::archivedData(object));
}

}  // namespace pelomar::test
