#include "ui/settings/InputSystemsPage.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/settings/NetworkInterfaceChooserView.h"
#include "ui/settings/TableCellViews.h"

namespace pelomar {

namespace {

enum Column { enabledColumn, interfaceColumn, portColumn, typeColumn };

QString settingText(const InputOutputSetting::Value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
    if (const auto* number = std::get_if<std::int64_t>(&value)) return QString::number(*number);
    if (const auto* real = std::get_if<double>(&value)) return QString::number(*real, 'g', 17);
    return {};
}

}  // namespace

InputSystemsPage::InputSystemsPage(InputSystemsPane& pane, QWidget* parent)
    : QWidget(parent), pane_(pane), systems_(new QTableWidget(this)), settings_(new QTableWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enable and configure input systems.", this));
    systems_->setObjectName("inputSystemsTable");
    systems_->setColumnCount(4);
    systems_->setHorizontalHeaderLabels({"Enabled", "Interface", "Port", "Type"});
    systems_->verticalHeader()->hide();
    systems_->horizontalHeader()->setStretchLastSection(true);
    systems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    systems_->setSelectionMode(QAbstractItemView::SingleSelection);
    systems_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    layout->addWidget(systems_, 3);
    settings_->setObjectName("additionalSettingsTable");
    settings_->setColumnCount(2);
    settings_->setHorizontalHeaderLabels({"", ""});
    settings_->setColumnWidth(0, 120);
    settings_->verticalHeader()->hide();
    settings_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(settings_, 1);

    QObject::connect(systems_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (filling_) return;
        const auto rows = systems_->selectionModel()->selectedRows();
        pane_.setSelectedRow(rows.isEmpty() ? std::nullopt : std::optional<std::size_t>(rows.front().row()));
        reloadSettings();
    });
    QObject::connect(systems_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != portColumn) return;
        if (!pane_.commitText("port", item->text().toStdString(), InputPaneTable::systems)) return;
        // The item is still in use by the edit that changed it: put the stored ports back
        // into it rather than rebuilding the table under it.
        filling_ = true;
        item->setText(QString::fromStdString(pane_.portText(static_cast<std::size_t>(item->row()))));
        filling_ = false;
    });
    QObject::connect(settings_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != 1) return;
        const std::string key = item->data(Qt::UserRole).toString().toStdString();
        if (pane_.commitText(key, item->text().toStdString(), InputPaneTable::additionalSettings))
            QMetaObject::invokeMethod(this, [this] { reloadSettings(); }, Qt::QueuedConnection);
    });
}

void InputSystemsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pane_.appeared();
    reload();
}

void InputSystemsPage::reload() {
    filling_ = true;
    pane_.reload();
    const int rows = static_cast<int>(pane_.rowCount());
    systems_->setRowCount(0);  // drops the old rows' cell widgets
    systems_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const auto at = static_cast<std::size_t>(row);
        auto* enabled = new CheckTableCellView;
        auto* box = new QCheckBox;
        enabled->setCheck(box);
        enabled->apply({.kind = CellKind::check, .identifier = "enabled", .checked = pane_.isEnabled(at)});
        QObject::connect(box, &QCheckBox::clicked, this, [this, at](bool on) {
            pane_.changeEnabled(at, on);
            reload();
        });
        systems_->setCellWidget(row, enabledColumn, enabled);

        if (const auto title = pane_.interfaceTitle(at)) {
            auto* cell = new ButtonTableCellView;
            cell->setButton(new QPushButton);
            cell->apply({.kind = CellKind::button, .identifier = "interface", .title = title->empty() ? "Choose" : *title});
            QObject::connect(cell->button(), &QPushButton::clicked, this, [this, row] { openInterfaceChooser(row); });
            systems_->setCellWidget(row, interfaceColumn, cell);
        }
        auto* port = new QTableWidgetItem(QString::fromStdString(pane_.portText(at)));
        if (port->text().isEmpty()) port->setFlags(Qt::ItemIsEnabled);
        systems_->setItem(row, portColumn, port);
        auto* type = new QTableWidgetItem(QString::fromStdString(pane_.typeName(at)));
        type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        systems_->setItem(row, typeColumn, type);
    }
    if (const auto selected = pane_.selectedRow()) systems_->selectRow(static_cast<int>(*selected));
    systems_->resizeColumnsToContents();
    filling_ = false;
    reloadSettings();
}

void InputSystemsPage::reloadSettings() {
    filling_ = true;
    const auto rows = pane_.additionalSettings();
    settings_->clearContents();
    settings_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const InputOutputSetting& setting = rows[static_cast<std::size_t>(row)];
        auto* title = new QTableWidgetItem(QString::fromStdString(setting.key));
        title->setFlags(Qt::ItemIsEnabled);
        if (setting.tooltip) title->setToolTip(QString::fromStdString(*setting.tooltip));
        settings_->setItem(row, 0, title);
        if (std::holds_alternative<bool>(setting.object)) continue;
        auto* value = new QTableWidgetItem(settingText(setting.object));
        value->setData(Qt::UserRole, QString::fromStdString(setting.key));
        if (setting.tooltip) value->setToolTip(QString::fromStdString(*setting.tooltip));
        value->setFlags(setting.editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
        settings_->setItem(row, 1, value);
    }
    filling_ = false;
}

void InputSystemsPage::openInterfaceChooser(int row) {
    chooser_ = pane_.makeInterfaceChooser(static_cast<std::size_t>(row));
    if (!chooser_) return;
    reload();  // the row is selected alone
    auto* popup = new NetworkInterfaceChooserView(*chooser_, this);
    popup->setWindowFlags(Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setChanged([this] { reload(); });
    const QRect cell = systems_->visualRect(systems_->model()->index(row, interfaceColumn));
    popup->resize(300, 260);
    popup->move(systems_->viewport()->mapToGlobal(cell.topRight()));
    popup->show();
}

}  // namespace pelomar
