/*
 * Connects push buttons, found by object name, and shortcut actions on the outline view to the
 * methods of one OutlineCommands object. The lambdas hold that object by reference, so it must
 * outlive the window and the view. Each button is looked up once, so the buttons must exist before
 * the call.
 */
#include "ui/main_window/OutlineCommandActions.h"

#include <QAction>
#include <QKeySequence>
#include <QPushButton>
#include <QTreeView>

#include "shell/main_window/OutlineCommands.h"

namespace pelomar {

void installOutlineCommandActions(QWidget& window, QTreeView& editOutline, OutlineCommands& commands) {
    const std::pair<const char*, AddKind> buttons[]{{"addConversionArrayButton", AddKind::array},
                                                    {"addConversionMapButton", AddKind::map},
                                                    {"addConversionMapIntensityButton", AddKind::mapIntensity},
                                                    {"addConversionArrayIntensityButton", AddKind::arrayIntensity},
                                                    {"addConversionSourceTargetButton", AddKind::threeD}};
    // A name without a button is skipped silently, so a renamed button simply stops working.
    if (auto* group = window.findChild<QPushButton*>("addConversionGroupButton"))
        QObject::connect(group, &QPushButton::clicked, &window, [&commands] { commands.addConversionGroup(); });
    for (const auto& [name, kind] : buttons)
        if (auto* button = window.findChild<QPushButton*>(name))
            QObject::connect(button, &QPushButton::clicked, &window,
                             [&commands, kind = kind] { commands.addConversion(kind); });

    auto key = [&editOutline](QList<QKeySequence> keys, auto command) {
        auto* action = new QAction(&editOutline);
        action->setShortcuts(keys);
        // Only while the outline has the focus: a text field keeps its own copy and paste.
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, &editOutline, command);
        // Being the action's parent is not enough: a widget shortcut works only on widgets the
        // action was added to.
        editOutline.addAction(action);
    };
    key({QKeySequence::Copy}, [&commands] { commands.copy(); });
    key({QKeySequence::Paste}, [&commands] { commands.paste(); });
    // Both keys belong to one action, so they share the same handler.
    key({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)}, [&commands] { commands.deleteItems(); });
}

}  // namespace pelomar
