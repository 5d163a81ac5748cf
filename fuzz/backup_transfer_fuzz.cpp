// The stream a backup reads on an accepted transfer connection, cut into reads of arbitrary
// sizes: the primary's hello, then the length-prefixed show. The first byte of the input picks
// the read sizes. The backup takes the show only after the hello, exactly as many bytes as
// announced and never more than the cap, and the result does not depend on how the stream was
// cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "engine/backup/BackupWire.h"
#include "inputs/types/InputShowClasses.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/SpatialShow.h"

namespace {

using namespace pelomar::backup;

struct Outcome {
    bool helloAccepted = false;
    std::optional<ShowFrameReader::Progress> progress;
    std::vector<std::uint8_t> archive;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What the backup does with the stream, read by read (as the link reads it).
Outcome readStream(std::span<const std::uint8_t> stream, std::uint8_t seed) {
    Outcome outcome;
    std::vector<std::uint8_t> handshake;
    ShowFrameReader reader;
    std::uint32_t state = seed | 1u;
    while (!stream.empty()) {
        state = state * 1103515245u + 12345u;
        const std::size_t size = std::min<std::size_t>(stream.size(), 1 + (state >> 16) % 64);
        const auto read = stream.first(size);
        stream = stream.subspan(size);
        if (!outcome.helloAccepted) {
            handshake.insert(handshake.end(), read.begin(), read.end());
            if (handshake.size() < kMarkerSize) continue;
            // A read that holds more than the one message is no message.
            if (!matchesBackupMarker(handshake, BackupMessage::primaryHello)) return outcome;
            outcome.helloAccepted = true;
            continue;
        }
        outcome.progress = reader.append(read);
        if (*outcome.progress != ShowFrameReader::Progress::needMore) break;
    }
    if (outcome.progress == ShowFrameReader::Progress::complete) {
        outcome.archive = reader.takeArchive();
        if (!reader.expectedLength() || outcome.archive.size() != *reader.expectedLength() ||
            outcome.archive.size() > kMaxShowLength)
            std::abort();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool classesAdded = (pelomar::addSpatialShowClasses(), pelomar::addInputShowClasses(), true);
    (void)classesAdded;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const Outcome outcome = readStream(stream, data[0]);
    // Cut another way, the same stream gives the same result, as long as the hello came whole
    // in its own reads either way.
    const Outcome again = readStream(stream, static_cast<std::uint8_t>(data[0] + 1));
    if (outcome.helloAccepted && again.helloAccepted && outcome.progress && again.progress &&
        *outcome.progress != ShowFrameReader::Progress::needMore && !(outcome == again))
        std::abort();
    if (outcome.progress != ShowFrameReader::Progress::complete) return 0;
    auto show = pelomar::unarchiveShow(outcome.archive);
    if (!show) {
        (void)show.error().errorDescription();
        return 0;
    }
    if (!show.value()->rootGroup()) std::abort();
    return 0;
}
