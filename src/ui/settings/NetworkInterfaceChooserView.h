#pragma once

#include <functional>

#include <QFrame>

#include "shell/settings/NetworkInterfaceChooser.h"

class QLabel;
class QTableWidget;

namespace pelomar {

// The interface chooser's popup: one "use" box per device interface, labelled by its name,
// and the hint below. Every click on a box or a name goes straight to the chooser; the popup
// closes on a click outside it.
class NetworkInterfaceChooserView final : public QFrame {
public:
    explicit NetworkInterfaceChooserView(NetworkInterfaceChooser& chooser, QWidget* parent = nullptr);
    // Run after each click, once the chooser has written the list (the pane redraws its row).
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // Every box again from the edited system's list.
    void reload();
    QTableWidget* table() const { return table_; }
    QLabel* advisory() const { return advisory_; }
    // What a click on the box of `row` does; `extend` is the Ctrl modifier.
    void click(int row, bool on, bool extend);

private:
    NetworkInterfaceChooser& chooser_;
    std::function<void()> changed_;
    QTableWidget* table_;
    QLabel* advisory_;
};

}  // namespace pelomar
