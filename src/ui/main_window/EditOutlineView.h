#pragma once

#include "ui/main_window/OutlineView.h"

namespace pelomar {

// The Edit outline: the one view that takes drops, and only of its own rows, so a drag
// from another window or program can never rearrange the show.
class EditOutlineView final : public OutlineView {
public:
    explicit EditOutlineView(QWidget* parent = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace pelomar
