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
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/Console.h"
#include "shell/ports/NamedColors.h"
#include "shell/ports/TableCellRoles.h"
#include "ui/kit/ColorAssets.h"
#include "ui/kit/InfoPopover.h"
#include "ui/kit/TableCellDelegate.h"

namespace pelomar {

namespace {

QString text(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

// A press on a check box or pop-up is that control's; the model takes the rows it acts on
// from the selection as it stands at the press.
class PatchTableView final : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        const std::optional<TableCellKind> kind = tableCellKind(index);
        if (event->button() != Qt::LeftButton || !kind ||
            !(index.flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
            return QTableView::mousePressEvent(event);
        if (*kind == TableCellKind::check) {
            const bool on = index.data(Qt::CheckStateRole).toInt() != Qt::Checked;
            model()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        } else {
            edit(index);
        }
        event->accept();
    }
};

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
    for (const ConsoleTypeRow& row : consoleTypeTable()) consoleType_->addItem(text(row.title));
    form->addRow("Console:", consoleType_);
    const char* names[] = {"hostname", "sneakTime", "oscUser"};
    const char* labels[] = {"Host:", "Sneak Time (s):", "OSC User:"};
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
    actionsButton_->setMenu(actions_);
    side->addWidget(actionsButton_, 0, Qt::AlignLeft);
    captureSets_ = new QPushButton("Capture Sets", link);
    captureSets_->setObjectName("captureSets");
    side->addWidget(captureSets_, 0, Qt::AlignLeft);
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

    auto* tables = new QSplitter(Qt::Vertical, this);
    auto* top = new QSplitter(Qt::Horizontal, tables);
    top->addWidget(makeTable(PatchTable::fixtures, controller_->fixturesModel(), false));
    top->addWidget(makeTable(PatchTable::parameters, controller_->parametersModel(), true));
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);
    tables->addWidget(top);
    tables->addWidget(makeTable(PatchTable::channels, controller_->channelsModel(), true));
    layout->addWidget(tables, 1);

    connect(consoleType_, &QComboBox::activated, this,
            [this](int index) { controller_->changeConsole(static_cast<std::size_t>(index)); });
    connect(oscVersion_, &QComboBox::activated, this,
            [this](int index) { controller_->changeOSCVersion(static_cast<std::size_t>(index)); });
    connect(subscribe_, &QCheckBox::clicked, this, [this](bool on) { controller_->changeSubscribeForChanges(on); });
    connect(actions_, &QMenu::aboutToShow, this, [this] { updateActions(); });
    connect(actions_, &QMenu::triggered, this, [this](QAction* action) {
        const QString name = action->objectName();
        if (name == "ConsoleActionMenuConsoleConnect") controller_->connectToConsole();
        if (name == "ConsoleActionMenuConsoleSyncChannels") controller_->syncChannelsWithConsole(false);
        if (name == "ConsoleActionMenuConsoleSyncChannelsSelected") controller_->syncChannelsWithConsole(true);
        if (name == "ConsoleActionMenuConsoleSyncTargets") controller_->syncCaptureSetsWithConsole();
    });
    connect(info, &QPushButton::clicked, this, [info] { InfoPopover::present(info, ConsoleTabController::kInfoText); });

    controller_->setView(this);
    controller_->viewDidLoad();
}

ConsoleTabPage::~ConsoleTabPage() { controller_->setView(nullptr); }

QTableView* ConsoleTabPage::makeTable(PatchTable which, QAbstractItemModel& model, bool multiple) {
    auto* view = new PatchTableView(this);
    const char* names[] = {"fixturesTableView", "parametersTableView", "channelsTableView"};
    view->setObjectName(names[static_cast<int>(which)]);
    view->setModel(&model);
    // One delegate per view: a view takes every editor its delegate reports as its own.
    view->setItemDelegate(new TableCellDelegate(view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setDefaultSectionSize(88);
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view, which] {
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
    const QColor tint = shown.tint.empty() ? palette().color(QPalette::PlaceholderText)
                                           : assetColor(namedColor(shown.tint));
    statusLight_->setStyleSheet(QStringLiteral("background:%1;border-radius:7px;").arg(tint.name()));
    progress_->setVisible(shown.spinning);
}

void ConsoleTabPage::selectRows(PatchTable which, const std::vector<std::size_t>& rows) {
    QTableView* view = table(which);
    if (!view) return;
    selecting_ = true;
    QItemSelection selection;
    const int last = view->model()->columnCount() - 1;
    for (std::size_t row : rows)
        selection.select(view->model()->index(static_cast<int>(row), 0),
                         view->model()->index(static_cast<int>(row), last));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    selecting_ = false;
}

void ConsoleTabPage::commitIfEdited(ConsoleLinkField field) {
    QLineEdit* edit = linkField(field);
    if (!edit->isModified()) return;
    edit->setModified(false);
    controller_->commitLinkField(field, edit->text().toStdString());
}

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

void ConsoleTabPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    controller_->refreshForOpenedShow();
    controller_->viewAppeared();
}

}  // namespace pelomar
