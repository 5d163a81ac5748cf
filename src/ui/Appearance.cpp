/*
 * Sets the application-wide palette for the chosen appearance. applyAppearance builds a fixed dark
 * or light palette for an explicit choice and otherwise goes back to the palette of the current
 * style, so a later call replaces what an earlier one set. The two builders share no state and
 * return a new palette by value.
 */
#include "ui/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include "ui/kit/ReadableCheckBoxes.h"

namespace pelomar {

namespace {

QPalette darkPalette() {
    QPalette palette;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor disabled(130, 130, 130);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Highlight, QColor(40, 120, 220));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, disabled);
    // setColor without a group writes the active, inactive and disabled groups together, so these
    // disabled colours have to come after the general ones or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    return palette;
}

QPalette lightPalette() {
    // Roles not named here keep the values of a default-constructed QPalette.
    QPalette palette;
    const QColor window(239, 239, 239);
    const QColor text(20, 20, 20);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(40, 120, 220));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

}  // namespace

void applyAppearance(Device::Appearance appearance) {
    useReadableCheckBoxes();
    // There is no default case: each enumerator returns on its own, and a compiler can then warn
    // when a new one is not handled.
    switch (appearance) {
    case Device::Appearance::automatic:
        // Clears a palette set earlier.
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    case Device::Appearance::dark: QApplication::setPalette(darkPalette()); return;
    case Device::Appearance::light: QApplication::setPalette(lightPalette()); return;
    }
}

}  // namespace pelomar
