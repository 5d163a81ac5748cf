#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive/Archivable.h"
#include "app/archive/KeyedArchiver.h"
#include "app/archive/KeyedUnarchiver.h"
#include "model/ShowArchive.h"
#include "spatial/SpatialShow.h"
#include "support/LogFolderFixture.h"

namespace pelomar::test {

// A record written key by key under any class name: older and damaged files.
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

inline const archive::ClassRegistry& spatialRegistry() {
    addSpatialShowClasses();
    return showClassRegistry();
}

// Archived alone and read back with the show's classes; null when it does not read.
template <typename T>
std::shared_ptr<T> roundTrip(const archive::Archivable& object) {
    auto read = archive::KeyedUnarchiver::unarchive<T>(archive::KeyedArchiver::archivedData(object), spatialRegistry());
    return read ? read.value() : nullptr;
}

template <typename T>
std::shared_ptr<T> readRecord(std::string className, ArchiveRecord::Body body) {
    return roundTrip<T>(ArchiveRecord(std::move(className), std::move(body)));
}

// The setting-change lines of the log, in order.
inline std::vector<std::string> settingsLines(const LogFolderFixture& log) {
    std::vector<std::string> lines;
    for (const std::string& message : log.messages())
        if (message.starts_with("[Settings] ")) lines.push_back(message);
    return lines;
}

}  // namespace pelomar::test
