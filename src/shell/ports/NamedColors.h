#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelomar {

struct ColorValue {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

// One colour of the application's catalogue, with its value in the light and the dark
// appearance; the windows pick the one that matches.
struct NamedColor {
    std::string_view name;
    ColorValue light;
    ColorValue dark;
};

// The colour of that name. The catalogue ships with the program, so an unknown name is a
// broken build: it aborts with the name rather than draw with a made-up colour.
const NamedColor& namedColor(std::string_view name);

const NamedColor& secondaryBackgroundColor();  // "PMSecondaryBackground"
const NamedColor& backgroundRedColor();        // "PMBackgroundRed"
const NamedColor& gridItemColor();             // "PMGridItem"
const NamedColor& gridItemHeaderColor();       // "PMGridItemHeader"
const NamedColor& greenColor();                // "PMGreen": started and active
const NamedColor& redColor();                  // "PMRed": not started
const NamedColor& goldColor();                 // "PMGold": started, not active
const NamedColor& accentColor();               // "AccentColor"

inline constexpr std::size_t kZoneColorCount = 11;
// In a zone's colour index order; index 0, "PMZoneNone", means no colour.
std::span<const NamedColor* const, kZoneColorCount> zoneColors();

}  // namespace pelomar
