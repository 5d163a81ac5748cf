/*
 * Builds a popup row of colour buttons and reports the index of the one pressed. The constructor
 * draws a single dot and tints a copy of it for each palette colour; present() adds deletion on
 * close, sizing and placement on screen.
 */
#include "ui/kit/ZoneColorPicker.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

#include "ui/kit/WindowPlacement.h"
#include "ui/kit/ColorAssets.h"

namespace pelomar {

QImage statusImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // The inset of one pixel on each side leaves room for the smoothed edge: a size of 18 gives a
    // dot 16 wide.
    painter.drawEllipse(QRectF(1, 1, size - 2.0, size - 2.0));
    return image;
}

QImage tinted(const QImage& image, const QColor& color) {
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    // SourceIn takes the new colour but scales it by the alpha already there, so the smoothed edge
    // of the dot survives and transparent pixels stay transparent. This needs the alpha channel
    // that the conversion above ensures.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(copy.rect(), color);
    return copy;
}

ZoneColorPicker::ZoneColorPicker(std::function<void(std::int64_t)> chosen, QWidget* parent)
    : QFrame(parent, Qt::Popup), chosen_(std::move(chosen)) {
    setObjectName("ZoneColorViewController");
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(2);
    const QImage dot = statusImage(18);
    const auto colors = zoneColors();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setIconSize(dot.size());
        // "PMZoneNone" is clear: its button shows the outline of the dot instead.
        QImage face = tinted(dot, assetColor(*colors[i]));
        if (colors[i]->light.alpha == 0) {
            QPainter ring(&face);
            ring.setRenderHint(QPainter::Antialiasing);
            ring.setPen(QPen(palette().color(QPalette::Mid), 1.2));
            ring.drawEllipse(QRectF(1.5, 1.5, dot.width() - 3.0, dot.height() - 3.0));
        }
        button->setIcon(QIcon(QPixmap::fromImage(face)));
        const QString name = QString::fromUtf8(colors[i]->name.data(), static_cast<qsizetype>(colors[i]->name.size()));
        button->setToolTip(name.mid(6));  // without "PMZone"
        button->setObjectName(name);
        connect(button, &QToolButton::clicked, this, [this, i] {
            // Closing may delete the picker: its choice is taken first.
            const auto report = chosen_;
            close();
            if (report) report(static_cast<std::int64_t>(i));
        });
        row->addWidget(button);
        // The array has kZoneColorCount places, so the palette must not hold more colours than
        // that.
        buttons_[i] = button;
    }
}

// The size must be settled before placePopup, which uses it to keep the popup on screen. The
// returned pointer is good only until the picker closes.
ZoneColorPicker* ZoneColorPicker::present(QWidget* parent, QPoint at, std::function<void(std::int64_t)> chosen) {
    auto* picker = new ZoneColorPicker(std::move(chosen), parent);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->adjustSize();
    placePopup(*picker, at, at);
    picker->show();
    return picker;
}

}  // namespace pelomar
