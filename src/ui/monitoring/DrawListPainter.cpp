#include "ui/monitoring/DrawListPainter.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "ui/main_window/ColorAssets.h"

namespace pelomar {

namespace {

// Our layout counts in the units the card geometry was drawn in; pixel sizes keep the texts
// in proportion with the boxes whatever the screen's dots per inch.
template <typename Font>
Font sizedFont(QFont font, int pixelSize, bool bold) {
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return Font{font, QFontMetricsF(font)};
}

QRectF toQt(const RectF& r) { return QRectF(r.x, r.y, r.width, r.height); }

QPainterPath roundedPath(const RectF& r, std::uint8_t corners) {
    constexpr double d = 2 * kCornerRadius;
    const double left = r.x, top = r.y, right = r.x + r.width, bottom = r.y + r.height;
    QPainterPath path;
    if (corners & corner::topLeft) {
        path.moveTo(left, top + kCornerRadius);
        path.arcTo(left, top, d, d, 180, -90);
    } else {
        path.moveTo(left, top);
    }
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

}  // namespace

DrawListPainter::DrawListPainter()
    : fonts_{sizedFont<Font>(QGuiApplication::font(), 13, false), sizedFont<Font>(QGuiApplication::font(), 9, false),
             sizedFont<Font>(QGuiApplication::font(), 10, true),
             sizedFont<Font>(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, false)} {}

QColor DrawListPainter::resolve(const PaletteColor& color, const QPalette& palette) {
    if (color.named) {
        for (const auto& [named, value] : catalogue_) {
            if (named == color.named) return value;
        }
        return catalogue_.emplace_back(color.named, assetColor(*color.named)).second;
    }
    switch (color.system) {
        case SystemColor::clear: return Qt::transparent;
        case SystemColor::accent: return palette.color(QPalette::Highlight);
        case SystemColor::label: return palette.color(QPalette::WindowText);
        case SystemColor::secondaryLabel: return withAlpha(palette.color(QPalette::WindowText), 140);
        case SystemColor::selectedText: return palette.color(QPalette::HighlightedText);
        case SystemColor::white: return Qt::white;
        case SystemColor::primaryRow: return palette.color(QPalette::Base);
        case SystemColor::secondaryRow: return palette.color(QPalette::AlternateBase);
    }
    return Qt::transparent;
}

void DrawListPainter::paint(QPainter& painter, const DrawList& list, const QPalette& palette) {
    catalogue_.clear();  // the appearance may have changed since the last paint
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen;
    pen.setWidthF(kOutlineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    for (const DrawPrimitive& p : list) {
        const QColor color = resolve(p.color, palette);
        switch (p.kind) {
            case DrawPrimitive::Kind::fill:
                if (p.roundedCorners == 0)
                    painter.fillRect(toQt(p.rect), color);
                else
                    painter.fillPath(roundedPath(p.rect, p.roundedCorners), color);
                break;
            case DrawPrimitive::Kind::stroke:
                pen.setColor(color);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                if (p.roundedCorners == 0)
                    painter.drawRect(toQt(p.rect));
                else
                    painter.drawPath(roundedPath(p.rect, p.roundedCorners));
                break;
            case DrawPrimitive::Kind::text:
                if (!p.text.empty()) paintText(painter, p, color);
                break;
        }
    }
    painter.restore();
}

void DrawListPainter::paintText(QPainter& painter, const DrawPrimitive& p, const QColor& color) {
    const Font& font = fonts_[static_cast<std::size_t>(p.font)];
    const QString text = QString::fromUtf8(p.text.data(), static_cast<qsizetype>(p.text.size()));
    const QRectF rect = toQt(p.rect);
    painter.setFont(font.font);
    painter.setPen(color);
    const int horizontal = p.align == TextAlign::left ? Qt::AlignLeft : Qt::AlignHCenter;
    if (!p.textBox) {
        painter.drawText(rect, horizontal | Qt::AlignTop, text);
        return;
    }
    // Wrapped at words and centred as a block on the box; only the lines inside it show.
    const int flags = horizontal | Qt::AlignTop | Qt::TextWordWrap;
    const double height = font.metrics.horizontalAdvance(text) <= rect.width() && !text.contains(u'\n')
                              ? font.metrics.height()
                              : font.metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6), flags, text).height();
    const QRectF target(rect.x(), rect.y() + (rect.height() - height) / 2 + p.nudge, rect.width(), height);
    const bool clipped = painter.hasClipping();
    if (clipped) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    } else {
        painter.setClipRect(rect);
    }
    painter.drawText(target, flags, text);
    if (clipped)
        painter.restore();
    else
        painter.setClipping(false);
}

}  // namespace pelomar
