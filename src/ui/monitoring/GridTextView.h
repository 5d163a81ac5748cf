#pragma once

#include <QScrollArea>
#include <QWidget>

#include "shell/monitoring/GridTextViewController.h"
#include "ui/monitoring/DrawListPainter.h"

namespace pelomar {

// The grid text view's widget: paints what its controller lays out and hands it the clicks.
// It is the widget of a scroll area, whose viewport gives the content size; without one its
// own size serves. Owners set the style and delegate on `controller()` and call update()
// when their data changes.
class GridTextView : public QWidget {
public:
    explicit GridTextView(QWidget* parent = nullptr);

    GridTextViewController& controller() { return controller_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    SizeF contentSize() const;

    GridTextViewController controller_;
    DrawListPainter painter_;
    DrawList list_;  // reused from one paint to the next
};

// A scroll area that can refuse the wheel: while not scrollable a wheel event is dropped, not
// passed on.
class GridTextViewScrollView : public QScrollArea {
public:
    explicit GridTextViewScrollView(QWidget* parent = nullptr);

    bool isScrollable() const { return isScrollable_; }
    void setScrollable(bool scrollable) { isScrollable_ = scrollable; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isScrollable_ = false;
};

}  // namespace pelomar
