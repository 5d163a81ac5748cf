#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QFrame>

class QComboBox;
class QLineEdit;

namespace pelomar {

class PhysicalDataEditor;
enum class PhysicalComponent;

// The popover of a fixture's hang-to-focus or a channel's pose and rotation scheme. Each
// field commits when its edit ends, and an edit still open commits when the popover hides
// (a click outside closes it). It deletes itself when closed.
class PhysicalDataPopover final : public QFrame {
public:
    PhysicalDataPopover(std::shared_ptr<PhysicalDataEditor> editor, QWidget* parent);
    ~PhysicalDataPopover() override;

    // Opens the popover right of `cell` (in global coordinates).
    static PhysicalDataPopover* present(std::shared_ptr<PhysicalDataEditor> editor, QWidget* anchor, QRect cell);

    QLineEdit* field(PhysicalComponent component) const;
    QComboBox* rotationScheme() const { return scheme_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void commit(PhysicalComponent component, QLineEdit* field);

    std::shared_ptr<PhysicalDataEditor> editor_;
    std::vector<std::pair<PhysicalComponent, QLineEdit*>> fields_;
    QComboBox* scheme_ = nullptr;
};

}  // namespace pelomar
