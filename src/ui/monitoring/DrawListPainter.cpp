/*
 * Paints a list of fills, outlines and texts in list order, so later primitives cover earlier
 * ones. paint() skips what lies outside the visible vertical band, resolves the colour and passes
 * outlines and texts to their own methods. Costly results are stored: named colours for the length
 * of one paint, corner images by colour and corner, and laid-out texts by font. The caller's
 * painter state is saved at the start and restored at the end.
 */
#include "ui/monitoring/DrawListPainter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "ui/kit/ColorAssets.h"

namespace pelomar {

namespace {

// The layout counts in the units the card geometry was drawn in; pixel sizes keep the texts
// in proportion with the boxes whatever the screen's dots per inch.
template <typename Font>
Font sizedFont(QFont font, int pixelSize, bool bold) {
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    // The metrics are built last, from the font with its final size and weight, so that measuring
    // agrees with drawing.
    return Font{font, QFontMetricsF(font)};
}

QRectF toQt(const RectF& r) { return QRectF(r.x, r.y, r.width, r.height); }

QPainterPath roundedPath(const RectF& r, std::uint8_t corners) {
    // arcTo takes the box of the full circle, so its side is twice the corner radius.
    constexpr double d = 2 * kCornerRadius;
    const double left = r.x, top = r.y, right = r.x + r.width, bottom = r.y + r.height;
    QPainterPath path;
    // Qt counts angles anticlockwise from three o'clock, so starting at 180 with a sweep of -90
    // runs clockwise from the left edge up to the top edge. The other corners go on in the same
    // direction.
    if (corners & corner::topLeft) {
        path.moveTo(left, top + kCornerRadius);
        path.arcTo(left, top, d, d, 180, -90);
    } else {
        path.moveTo(left, top);
    }
    // arcTo first draws a line from the current point to the start of the arc, so a straight edge
    // before a rounded corner needs no lineTo.
    if (corners & corner::topRight)
        path.arcTo(right - d, top, d, d, 90, -90);
    else
        path.lineTo(right, top);
    if (corners & corner::bottomRight)
        path.arcTo(right - d, bottom - d, d, d, 0, -90);
    else
        path.lineTo(right, bottom);
    if (corners & corner::bottomLeft)
        path.arcTo(left, bottom - d, d, d, 270, -90);
    else
        path.lineTo(left, bottom);
    path.closeSubpath();
    return path;
}

QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// An outline is centred on its rectangle's edge, with half its width outside and half inside.
constexpr double kHalfLine = kOutlineWidth / 2;
// A rounded corner of an outline covers this square, from half a line outside the corner.
constexpr int kCornerSize = 4;
// Counted for each font separately, as each has its own cache.
constexpr std::size_t kMaxCachedTexts = 8192;
// With a visible band from 100 to 300, a primitive that ends at 70 is still painted, while one
// that ends at 67 is skipped.
constexpr double kCullMargin = 32;

}  // namespace

// A TextFont value is used as the index into fonts_, so this order must follow that enum. The
// application object must exist before the fonts are read.
DrawListPainter::DrawListPainter()
    : fonts_{sizedFont<Font>(QGuiApplication::font(), 13, false), sizedFont<Font>(QGuiApplication::font(), 9, false),
             sizedFont<Font>(QGuiApplication::font(), 10, true),
             sizedFont<Font>(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, false)} {}

// A named colour takes precedence; the system colour counts only when no name is set.
QColor DrawListPainter::resolve(const PaletteColor& color, const QPalette& palette) {
    if (color.named) {
        // The first use in a paint calls assetColor and stores the result; later primitives with
        // the same colour find it here.
        for (const auto& [named, value] : catalogue_) {
            if (named == color.named) return value;
        }
        return catalogue_.emplace_back(color.named, assetColor(*color.named)).second;
    }
    switch (color.system) {
        case SystemColor::clear: return Qt::transparent;
        case SystemColor::accent: return palette.color(QPalette::Highlight);
        case SystemColor::label: return palette.color(QPalette::WindowText);
        // An alpha of 140 out of 255 shows the normal text colour at about 55 percent.
        case SystemColor::secondaryLabel: return withAlpha(palette.color(QPalette::WindowText), 140);
        case SystemColor::selectedText: return palette.color(QPalette::HighlightedText);
        case SystemColor::white: return Qt::white;
        case SystemColor::primaryRow: return palette.color(QPalette::Base);
        case SystemColor::secondaryRow: return palette.color(QPalette::AlternateBase);
        case SystemColor::disabledControlText: return palette.color(QPalette::Disabled, QPalette::WindowText);
    }
    // Reached only by a value that matches none of the cases, which then paints nothing visible.
    return Qt::transparent;
}

void DrawListPainter::paint(QPainter& painter, const DrawList& list, const QPalette& palette,
                            std::optional<std::pair<double, double>> visible) {
    catalogue_.clear();  // the appearance may have changed since the last paint
    painter.save();
    // Off, so that fills and edge bands have crisp sides; the corner images bring their own
    // smoothing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Remembers the font last set, so a run of texts in one font sets it once. It starts as null,
    // so the first text always sets its font.
    const Font* currentFont = nullptr;
    for (const DrawPrimitive& p : list) {
        // Outlines and a plain text's glyphs may reach a little past their rectangle.
        if (visible && (p.rect.y > visible->second + kCullMargin || p.rect.y + p.rect.height < visible->first - kCullMargin))
            continue;
        const QColor color = resolve(p.color, palette);
        switch (p.kind) {
            case DrawPrimitive::Kind::fill:
                // Drawn square: a rounded fill is always followed by its outline, which covers
                // the corner's few pixels.
                painter.fillRect(toQt(p.rect), color);
                break;
            case DrawPrimitive::Kind::stroke:
                paintOutline(painter, p, color);
                break;
            case DrawPrimitive::Kind::text:
                if (p.text.empty()) break;
                if (const Font* font = &fonts_[static_cast<std::size_t>(p.font)]; font != currentFont) {
                    painter.setFont(font->font);
                    currentFont = font;
                }
                paintText(painter, p, color);
                break;
        }
    }
    painter.restore();
}

// Straight edges as filled bands, each rounded corner as a small anti-aliased image: the
// same pixels a stroked path gives, at a fraction of its cost.
void DrawListPainter::paintOutline(QPainter& painter, const DrawPrimitive& p, const QColor& color) {
    const RectF& r = p.rect;
    const std::uint8_t c = p.roundedCorners;
    // These are the outer edges of the outline, half a line beyond the rectangle on each side.
    const double left = r.x - kHalfLine, top = r.y - kHalfLine;
    const double right = r.x + r.width + kHalfLine, bottom = r.y + r.height + kHalfLine;
    // Shortens a band where it meets a rounded corner, leaving that square to the corner image.
    // With an outer left edge at 10, the top band starts at 14 if the corner is rounded and at 10
    // if it is square.
    const auto from = [](bool rounded, double edge) { return rounded ? edge + kCornerSize : edge; };
    const auto to = [](bool rounded, double edge) { return rounded ? edge - kCornerSize : edge; };
    const double topStart = from(c & corner::topLeft, left), topEnd = to(c & corner::topRight, right);
    const double bottomStart = from(c & corner::bottomLeft, left), bottomEnd = to(c & corner::bottomRight, right);
    const double leftStart = from(c & corner::topLeft, top), leftEnd = to(c & corner::bottomLeft, bottom);
    const double rightStart = from(c & corner::topRight, top), rightEnd = to(c & corner::bottomRight, bottom);
    painter.fillRect(QRectF(topStart, top, topEnd - topStart, kOutlineWidth), color);
    painter.fillRect(QRectF(bottomStart, bottom - kOutlineWidth, bottomEnd - bottomStart, kOutlineWidth), color);
    painter.fillRect(QRectF(left, leftStart, kOutlineWidth, leftEnd - leftStart), color);
    painter.fillRect(QRectF(right - kOutlineWidth, rightStart, kOutlineWidth, rightEnd - rightStart), color);
    if (c == 0) return;
    // Each position is the image's top left point, so right and bottom corners step back by the
    // image size from the outer edge.
    const struct { std::uint8_t which; double x, y; } kCorners[] = {
        {corner::topLeft, left, top},
        {corner::topRight, right - kCornerSize, top},
        {corner::bottomLeft, left, bottom - kCornerSize},
        {corner::bottomRight, right - kCornerSize, bottom - kCornerSize},
    };
    for (const auto& k : kCorners) {
        // Rounded to whole pixels, so the small image is not smeared across neighbouring ones.
        if (c & k.which) painter.drawImage(QPointF(k.x, k.y).toPoint(), cornerImage(color, k.which));
    }
}

const QImage& DrawListPainter::cornerImage(const QColor& color, std::uint8_t which) {
    // The key is the resolved colour including its alpha, so a palette change leads to a different
    // image and not to an outdated one.
    const std::pair key{color.rgba(), which};
    for (const auto& [k, image] : corners_) {
        if (k == key) return image;
    }
    QImage image(kCornerSize, kCornerSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The corner of a large outline whose edge runs half a line inside the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(color, kOutlineWidth);
        painter.setPen(pen);
        // The box is 40 units on a side, so its other three corners fall outside the 4 by 4 image.
        const double far = 10 * kCornerSize;
        const bool right = which == corner::topRight || which == corner::bottomRight;
        const bool bottom = which == corner::bottomLeft || which == corner::bottomRight;
        // For a right corner the box is moved left until its right edge lies half a line inside
        // the image; for a left corner it starts half a line in. The next line does the same for
        // bottom and top.
        const double x = right ? kCornerSize - kHalfLine - far : kHalfLine;
        const double y = bottom ? kCornerSize - kHalfLine - far : kHalfLine;
        painter.drawPath(roundedPath({x, y, far, far}, which));
    }
    // The block above has ended the painter, so the image is free to be moved into the store.
    return corners_.emplace_back(key, std::move(image)).second;
}

const DrawListPainter::LaidOutText& DrawListPainter::laidOut(TextFont font, const std::string& text) {
    auto& cache = texts_[static_cast<std::size_t>(font)];
    if (auto it = cache.find(text); it != cache.end()) return it->second;
    // A full cache is emptied as a whole, which invalidates entries returned earlier. A caller
    // must finish with one text before asking for the next.
    if (cache.size() >= kMaxCachedTexts) cache.clear();
    LaidOutText entry;
    // Plain text: names that arrive from the network must never be read as markup.
    entry.text.setTextFormat(Qt::PlainText);
    entry.text.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Laying the text out with its real font must come before size() is read, or the width would
    // not fit what is drawn.
    entry.text.prepare(QTransform(), fonts_[static_cast<std::size_t>(font)].font);
    entry.width = entry.text.size().width();
    return cache.emplace(text, std::move(entry)).first->second;
}

void DrawListPainter::paintText(QPainter& painter, const DrawPrimitive& p, const QColor& color) {
    const Font& font = fonts_[static_cast<std::size_t>(p.font)];
    const QRectF rect = toQt(p.rect);
    if (painter.pen().color() != color) painter.setPen(color);
    const LaidOutText& line = laidOut(p.font, p.text);
    const double lineHeight = font.metrics.height();
    // One line that fits its box: no wrapping and nothing to clip.
    if (line.width <= rect.width() && lineHeight <= rect.height() && p.text.find('\n') == std::string::npos) {
        // A text 40 wide centred in a box 100 wide starts 30 from the left edge.
        const double x = p.align == TextAlign::left ? rect.x() : rect.x() + (rect.width() - line.width) / 2;
        const double y = p.textBox ? rect.y() + (rect.height() - lineHeight) / 2 + p.nudge : rect.y();
        painter.drawStaticText(QPointF(x, y), line.text);
        return;
    }
    // Reached when the text is too wide, too tall or has a line break. The stored string is
    // reused, which saves decoding the UTF-8 again.
    const QString text = line.text.text();
    const int horizontal = p.align == TextAlign::left ? Qt::AlignLeft : Qt::AlignHCenter;
    // Text without a box keeps its own line breaks but is not wrapped at words.
    if (!p.textBox) {
        painter.drawText(rect, horizontal | Qt::AlignTop, text);
        return;
    }
    // Wrapped at words and centred as a block on the box; only the lines inside it show.
    const int flags = horizontal | Qt::AlignTop | Qt::TextWordWrap;
    // The very tall rectangle puts no limit on the height, so the result is that of the whole
    // wrapped block.
    const double height = font.metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6), flags, text).height();
    // A block taller than its box starts above it: 40 high in a box of 20 begins 10 higher, so the
    // middle lines stay in view.
    const QRectF target(rect.x(), rect.y() + (rect.height() - height) / 2 + p.nudge, rect.width(), height);
    painter.save();
    // Intersecting keeps a clip the caller has already set, and the save and restore around it
    // confine the change to this text.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(target, flags, text);
    painter.restore();
}

}  // namespace pelomar
