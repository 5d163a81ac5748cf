/*
 * Builds a framed popup window around one word-wrapped label, at most 360 pixels wide; an absent
 * text gives an empty label.
 */
#include "ui/kit/InfoPopover.h"

#include <QLabel>
#include "ui/kit/WindowPlacement.h"
#include <QVBoxLayout>

namespace pelomar {

InfoPopover::InfoPopover(std::optional<QString> text, QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName("infoPopover");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    label_ = new QLabel(text.value_or(QString()));
    label_->setObjectName("label");
    label_->setWordWrap(true);
    label_->setMaximumWidth(360);
    layout->addWidget(label_);
}

InfoPopover* InfoPopover::present(QWidget* anchor, std::optional<QString> text) {
    // The anchor is the parent, so an open popover is destroyed with it. The returned pointer must
    // not be used once the popover has closed.
    auto* popover = new InfoPopover(std::move(text), anchor);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->adjustSize();
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    placePopup(*popover, below, below);
    popover->show();
    return popover;
}

QString InfoPopover::text() const { return label_->text(); }

}  // namespace pelomar
