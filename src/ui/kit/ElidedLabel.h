#pragma once

#include <QLabel>

namespace pelomar {

// A one-line label that gives up width before anything beside it does: it asks for its whole
// text, can be made as narrow as a few characters, and then draws its text cut with "…", the
// whole text in its tool tip. text() is always the whole text.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

}  // namespace pelomar
