#pragma once

#include <memory>

#include <QFrame>
#include <QPoint>

#include "shell/conversion_editors/SmoothingViewController.h"

class QLabel;
class QSlider;

namespace pelomar {

// The smoothing popover: a transient popup beside the clicked cell with the position's name
// and a slider of one tick per preset. Deleted when it closes.
class SmoothingPopover final : public QFrame, public SmoothingView {
public:
    SmoothingPopover(std::shared_ptr<Conversion> conversion, SmoothingViewController::Services services,
                     QWidget* parent);
    ~SmoothingPopover() override;

    // Shows it with its top-left corner at `anchor` (global coordinates).
    void present(QPoint anchor);

    QSlider* slider() const { return slider_; }
    QLabel* label() const { return label_; }

    void showSliderPosition(int position) override;
    void showLabel(const std::string& text) override;
    void closeEditor() override;

private:
    std::unique_ptr<SmoothingViewController> controller_;
    QSlider* slider_;
    QLabel* label_;
};

}  // namespace pelomar
