/*
 * Shows a conversion's values as labelled rows inside a popup frame. Each announcement from the
 * monitor runs evaluate(), which empties the column and builds all labels again from a newly
 * computed layout, so no label is ever updated in place. The popup owns the hosted widget as its
 * child, and closing it deletes both and ends the observation.
 */
#include "ui/monitoring/MonitorViewController.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "ui/kit/WindowPlacement.h"
#include "model/ConversionMonitor.h"
#include "shell/monitoring/ConversionMonitorLayout.h"

namespace pelomar {

namespace {

// Pixels: between the column's entries, between a heading and its groups, and around the whole
// content. Rows within a group sit closer, at 2.
constexpr int kItemSpacing = 16;
constexpr int kSectionSpacing = 6;
constexpr int kInset = 16;

QLabel* label(const std::string& text, QWidget* parent) {
    return new QLabel(QString::fromStdString(text), parent);
}

QFont scaled(const QFont& base, double factor, bool bold) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Empties a layout but keeps the layout itself. takeAt hands over the item, so it must be deleted
// here. Widgets belong to their parent widget, not to the layout, and need their own delete. A
// nested layout is its own item: it is emptied first, then freed by the item's delete. Widgets go
// at once, not through deleteLater, so old and new labels with the same object names never exist
// together.
void clear(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        if (QLayout* inner = item->layout()) {
            clear(*inner);
        }
        delete item;
    }
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

ConversionControlMonitor::ConversionControlMonitor(std::shared_ptr<ConversionMonitor> monitor, QWidget* parent)
    : QWidget(parent), monitor_(std::move(monitor)) {
    setObjectName("ConversionControlMonitor");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kInset, kInset, kInset, kInset);
    // The widget follows its content's size: 200 wide plus an inset of 16 on both sides gives 232,
    // while the height changes with the number of rows.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* content = new QWidget(this);
    content->setFixedWidth(kWidth);
    outer->addWidget(content);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kItemSpacing);
    evaluate();
    // Announced on the main queue; the popover goes before the monitor does.
    observer_ = monitor_->addObserver([this] { evaluate(); });
}

// The monitor is shared and may outlive this widget; the observer captured `this`, so it must be
// removed.
ConversionControlMonitor::~ConversionControlMonitor() { monitor_->removeObserver(observer_); }

void ConversionControlMonitor::evaluate() {
    ++evaluations_;
    clear(*column_);
    // The labels' parent is the fixed-width content widget, whose palette and font are the base
    // for all styles below.
    QWidget* content = column_->parentWidget();
    const ConversionMonitorLayout layout = conversionMonitorLayout(*monitor_);
    const QPalette palette = content->palette();
    const QFont base = content->font();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* title = label("Monitoring", content);
    title->setObjectName("title");
    title->setFont(scaled(base, 1.5, true));
    // Labels draw their text in the WindowText role, so a colour is changed by replacing that role
    // in a copy of the palette.
    QPalette accent = palette;
    accent.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    title->setPalette(accent);
    column_->addWidget(title);

    QColor dim = palette.color(QPalette::PlaceholderText);
    // Halves the opacity the colour already has: 0.5 becomes 0.25.
    dim.setAlphaF(dim.alphaF() * 0.5);
    QPalette dimmed = palette;
    dimmed.setColor(QPalette::WindowText, dim);

    const auto addSection = [&](const MonitorSection& section) {
        auto* column = new QVBoxLayout;
        column->setSpacing(kSectionSpacing);
        auto* heading = label(section.heading, content);
        heading->setFont(scaled(base, 1.0, true));
        column->addWidget(heading);
        for (const auto& group : section.groups) {
            auto* rows = new QVBoxLayout;
            rows->setSpacing(2);
            for (const MonitorRow& row : group) {
                auto* line = new QHBoxLayout;
                auto* name = label(row.label, content);
                auto* value = label(row.value, content);
                // The names let a label be found from outside: heading "A" with row "B" gives
                // "A/B" for the name and "A/B/value" for the value.
                name->setObjectName(QString::fromStdString(section.heading + "/" + row.label));
                value->setObjectName(QString::fromStdString(section.heading + "/" + row.label + "/value"));
                value->setFont(mono);
                value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (row.dimmed) {
                    name->setPalette(dimmed);
                    value->setPalette(dimmed);
                }
                line->addWidget(name);
                // The stretch takes the spare width and pushes the value to the right edge.
                line->addStretch(1);
                line->addWidget(value);
                rows->addLayout(line);
            }
            column->addLayout(rows);
        }
        column_->addLayout(column);
    };

    addSection(layout.control);
    column_->addWidget(divider(content));
    addSection(layout.target);
    // The source section is optional; its divider is added with it, so none is left at the end.
    if (layout.source) {
        column_->addWidget(divider(content));
        addSection(*layout.source);
    }
}

// A popup closes on a click outside it, and WA_DeleteOnClose then deletes it, so it must be
// created with new.
MonitorViewController::MonitorViewController(std::shared_ptr<ConversionMonitor> monitor, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName("MonitorViewController");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The hosted content fixes the popover's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (!monitor) return;  // an empty popover
    hosted_ = new ConversionControlMonitor(std::move(monitor), this);
    layout->addWidget(hosted_);
}

// The returned pointer is valid only until the popover closes.
MonitorViewController* MonitorViewController::present(std::shared_ptr<ConversionMonitor> monitor, QPoint anchor,
                                                      QWidget* parent) {
    auto* popover = new MonitorViewController(std::move(monitor), parent);
    // The size must be settled before the height is read: at a height of 300 and an anchor y of
    // 500, the requested top is 350.
    popover->adjustSize();
    // Centred on the row, but never past the screen's top or bottom edge.
    placePopup(*popover, QPoint(anchor.x(), anchor.y() - popover->height() / 2), anchor);
    popover->show();
    return popover;
}

}  // namespace pelomar
