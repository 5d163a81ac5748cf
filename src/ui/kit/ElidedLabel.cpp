/*
 * Draws one line of plain text cut to the room there is, without altering the stored text.
 * shownText() works out the cut afresh from the current width, and both the painting and the tool
 * tip test ask it, so the two agree.
 */
#include "ui/kit/ElidedLabel.h"

#include <algorithm>

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace pelomar {

namespace {

constexpr int kShortestCharacters = 4;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
}

// The smaller of the text's own width and four average characters plus margins: at 7 pixels a
// character and no margins, a long text may shrink to 28, while a 20 pixel text stays at 20.
QSize ElidedLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    const int margins = 2 * margin() + contentsMargins().left() + contentsMargins().right();
    const int shortest = fontMetrics().averageCharWidth() * kShortestCharacters + margins;
    return {std::min(whole.width(), shortest), whole.height()};
}

QString ElidedLabel::shownText() const {
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Must stay the same rectangle that shownText() measures, or the cut text would not fit it.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
    // Only a cut text needs the tool tip; a whole one says it already.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (shownText() != text()) {
            QToolTip::showText(help->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QLabel::event(event);
}

}  // namespace pelomar
