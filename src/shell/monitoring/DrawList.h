#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelomar {

struct NamedColor;

// Colours that follow the platform's appearance and the user's accent choice; the back end
// resolves them when it paints, so a change of appearance shows on the next redraw.
enum class SystemColor : std::uint8_t {
    clear, accent, label, secondaryLabel, selectedText, white, primaryRow, secondaryRow,
    disabledControlText,  // the text of a control that cannot be used
};

// A catalogue colour when `named` is set, else a system colour. Two colours are the same
// object when they name the same catalogue entry.
struct PaletteColor {
    const NamedColor* named = nullptr;
    SystemColor system = SystemColor::clear;
    friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

struct PointF {
    double x = 0;
    double y = 0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

struct SizeF {
    double width = 0;
    double height = 0;
    friend bool operator==(const SizeF&, const SizeF&) = default;
};

// In flipped coordinates: y grows downwards, so `y` is the top edge.
struct RectF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const RectF&, const RectF&) = default;
};

// Corners of a rectangle drawn rounded (radius kCornerRadius); the others are square.
namespace corner {
inline constexpr std::uint8_t topLeft = 1;
inline constexpr std::uint8_t topRight = 2;
inline constexpr std::uint8_t bottomLeft = 4;
inline constexpr std::uint8_t bottomRight = 8;
}  // namespace corner

inline constexpr double kOutlineWidth = 2.0;  // centred on the path: 1 each side
inline constexpr double kCornerRadius = 2.0;

enum class TextFont : std::uint8_t { value, caption, title, grid };
enum class TextAlign : std::uint8_t { left, center };

// One step of a drawing, painted in list order.
struct DrawPrimitive {
    enum class Kind : std::uint8_t { fill, stroke, text };
    Kind kind = Kind::fill;
    RectF rect;
    PaletteColor color;
    std::uint8_t roundedCorners = 0;  // fill and stroke
    TextFont font = TextFont::value;  // text
    TextAlign align = TextAlign::center;
    // A text box wraps at words, centres the wrapped block vertically on `rect`, moves it by
    // `nudge` in y and clips it to `rect`; a plain text is drawn from the top of `rect`.
    bool textBox = true;
    double nudge = 0;
    std::string text;
    friend bool operator==(const DrawPrimitive&, const DrawPrimitive&) = default;
};

using DrawList = std::vector<DrawPrimitive>;

}  // namespace pelomar
