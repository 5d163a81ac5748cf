#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QFrame>

#include "shell/ports/NamedColors.h"

class QToolButton;

namespace pelomar {

// The zone colour picker: one button per palette colour, in palette order, each the status
// image tinted with its colour. A press hands its colour index to `chosen` and closes the
// picker; a click elsewhere closes it with no choice. It knows nothing of zones.
class ZoneColorPicker final : public QFrame {
public:
    explicit ZoneColorPicker(std::function<void(std::int64_t index)> chosen, QWidget* parent = nullptr);

    // Opens a picker at `at` (global coordinates) that deletes itself when it closes.
    static ZoneColorPicker* present(QWidget* parent, QPoint at, std::function<void(std::int64_t index)> chosen);

    QToolButton* button(std::size_t index) const { return buttons_.at(index); }

private:
    std::function<void(std::int64_t)> chosen_;
    std::array<QToolButton*, kZoneColorCount> buttons_{};
};

// The status image: a round dot, opaque where it is drawn.
QImage statusImage(int size);
// A copy of `image` filled with `color` where it is opaque; `image` stays as it is.
QImage tinted(const QImage& image, const QColor& color);

}  // namespace pelomar
