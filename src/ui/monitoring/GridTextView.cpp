#include "ui/monitoring/GridTextView.h"

#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

namespace pelomar {

GridTextView::GridTextView(QWidget* parent) : QWidget(parent) {}

SizeF GridTextView::contentSize() const {
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            const QSize size = area->viewport()->size();
            return {static_cast<double>(size.width()), static_cast<double>(size.height())};
        }
    }
    return {static_cast<double>(width()), static_cast<double>(height())};
}

void GridTextView::paintEvent(QPaintEvent* event) {
    list_.clear();
    const SizeF current{static_cast<double>(width()), static_cast<double>(height())};
    const SizeF frame = controller_.draw(list_, current, contentSize());
    // The frame follows the count; the resize repaints, and that paint keeps this frame.
    if (frame != current) resize(static_cast<int>(std::ceil(frame.width)), static_cast<int>(std::ceil(frame.height)));
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter_.paint(painter, list_, palette(), std::pair<double, double>(exposed.top(), exposed.bottom() + 1));
}

void GridTextView::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    const SelectionModifiers modifiers{event->modifiers().testFlag(Qt::ControlModifier),
                                       event->modifiers().testFlag(Qt::ShiftModifier)};
    if (controller_.selectCell({p.x(), p.y()}, static_cast<double>(width()), modifiers)) update();
}

GridTextViewScrollView::GridTextViewScrollView(QWidget* parent) : QScrollArea(parent) {
    // The view sizes itself from the viewport; the area must not stretch it. The view is
    // always as wide as the viewport, and a scroll bar that came and went would change that
    // width under a frame already computed from it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// An empty view is never painted, so it could never size itself: it starts at the
// viewport's size and takes its own frame at its first paint.
void GridTextViewScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (QWidget* view = widget(); view && view->size().isEmpty()) view->resize(viewport()->size());
}

void GridTextViewScrollView::wheelEvent(QWheelEvent* event) {
    if (isScrollable_)
        QScrollArea::wheelEvent(event);
    else
        event->accept();
}

}  // namespace pelomar
