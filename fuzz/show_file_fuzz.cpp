// The show file as the working-copy loader, the open command and the backup link read it, on
// arbitrary bytes: a show that decodes must write and read back whole, its spatial records too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "inputs/types/InputShowClasses.h"
#include "model/Console.h"
#include "model/Settings.h"
#include "model/ShowArchive.h"
#include "spatial/SpatialShow.h"

// The program's launch registers the spatial classes; without them a show's coordinates,
// zones, zone actions and logic actions would never be decoded here.
static const bool spatialClasses = (pelomar::addSpatialShowClasses(), true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool inputClassesAdded = (pelomar::addInputShowClasses(), true);
    (void)inputClassesAdded;
    auto show = pelomar::unarchiveShow(std::span<const std::uint8_t>(data, size));
    if (!show) {
        (void)show.error().errorDescription();
        return 0;
    }
    const pelomar::Settings& read = *show.value();
    if (!read.rootGroup() || !read.console() || read.outputSystems().size() < 3 || read.inputSystems().size() < 12) {
        std::fprintf(stderr, "decoded show lacks its defaults\n");
        std::abort();
    }
    auto again = pelomar::unarchiveShow(pelomar::archiveShow(read));
    if (!again || again.value()->conversions().size() != read.conversions().size() ||
        again.value()->console()->channels().size() != read.console()->channels().size() ||
        pelomar::showCoordinates(*again.value()).size() != pelomar::showCoordinates(read).size() ||
        pelomar::showLogicActions(*again.value()).size() != pelomar::showLogicActions(read).size()) {
        std::fprintf(stderr, "rewritten show unreadable or changed\n");
        std::abort();
    }
    return 0;
}
