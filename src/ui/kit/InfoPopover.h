#pragma once

#include <optional>

#include <QFrame>

class QLabel;

namespace pelomar {

// The small help popover of the settings windows: one line or paragraph of text, given when
// it is made; it closes when the user clicks elsewhere.
class InfoPopover final : public QFrame {
public:
    explicit InfoPopover(std::optional<QString> text, QWidget* parent = nullptr);

    // Opens a popover with this text at the anchor's bottom-left corner; it deletes itself
    // when it closes.
    static InfoPopover* present(QWidget* anchor, std::optional<QString> text);

    QString text() const;

private:
    QLabel* label_ = nullptr;
};

}  // namespace pelomar
