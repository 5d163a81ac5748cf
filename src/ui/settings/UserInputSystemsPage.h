#pragma once

#include <QTableWidget>
#include <QWidget>

#include "shell/settings/UserInputSettingCell.h"
#include "shell/settings/UserInputSystemsPane.h"

class QPushButton;

namespace pelomar {

// The user-input-systems table: rows move by dragging them within the table, and a
// right-click names the clicked row without changing the selection.
class UserInputSystemsTable final : public QTableWidget {
public:
    static constexpr const char* kMimeType = "application/x-pelomar-user-input-systems";

    explicit UserInputSystemsTable(UserInputSystemsPane& pane, QWidget* parent = nullptr);
    // Called once a drop has been handed to the pane.
    void setDropped(std::function<void()> dropped) { dropped_ = std::move(dropped); }

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    UserInputSystemsPane& pane_;
    std::function<void()> dropped_;
};

// The user-input-system tab: the systems table with its kind and input-type popups, and the
// selected system's own settings below it. Every edit is handed to the pane; the tables are
// rebuilt from the show after it.
class UserInputSystemsPage final : public QWidget {
public:
    explicit UserInputSystemsPage(UserInputSystemsPane& pane, QWidget* parent = nullptr);

    QTableWidget* systemsTable() const { return systems_; }
    QTableWidget* settingsTable() const { return settings_; }
    QPushButton* addButton() const { return add_; }
    // Rebuilds both tables, keeping the selection.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadSettings();
    void reloadLater();
    void addEditActions(QTableWidget* table, UserInputPaneTable which);
    void showContextMenu(const QPoint& position);

    UserInputSystemsPane& pane_;
    UserInputSystemsTable* systems_;
    QTableWidget* settings_;
    QPushButton* add_;
    bool filling_ = false;  // item changes made while rebuilding are no edits
};

}  // namespace pelomar
