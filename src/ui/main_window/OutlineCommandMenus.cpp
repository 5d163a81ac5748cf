/*
 * Builds the Edit, Select and Conversions menus and the Edit outline's context menu, and turns a
 * chosen item into a call on the window's outline objects or on a free function. Handlers fetch
 * the controller, the acted-on rows and the show's conversions when they fire, so nothing is
 * frozen at the time the menus are built. Coordinate submenus and paste-into entries are refreshed
 * as their menu opens. For the context menu the row under the pointer becomes the clicked row
 * before the popup and is released after it hides.
 */
#include "ui/main_window/OutlineCommandMenus.h"

#include <memory>
#include <string>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTreeView>

#include "model/Conversion.h"
#include "model/Device.h"
#include "model/Settings.h"
#include "shell/main_window/ConversionBatchCommands.h"
#include "shell/main_window/OutlineCommands.h"
#include "shell/main_window/OutlineController.h"
#include "shell/main_window/OutlineMenus.h"
#include "shell/main_window/OutlineModelRoles.h"
#include "shell/main_window/SelectMatching.h"
#include "spatial/Coordinate.h"
#include "ui/main_window/MainWindow.h"

namespace pelomar {

namespace {

// The conversions among the rows the command acts on in the Edit outline.
ConversionList commandConversions(MainWindow& window) {
    // Stays empty when there is no outline controller or when no acted-on row holds a conversion,
    // so the functions given this list must accept an empty one.
    ConversionList conversions;
    if (OutlineController* outlines = window.outlineController())
        for (const OutlineNode* node : outlines->itemsForAction(Outline::edit))
            if (node->conversion) conversions.push_back(node->conversion);
    return conversions;
}

// Fills one Coordinate submenu. The tag tells the "All" and "Visible" submenus apart and is passed
// on unchanged when an entry is chosen.
void fillCoordinateMenu(QMenu& menu, MainWindow& window, const OutlineCommandServices& services, std::int64_t tag) {
    // Removes the entries of the previous opening; without this the list would grow by a full set
    // each time.
    menu.clear();
    for (const std::shared_ptr<ShowCoordinate>& shown : services.show().coordinates()) {
        // The show's list can hold other kinds of ShowCoordinate, and those get no entry.
        const auto* coordinate = dynamic_cast<const Coordinate*>(shown.get());
        if (!coordinate) continue;
        // The handler keeps this number rather than the raw pointer, which could dangle if the
        // show's list changed before the item is chosen.
        const std::int64_t identifier = coordinate->identifier();
        QAction* item = menu.addAction(QString::fromStdString(coordinate->label()));
        QObject::connect(item, &QAction::triggered, &window, [&window, services, identifier, tag] {
            OutlineController* outlines = window.outlineController();
            if (!outlines) return;
            // The conversions and the display mode are read when the item is chosen, not when the
            // menu was filled.
            selectConversionsWithCoordinate(*outlines, identifier, tag, services.show().conversions(),
                                            outlineOf(services.device.displayMode()));
        });
    }
}

}  // namespace

// The services are copied into the handlers, but the copies still refer to the same alert panel
// and device, so both must outlive the window.
void addOutlineCommandMenus(QMenuBar& bar, MainWindow& window, OutlineCommandServices services) {
    QMenu* edit = bar.addMenu("&Edit");
    edit->setObjectName("EditMenu");
    QAction* find = edit->addAction("Find");
    find->setObjectName("displaySearchPane");
    find->setShortcut(QKeySequence::Find);
    QObject::connect(find, &QAction::triggered, &window, [&window] { window.displaySearchPane(); });

    QMenu* select = bar.addMenu("&Select");
    select->setObjectName("SelectMenu");
    // The controller is looked up at each opening; without one the menu still opens, just without
    // that call.
    QObject::connect(select, &QMenu::aboutToShow, &window, [&window] {
        if (OutlineController* outlines = window.outlineController()) outlines->showSelectMenu();
    });
    for (const auto& [title, tag] : {std::pair{"All", 0}, std::pair{"Visible", 1}}) {
        QMenu* coordinates = select->addMenu(title)->addMenu("Coordinate");
        // Rebuilt as it opens, so it always lists the show's coordinates.
        QObject::connect(coordinates, &QMenu::aboutToShow, &window,
                         [coordinates, &window, services, tag = tag] { fillCoordinateMenu(*coordinates, window, services, tag); });
    }
    select->addSeparator();
    // These numbers are the base tags that selectMatchingConversions receives, so they must agree
    // with the ones it expects.
    const std::pair<const char*, std::int64_t> matches[] = {{"Desk Address", 1},
                                                            {"Output Address", 2},
                                                            {"Coordinate", 3},
                                                            {"Channel", 4},
                                                            {"Channel and Parameter", 5}};
    for (const auto& [title, offset] : {std::pair{"Matching", 0}, std::pair{"Matching Visible", 20}}) {
        QMenu* menu = select->addMenu(title);
        for (const auto& [name, option] : matches) {
            QAction* item = menu->addAction(name);
            // One number carries both the criterion and the scope: "Channel" gives 4 under
            // "Matching" and 4 + 20 = 24 under "Matching Visible". The offset must stay larger
            // than the highest option, or two entries would share a tag.
            const std::int64_t tag = option + offset;
            QObject::connect(item, &QAction::triggered, &window, [&window, services, tag] {
                if (OutlineController* outlines = window.outlineController())
                    selectMatchingConversions(*outlines, tag, commandConversions(window), services.show().conversions());
            });
        }
    }

    QMenu* conversions = bar.addMenu("&Conversions");
    conversions->setObjectName("ConversionsMenu");
    for (const auto& [title, keys, fromSelection] :
         {std::tuple{"Add Conversion Group", QKeySequence(Qt::CTRL | Qt::Key_G), false},
          std::tuple{"Create Conversion Group from selection", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), true}}) {
        QAction* item = conversions->addAction(title);
        item->setObjectName(fromSelection ? "addConversionGroupFromSelection" : "addConversionGroup");
        item->setShortcut(keys);
        // The flag is copied into the handler because the loop's tuple is gone by the time the
        // item is triggered.
        QObject::connect(item, &QAction::triggered, &window, [&window, fromSelection = fromSelection] {
            if (OutlineCommands* commands = window.outlineCommands())
                fromSelection ? commands->addConversionGroupFromSelection() : commands->addConversionGroup();
        });
    }
    conversions->addSeparator();
    // The outer lambda may capture by reference since it runs only while the menu is being built.
    // The inner handler outlives this function, so it copies what it needs and refers only to the
    // window.
    const auto flag = [&](const char* title, BulkFlag which, std::int64_t tag) {
        QAction* item = conversions->addAction(title);
        QObject::connect(item, &QAction::triggered, &window, [&window, services, which, tag] {
            // Passes both the acted-on conversions and the show's full list, each read at the
            // moment of the click.
            modifyFlag(which, tag, commandConversions(window), services.show().conversions(), services.alerts,
                       services.saveShow);
        });
    };
    flag("Enable Linear", BulkFlag::linear, 1);
    flag("Disable Linear", BulkFlag::linear, 0);
    flag("Enable Integer Output", BulkFlag::integerOutput, 1);
    flag("Disable Integer Output", BulkFlag::integerOutput, 0);
    conversions->addSeparator();
    // Adds a submenu with one entry per count. The append flag is the only difference between the
    // two submenus in what the handler passes on.
    const auto points = [&](const char* title, bool append, std::initializer_list<std::int64_t> counts) {
        QMenu* menu = conversions->addMenu(title);
        for (std::int64_t count : counts) {
            // The number shown is also the number passed: choosing 10 in the append submenu calls
            // addMapPoints with 10 and true.
            QAction* item = menu->addAction(QString::number(count));
            QObject::connect(item, &QAction::triggered, &window, [&window, services, count, append] {
                addMapPoints(count, append, commandConversions(window), services.alerts, services.saveShow);
            });
        }
    };
    points("Create Map/Distance Points", false, {2, 3, 4, 5, 10, 20});
    points("Append Map/Distance Points", true, {1, 2, 5, 10});
}

// The handlers keep references to the commands and the pasteboard, so both must outlive the
// window. The show is fetched through the function at each opening, so it may be replaced in
// between.
void installOutlineContextMenu(MainWindow& window, OutlineCommands& commands, const Pasteboard& pasteboard,
                               std::function<Settings&()> show) {
    // The Edit outline's view must already exist, as the menu policy and the request signal are
    // set on it below.
    QTreeView* view = window.outlineView(Outline::edit);
    auto* menu = new QMenu(&window);
    menu->setObjectName("OutlineContextMenu");
    QObject::connect(menu->addAction("Copy"), &QAction::triggered, &window, [&commands] { commands.copy(); });
    QObject::connect(menu->addAction("Paste"), &QAction::triggered, &window, [&commands] { commands.paste(); });
    QMenu* pasteInto = menu->addMenu("Paste Into");
    pasteInto->setObjectName("PasteIntoMenu");
    // Two names are in play: the one on the submenu selects the branch in outlineMenuWillOpen,
    // while this one identifies its entry among the parent menu's actions.
    pasteInto->menuAction()->setObjectName("pasteInto");
    const std::pair<const char*, const char*> fields[] = {{"inputOutput", "Paste Input/Output..."},
                                                          {"inputExtents", "Paste Input Extents..."},
                                                          {"offsets", "Paste Offsets..."},
                                                          {"logicTime", "Paste Logic Time..."},
                                                          {"inhibitLevel", "Paste Inhibit Level..."}};
    for (const auto& [identifier, title] : fields) {
        QAction* item = pasteInto->addAction(title);
        // The same identifier is compared with the names from pasteIntoSubmenuStates and handed to
        // pasteInto, so changing it in one place only would break the match.
        item->setObjectName(identifier);
        QObject::connect(item, &QAction::triggered, &window, [&commands, identifier = std::string(identifier),
                                                              title = std::string(title)] {
            commands.pasteInto(identifier, title);
        });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction("Add Conversion Group"), &QAction::triggered, &window,
                     [&commands] { commands.addConversionGroup(); });
    QObject::connect(menu->addAction("Create Conversion Group from selection"), &QAction::triggered, &window,
                     [&commands] { commands.addConversionGroupFromSelection(); });
    menu->addSeparator();
    QObject::connect(menu->addAction("Delete"), &QAction::triggered, &window, [&commands] { commands.deleteItems(); });

    // Both menus share this handler, and the object name tells them apart. The submenu therefore
    // gets its states when it opens itself, not when its parent does.
    for (QMenu* opening : {menu, pasteInto})
        QObject::connect(opening, &QMenu::aboutToShow, &window,
                         [opening, &pasteboard, show] { outlineMenuWillOpen(*opening, pasteboard, show()); });
    // A chosen item runs after the menu hides, so the clicked row is let go only afterwards.
    QObject::connect(menu, &QMenu::aboutToHide, &window, [&window] {
        QTimer::singleShot(0, &window, [&window] { window.setClickedRow(Outline::edit, std::nullopt); });
    });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, &window, [&window, view, menu](const QPoint& at) {
        const QModelIndex index = view->indexAt(at);
        // Set before the popup, so the row is already in place when the menu's opening handler and
        // the commands run. A click below the last row gives an invalid index, which clears the
        // clicked row.
        window.setClickedRow(Outline::edit,
                             index.isValid() ? Uuid::fromString(index.data(kIdentifierRole).toString().toStdString())
                                             : std::nullopt);
        // A scroll area reports this position in viewport coordinates, so the viewport has to map
        // it; mapping through the view would shift the menu by the header and frame. popup()
        // returns at once and the choice arrives later as a signal.
        menu->popup(view->viewport()->mapToGlobal(at));
    });
}

void outlineMenuWillOpen(QMenu& menu, const Pasteboard& pasteboard, const Settings& show) {
    const ConversionList all = show.conversions();
    if (menu.objectName() == "OutlineContextMenu") {
        // Without a value the entries keep the state they had; only a definite true or false is
        // applied.
        const std::optional<bool> enabled = pasteIntoEntriesEnabled(pasteboard, all);
        if (!enabled) return;
        for (QAction* action : menu.actions())
            for (const char* identifier : kPasteIntoItems)
                if (action->objectName() == identifier) action->setEnabled(*enabled);
    } else if (menu.objectName() == "PasteIntoMenu") {
        // States are matched to entries by object name, and an identifier that has no entry here
        // is passed over.
        for (const auto& [identifier, enabled] : pasteIntoSubmenuStates(pasteboard, all)) {
            for (QAction* action : menu.actions()) {
                if (action->objectName() != QString::fromStdString(identifier)) continue;
                action->setEnabled(enabled);
                // The five names differ, so the first match is the only one.
                break;
            }
        }
    }
}

}  // namespace pelomar
