#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ConversionSelection.h"

namespace pelomar {

class AlertPanel;
class Conversion;
class ShowStore;
namespace dispatch {
class Queue;
}

// What the output tool's rules may ask of its page. Main thread.
class ModifyOutputView {
public:
    virtual ~ModifyOutputView() = default;
    virtual void showModeLabel(const std::string& text) = 0;
    virtual void showSelectionLabel(const std::string& text) = 0;
    // The warning in red while the selection mixes kinds, in the label colour otherwise.
    virtual void showWarning(bool mixed) = 0;
};

// The output tool of the tools pane: it moves every output value of the selected conversions
// by an offset, or sets them all to one value, each conversion held to the limit of its own
// kind. Array conversions change their 27 corners, map and distance conversions the outputs of
// their map points; pan/tilt conversions are left out. Main queue only.
class ModifyOutputViewController final : public ConversionSelectionDelegate,
                                         public std::enable_shared_from_this<ModifyOutputViewController> {
public:
    struct Services {
        ModifyOutputView& view;
        AlertPanel& alerts;
        ShowStore& store;
        dispatch::Queue& main;
        std::function<void()> closeToolsPane;  // the main window's; may be empty
    };

    explicit ModifyOutputViewController(Services services);

    // Offset mode (the default) or absolute mode, as the opening control's tag says.
    void setOffset(bool offset);
    bool offset() const { return offset_; }

    void viewDidLoad();
    void viewWillAppear();
    // Any thread; the work hops to the main queue.
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;
    // The Update button with the typed text: a number, a confirmation, then the change.
    void updateConversions(const std::string& text);
    void closePopup();

    const std::vector<std::shared_ptr<Conversion>>& selectedConversions() const { return selectedConversions_; }
    bool mixedType() const { return mixedType_; }

private:
    void refreshLabels();

    Services services_;
    bool offset_ = true;
    bool mixedType_ = false;
    std::vector<std::shared_ptr<Conversion>> selectedConversions_;
};

}  // namespace pelomar
