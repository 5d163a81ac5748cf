#include "ui/kit/ReadableCheckBoxes.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>

namespace pelomar {

namespace {

// The frame of an unticked check box is drawn a shade darker than the window; on a dark window
// it all but vanishes. Boxes in cells, menus and forms are drawn with a lighter frame there.
class ReadableCheckBoxes final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* box = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != PE_IndicatorCheckBox || !box || box->palette.color(QPalette::Window).lightness() >= 128) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        QStyleOptionButton lighter = *box;
        lighter.palette.setColor(QPalette::Window, box->palette.color(QPalette::Text).darker(115));
        QProxyStyle::drawPrimitive(element, &lighter, painter, widget);
    }
};

}  // namespace

void useReadableCheckBoxes() {
    if (!dynamic_cast<ReadableCheckBoxes*>(QApplication::style())) QApplication::setStyle(new ReadableCheckBoxes);
}

}  // namespace pelomar
