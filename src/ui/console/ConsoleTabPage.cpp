/*
 * Builds the console page, with the link settings and status above the fixtures, parameters and
 * channels tables, and hands the operator's commands to a shared controller. The controller
 * answers through the show and select methods. What they write isn't taken for operator input,
 * because the handlers use signals that only the operator causes, the line edits' modified flag,
 * or selecting_. Calls about a table carry a PatchTable value, which also indexes tables_. The
 * constructor ends by giving the controller its view, and the destructor takes it back.
 */
#include "ui/console/ConsoleTabPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/ChannelListParser.h"
#include "model/Console.h"
#include "shell/ports/NamedColors.h"
#include "shell/console/ParameterSelectorModel.h"
#include "ui/console/ParameterSelectorDialog.h"
#include "ui/console/PhysicalDataPopover.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/ControlTableView.h"
#include "ui/kit/EditKeys.h"
#include "ui/kit/InfoPopover.h"

namespace pelomar {

namespace {

// A string_view need not end in a null character, so the length is passed along.
QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

// An entry without a title becomes a separator. The identifier becomes the action's object name,
// which the triggered handler and updateActions compare with literal strings, so a name changed
// here must change there too.
constexpr struct {
    const char* title;
    const char* identifier;
} kActionItems[] = {
    {"Connect to Console", "ConsoleActionMenuConsoleConnect"},
    {nullptr, nullptr},
    {"Sync all channels with console", "ConsoleActionMenuConsoleSyncChannels"},
    {"Sync selected channels with console", "ConsoleActionMenuConsoleSyncChannelsSelected"},
    {"Sync capture set targets with console", "ConsoleActionMenuConsoleSyncTargets"},
};

}  // namespace

ConsoleTabPage::ConsoleTabPage(std::shared_ptr<ConsoleTabController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
    auto* layout = new QVBoxLayout(this);

    auto* link = new QGroupBox("Console", this);
    auto* linkLayout = new QHBoxLayout(link);
    auto* form = new QFormLayout;
    consoleType_ = new QComboBox(link);
    consoleType_->setObjectName("consolesButton");
    consoleType_->setMaximumWidth(260);
    // Items are added in table order because the chosen item's index goes to changeConsole as it
    // is.
    for (const ConsoleTypeRow& row : consoleTypeTable()) consoleType_->addItem(text(row.title));
    form->addRow("Console:", consoleType_);
    const char* names[] = {"hostname", "sneakTime", "oscUser"};
    const char* labels[] = {"Host:", "Sneak Time (s):", "OSC User:"};
    // The loop index is cast to ConsoleLinkField and linkField casts it back, so the names and
    // labels must follow that enum's order.
    for (int i = 0; i < 3; ++i) {
        // No validator: a refusing one would swallow the end of editing.
        fields_[i] = new QLineEdit(link);
        fields_[i]->setObjectName(names[i]);
        fields_[i]->setMaximumWidth(260);
        form->addRow(labels[i], fields_[i]);
        const auto field = static_cast<ConsoleLinkField>(i);
        connect(fields_[i], &QLineEdit::editingFinished, this, [this, field] { commitIfEdited(field); });
    }
    oscVersion_ = new QComboBox(link);
    oscVersion_->setObjectName("oscVersion");
    oscVersion_->setMaximumWidth(260);
    // showLinkFields selects an item by the numeric value of the framing, so the table's rows must
    // be in the order of those values.
    for (const OSCStreamFramingRow& row : oscStreamFramingTable()) oscVersion_->addItem(text(row.title));
    form->addRow("OSC Version:", oscVersion_);
    subscribe_ = new QCheckBox("Subscribe for changes", link);
    subscribe_->setObjectName("subscribeForChanges");
    form->addRow("", subscribe_);
    linkLayout->addLayout(form);

    auto* side = new QVBoxLayout;
    auto* statusRow = new QHBoxLayout;
    statusLight_ = new QLabel(link);
    statusLight_->setObjectName("consoleStatus");
    statusLight_->setFixedSize(14, 14);
    status_ = new QLabel(link);
    status_->setObjectName("connectionStatus");
    progress_ = new QProgressBar(link);
    progress_->setObjectName("connectionProgress");
    // An empty range makes the bar a busy indicator with no percentage; showStatus shows it only
    // while something is under way.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(80);
    progress_->setTextVisible(false);
    progress_->hide();
    statusRow->addWidget(statusLight_);
    statusRow->addWidget(status_);
    statusRow->addWidget(progress_);
    statusRow->addStretch(1);
    side->addLayout(statusRow);
    actionsButton_ = new QToolButton(link);
    actionsButton_->setObjectName("actionsButton");
    actionsButton_->setText("Actions");
    actionsButton_->setPopupMode(QToolButton::InstantPopup);
    actions_ = new QMenu(actionsButton_);
    for (const auto& item : kActionItems) {
        if (!item.title) {
            actions_->addSeparator();
            continue;
        }
        QAction* action = actions_->addAction(item.title);
        action->setObjectName(item.identifier);
    }
    actions_->addSeparator();
    QMenu* create = actions_->addMenu("Create conversions");
    create->setObjectName("ConsoleActionMenuCreateConversions");
    // The kind travels in the action's data as an int and is cast back when the entry is chosen,
    // so the entries can be reordered or retitled freely.
    for (const ChannelConversionEntry& entry : channelConversionEntries()) {
        QAction* action = create->addAction(text(entry.title));
        action->setData(static_cast<int>(entry.kind));
    }
    // Qt also reports a submenu's choice through the parent menu's triggered signal. These entries
    // have no object name, so the parent's handler matches none of them and the command runs once.
    connect(create, &QMenu::triggered, this, [this](QAction* action) {
        controller_->createConversionsForChannels(static_cast<ChannelConversionKind>(action->data().toInt()));
    });
    actions_->addAction("Remove conversions")->setObjectName("ConsoleActionMenuRemoveConversions");
    actions_->addAction("Link conversions")->setObjectName("ConsoleActionMenuLinkConversions");
    actionsButton_->setMenu(actions_);
    side->addWidget(actionsButton_, 0, Qt::AlignLeft);
    captureSets_ = new QPushButton("Capture Sets", link);
    captureSets_->setObjectName("captureSets");
    side->addWidget(captureSets_, 0, Qt::AlignLeft);
    // A click does nothing while no handler is set.
    connect(captureSets_, &QPushButton::clicked, this, [this] {
        if (openCaptureSets_) openCaptureSets_();
    });
    auto* info = new QPushButton("?", link);
    info->setObjectName("info");
    info->setFixedWidth(28);
    side->addWidget(info, 0, Qt::AlignLeft);
    side->addStretch(1);
    linkLayout->addSpacing(24);
    linkLayout->addLayout(side);
    linkLayout->addStretch(1);
    layout->addWidget(link);

    auto* syntax = new QLabel(ConsoleTabController::kOutputSyntax, this);
    syntax->setObjectName("outputSyntax");
    syntax->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(syntax);

    // Each table with the buttons that add to it.
    auto withButtons = [this](QTableView* table, std::initializer_list<std::pair<const char*, const char*>> buttons,
                              QWidget* extra = nullptr) {
        // The table and buttons move into the new box, and a splitter then takes the box. `extra`
        // goes before the buttons, which puts the channel list entry to the left of "Add Channel".
        auto* box = new QWidget(this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->addWidget(table, 1);
        auto* row = new QHBoxLayout;
        if (extra) row->addWidget(extra);
        for (const auto& [title, name] : buttons) {
            auto* button = new QPushButton(title, box);
            button->setObjectName(name);
            row->addWidget(button);
        }
        row->addStretch(1);
        boxLayout->addLayout(row);
        return box;
    };
    channelList_ = new QLineEdit(this);
    channelList_->setObjectName("channelList");
    channelList_->setPlaceholderText("1>2+3+4>20-15>16");
    channelList_->setMinimumWidth(220);
    // Qt's default of 32,767 would cut a long pasted list short without a word.
    channelList_->setMaxLength(static_cast<int>(ChannelListParser::kMaximumLength));
    auto* tables = new QSplitter(Qt::Vertical, this);
    auto* top = new QSplitter(Qt::Horizontal, tables);
    top->addWidget(withButtons(makeTable(PatchTable::fixtures, controller_->fixturesModel(), false),
                               {{"Add Fixture", "addFixture"}, {"Copy Fixture", "copyFixture"}}));
    top->addWidget(withButtons(makeTable(PatchTable::parameters, controller_->parametersModel(), true),
                               {{"Add Parameter", "addParameter"}}));
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);
    tables->addWidget(top);
    tables->addWidget(withButtons(makeTable(PatchTable::channels, controller_->channelsModel(), true),
                                  {{"Add Channel", "addChannel"}}, channelList_));
    layout->addWidget(tables, 1);

    // Finds the buttons that withButtons made by their object names, so this must come after the
    // tables are built, and the names must be unique within the page.
    auto buttonNamed = [this](const char* name) { return findChild<QPushButton*>(name); };
    // Return in the list entry and the button do the same thing. The text stays until the
    // controller calls clearChannelList.
    auto addChannels = [this] { controller_->addChannel(channelList_->text().toStdString()); };
    connect(buttonNamed("addChannel"), &QPushButton::clicked, this, addChannels);
    connect(channelList_, &QLineEdit::returnPressed, this, addChannels);
    connect(buttonNamed("addFixture"), &QPushButton::clicked, this, [this] { controller_->addFixture(); });
    connect(buttonNamed("copyFixture"), &QPushButton::clicked, this, [this] { controller_->copyFixture(); });
    addParameter_ = buttonNamed("addParameter");
    connect(addParameter_, &QPushButton::clicked, this, [this] { controller_->addParameter(); });
    // The three handlers are copy, paste and delete, in that order. They act on the table that has
    // the focus and pass nullopt because no row was clicked, unlike the context menu.
    addEditShortcuts(
        *this, [this] { onFocusedTable([this](PatchTable t) { controller_->copyRows(t, std::nullopt); }); },
        [this] { onFocusedTable([this](PatchTable t) { controller_->paste(t); }); },
        [this] { onFocusedTable([this](PatchTable t) { controller_->deleteRows(t, std::nullopt); }); });

    // activated comes only from the operator's choice, not from setCurrentIndex, so showing a
    // stored setting doesn't send it back as a change. The check box uses clicked for the same
    // reason.
    connect(consoleType_, &QComboBox::activated, this,
            [this](int index) { controller_->changeConsole(static_cast<std::size_t>(index)); });
    connect(oscVersion_, &QComboBox::activated, this,
            [this](int index) { controller_->changeOSCVersion(static_cast<std::size_t>(index)); });
    connect(subscribe_, &QCheckBox::clicked, this, [this](bool on) { controller_->changeSubscribeForChanges(on); });
    // Title and enabled state are fetched just before the menu opens, so nothing has to update
    // them while it is closed.
    connect(actions_, &QMenu::aboutToShow, this, [this] { updateActions(); });
    connect(actions_, &QMenu::triggered, this, [this](QAction* action) {
        const QString name = action->objectName();
        if (name == "ConsoleActionMenuConsoleConnect") controller_->connectToConsole();
        if (name == "ConsoleActionMenuConsoleSyncChannels") controller_->syncChannelsWithConsole(false);
        if (name == "ConsoleActionMenuConsoleSyncChannelsSelected") controller_->syncChannelsWithConsole(true);
        if (name == "ConsoleActionMenuConsoleSyncTargets") controller_->syncCaptureSetsWithConsole();
        if (name == "ConsoleActionMenuRemoveConversions") controller_->removeConversionsForChannels();
        if (name == "ConsoleActionMenuLinkConversions") controller_->linkConversionsToChannels();
    });
    connect(info, &QPushButton::clicked, this, [info] { InfoPopover::present(info, ConsoleTabController::kInfoText); });

    // Comes last: from here the controller can call the show methods, which use the widgets and
    // tables made above.
    controller_->setView(this);
    controller_->viewDidLoad();
}

// The controller is shared and may outlive the page, so it must not keep a pointer to it.
ConsoleTabPage::~ConsoleTabPage() { controller_->setView(nullptr); }

// Makes one of the three tables and records it in tables_ under its PatchTable value, which must
// match the order of `names`. `multiple` allows several rows to be selected.
QTableView* ConsoleTabPage::makeTable(PatchTable which, QAbstractItemModel& model, bool multiple) {
    auto* view = new ControlTableView(this);
    const char* names[] = {"fixturesTableView", "parametersTableView", "channelsTableView"};
    view->setObjectName(names[static_cast<int>(which)]);
    // Has to precede the connection to selectionModel() below, because setting a model gives the
    // view a new selection model.
    view->setModel(&model);
    view->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    useEditKeys(*view);
    view->setButtonPressed([this, which](const QModelIndex& index) {
        controller_->openPhysicalData(which, static_cast<std::size_t>(index.row()));
    });
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, which](const QPoint& position) { showTableMenu(which, position); });
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setDefaultSectionSize(88);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view, which] {
        // Selections made by selectRows come from the controller and aren't reported back to it.
        if (selecting_) return;
        std::vector<std::size_t> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            rows.push_back(static_cast<std::size_t>(index.row()));
        controller_->setSelectedRows(which, std::move(rows));
    });
    tables_[static_cast<int>(which)] = view;
    return view;
}

QTableView* ConsoleTabPage::table(PatchTable which) const { return tables_[static_cast<int>(which)]; }
QLineEdit* ConsoleTabPage::linkField(ConsoleLinkField field) const { return fields_[static_cast<int>(field)]; }

// setText clears a line edit's modified flag, so filled-in values are not committed when the
// operator merely passes through a field. Typing not yet committed is overwritten.
void ConsoleTabPage::showLinkFields(const ConsoleLinkFields& fields) {
    linkField(ConsoleLinkField::hostname)->setText(QString::fromStdString(fields.hostname));
    linkField(ConsoleLinkField::oscUser)->setText(QString::fromStdString(fields.oscUser));
    linkField(ConsoleLinkField::sneakTime)->setText(QString::fromStdString(fields.sneakTime));
    subscribe_->setChecked(fields.subscribe);
    oscVersion_->setCurrentIndex(static_cast<int>(fields.oscVersion));
}

void ConsoleTabPage::showLinkField(ConsoleLinkField field, const std::string& shown) {
    linkField(field)->setText(QString::fromStdString(shown));
}

void ConsoleTabPage::showStatus(const ConsoleStatusDisplay& shown) {
    status_->setText(QString::fromStdString(shown.text));
    // A status without a tint gets the palette's placeholder colour, which follows the theme.
    const QColor tint = shown.tint.empty() ? palette().color(QPalette::PlaceholderText)
                                           : assetColor(namedColor(shown.tint));
    // The radius is half of the label's fixed 14 pixels, which makes the square a round light.
    statusLight_->setStyleSheet(QStringLiteral("background:%1;border-radius:7px;").arg(tint.name()));
    progress_->setVisible(shown.spinning);
}

// Makes `rows` the table's whole selection; an empty list clears it.
void ConsoleTabPage::selectRows(PatchTable which, const std::vector<std::size_t>& rows) {
    QTableView* view = table(which);
    // A table that hasn't been made yet has no entry in tables_, and the call then does nothing.
    if (!view) return;
    selecting_ = true;
    QItemSelection selection;
    const int last = view->model()->columnCount() - 1;
    // Each range spans all columns, because the selection handler reads selectedRows(), which
    // skips partly selected rows. With 5 columns, rows 1 and 3 become (1,0) to (1,4) and (3,0) to
    // (3,4).
    for (std::size_t row : rows)
        selection.select(view->model()->index(static_cast<int>(row), 0),
                         view->model()->index(static_cast<int>(row), last));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    selecting_ = false;
}

// Sends a link field to the controller only if the operator has changed it since it was last
// filled in or committed.
void ConsoleTabPage::commitIfEdited(ConsoleLinkField field) {
    QLineEdit* edit = linkField(field);
    if (!edit->isModified()) return;
    // Cleared before the commit: if the controller's answer moves the focus, editingFinished fires
    // again and the second call finds nothing to do.
    edit->setModified(false);
    controller_->commitLinkField(field, edit->text().toStdString());
}

// Commits typing that is still open in a link field without waiting for the focus to leave it.
// Unchanged fields send nothing, so repeated calls do no harm.
void ConsoleTabPage::endEditing() {
    for (int i = 0; i < 3; ++i) commitIfEdited(static_cast<ConsoleLinkField>(i));
}

void ConsoleTabPage::updateActions() {
    const ConsoleActionsMenu menu = controller_->actionsMenu();
    for (QAction* action : actions_->actions()) {
        const QString name = action->objectName();
        if (name == "ConsoleActionMenuConsoleConnect") action->setText(QString::fromStdString(menu.connectTitle));
        else if (name.startsWith("ConsoleActionMenuConsoleSync")) action->setEnabled(menu.syncsEnabled);
    }
}

// Runs at each showing of the page, with the refresh for the open show ahead of viewAppeared.
void ConsoleTabPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->refreshForOpenedShow();
    controller_->viewAppeared();
}

std::optional<PatchTable> ConsoleTabPage::focusedTable() const {
    QAbstractItemView* view = focusedItemView(window());
    // Without the null test, a window with no focused table would match a slot of tables_ that is
    // still empty.
    for (int t = 0; t < 3; ++t)
        if (view && view == tables_[t]) return static_cast<PatchTable>(t);
    return std::nullopt;
}

// Does nothing when the focus is outside the three tables, for example in a link field.
void ConsoleTabPage::onFocusedTable(const std::function<void(PatchTable)>& command) {
    if (const auto table = focusedTable()) command(*table);
}

void ConsoleTabPage::showTableMenu(PatchTable which, const QPoint& position) {
    QTableView* view = table(which);
    // Qt gives the position in viewport coordinates for scrolling views, which is what indexAt
    // expects and why the viewport maps it to the screen below. A click below the last row gives
    // no index, and `clicked` is then nullopt.
    const QModelIndex index = view->indexAt(position);
    const std::optional<std::size_t> clicked =
        index.isValid() ? std::optional(static_cast<std::size_t>(index.row())) : std::nullopt;
    view->setFocus(Qt::PopupFocusReason);
    QMenu menu(view);
    QAction* copy = menu.addAction("Copy");
    QAction* paste = menu.addAction("Paste");
    QAction* remove = menu.addAction("Delete");
    // exec waits for the choice and returns null when the menu is dismissed, so none of the tests
    // below match. Paste takes no row, so it does the same wherever the click was.
    QAction* chosen = menu.exec(view->viewport()->mapToGlobal(position));
    if (chosen == copy) controller_->copyRows(which, clicked);
    if (chosen == paste) controller_->paste(which);
    if (chosen == remove) controller_->deleteRows(which, clicked);
}

void ConsoleTabPage::clearChannelList() { channelList_->clear(); }

void ConsoleTabPage::setAddParameterEnabled(bool enabled) {
    if (addParameter_) addParameter_->setEnabled(enabled);
}

// open() returns at once, so the result arrives through the callback. That holds its own share of
// the controller, which therefore stays alive as long as the callback does.
void ConsoleTabPage::openParameterSelector(std::shared_ptr<ParameterSelectorModel> model) {
    auto* dialog = new ParameterSelectorDialog(
        std::move(model), [controller = controller_](const ParameterSelectorModel& chosen) {
            controller->createFromSelector(chosen);
        },
        this);
    dialog->open();
}

void ConsoleTabPage::openPhysicalData(PatchTable which, std::size_t row, std::shared_ptr<PhysicalDataEditor> editor) {
    QTableView* view = table(which);
    // Fixtures have their own column layout; parameters and channels share ChannelColumn.
    const int column = which == PatchTable::fixtures ? static_cast<int>(FixtureColumn::physicalData)
                                                     : static_cast<int>(ChannelColumn::physicalData);
    // visualRect is relative to the viewport, so its corner is mapped to the screen for the
    // popover while its size stays the same.
    const QRect cell = view->visualRect(view->model()->index(static_cast<int>(row), column));
    PhysicalDataPopover::present(std::move(editor), view,
                                 QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
}

}  // namespace pelomar
