/*
 * Holds the application's colours in one constant table and hands out references into it. A colour
 * is found by name through namedColor, and the accessors below it keep the reference from their
 * first call, so later calls skip the search. Since the table lives as long as the program, those
 * references and the zone pointers stay valid throughout.
 */
#include "shell/ports/NamedColors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelomar {

namespace {

// Each row gives the name, then the light and the dark value as red, green, blue, alpha. The
// accessors below look these names up by exact spelling, so renaming a row without its accessor
// aborts the program at that accessor's first call. "PMZoneNone" has alpha 0 in both appearances,
// which makes it fully transparent.
constexpr NamedColor kCatalogue[] = {
    {"PMSecondaryBackground", {236, 236, 236, 255}, {40, 40, 42, 255}},
    {"PMBackgroundRed", {255, 204, 204, 255}, {110, 24, 24, 255}},
    {"PMGridItem", {246, 246, 246, 255}, {52, 52, 54, 255}},
    {"PMGridItemHeader", {220, 220, 222, 255}, {70, 70, 74, 255}},
    {"PMGreen", {40, 170, 70, 255}, {60, 200, 90, 255}},
    {"PMRed", {210, 40, 40, 255}, {235, 70, 70, 255}},
    {"PMGold", {205, 150, 20, 255}, {230, 180, 40, 255}},
    {"AccentColor", {0, 110, 220, 255}, {40, 140, 255, 255}},
    {"PMZoneNone", {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"PMZoneRed", {230, 60, 60, 255}, {220, 70, 70, 255}},
    {"PMZoneOrange", {240, 140, 40, 255}, {230, 140, 50, 255}},
    {"PMZoneYellow", {240, 210, 40, 255}, {225, 200, 50, 255}},
    {"PMZoneLime", {170, 220, 50, 255}, {160, 210, 60, 255}},
    {"PMZoneGreen", {50, 180, 80, 255}, {60, 170, 85, 255}},
    {"PMZoneTurquoise", {40, 200, 190, 255}, {50, 190, 180, 255}},
    {"PMZoneLightBlue", {90, 180, 240, 255}, {90, 170, 230, 255}},
    {"PMZoneDarkBlue", {40, 70, 200, 255}, {70, 100, 220, 255}},
    {"PMZonePurple", {140, 70, 200, 255}, {150, 90, 210, 255}},
    {"PMZonePink", {240, 110, 180, 255}, {230, 120, 185, 255}},
};

}  // namespace

const NamedColor& namedColor(std::string_view name) {
    for (const NamedColor& color : kCatalogue) {
        if (color.name == name) return color;
    }
    // A string_view need not end in a null character, which %s relies on, so the name is copied
    // into a string first.
    std::fprintf(stderr, "Missing named colour \"%s\" in the colour catalogue\n", std::string(name).c_str());
    std::abort();
}

const NamedColor& secondaryBackgroundColor() { static const NamedColor& c = namedColor("PMSecondaryBackground"); return c; }
const NamedColor& backgroundRedColor() { static const NamedColor& c = namedColor("PMBackgroundRed"); return c; }
const NamedColor& gridItemColor() { static const NamedColor& c = namedColor("PMGridItem"); return c; }
const NamedColor& gridItemHeaderColor() { static const NamedColor& c = namedColor("PMGridItemHeader"); return c; }
const NamedColor& greenColor() { static const NamedColor& c = namedColor("PMGreen"); return c; }
const NamedColor& redColor() { static const NamedColor& c = namedColor("PMRed"); return c; }
const NamedColor& goldColor() { static const NamedColor& c = namedColor("PMGold"); return c; }
const NamedColor& accentColor() { static const NamedColor& c = namedColor("AccentColor"); return c; }

std::span<const NamedColor* const, kZoneColorCount> zoneColors() {
    // The position is the zone's colour index, so the order must not change: index 3 is yellow,
    // index 10 pink. The array size is fixed at kZoneColorCount; leaving out an entry would still
    // compile and put a null pointer at the end.
    static const std::array<const NamedColor*, kZoneColorCount> colors{
        &namedColor("PMZoneNone"),      &namedColor("PMZoneRed"),       &namedColor("PMZoneOrange"),
        &namedColor("PMZoneYellow"),    &namedColor("PMZoneLime"),      &namedColor("PMZoneGreen"),
        &namedColor("PMZoneTurquoise"), &namedColor("PMZoneLightBlue"), &namedColor("PMZoneDarkBlue"),
        &namedColor("PMZonePurple"),    &namedColor("PMZonePink"),
    };
    // The span only points at the array, which is static and so outlives the call.
    return colors;
}

}  // namespace pelomar
