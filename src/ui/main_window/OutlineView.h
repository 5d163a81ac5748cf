#pragma once

#include <QTreeView>

namespace pelomar {

// The view of the Edit or the Show outline. Opening many groups costs one layout: while a
// layout is pending, the view only notes each expansion, and lays out all rows once after.
class OutlineView : public QTreeView {
public:
    using QTreeView::QTreeView;

    void deferLayout() { scheduleDelayedItemsLayout(); }
    void layOutNow() { executeDelayedItemsLayout(); }
};

}  // namespace pelomar
