#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/ConversionSelection.h"
#include "shell/calibration/ExtentFields.h"

namespace pelomar {

class AlertPanel;
class Conversion;
class ShowStore;
namespace dispatch {
class Queue;
}

// An entry's editing state; the values are the entries' tags.
enum class EntryState { unedited = 9997, editedInvalid = 9998, editedValid = 9999 };

// What the controller may ask of the input extents page.
class ModifyInputExtentsView {
public:
    virtual ~ModifyInputExtentsView() = default;
    // Refills an entry: its text and the unedited look.
    virtual void showEntry(ExtentField field, const std::string& text) = 0;
    // While typing: red text when invalid, the accent background either way.
    virtual void showEntryState(ExtentField field, EntryState state) = 0;
    virtual void showInfo(const std::string& text) = 0;
};

// The input extents page of the tools pane without widgets: it changes the extents of every
// selected array conversion at once (Modify), or also refits each one's output grid at the
// new extents from points made of its old grid (Modify and Extrapolate). Main queue only.
class ModifyInputExtentsViewController final
    : public ConversionSelectionDelegate,
      public std::enable_shared_from_this<ModifyInputExtentsViewController> {
public:
    struct Services {
        ModifyInputExtentsView& view;
        AlertPanel& alerts;
        ShowStore& store;
        dispatch::Queue& main;
        std::function<void()> closeToolsPane;  // the main window's; may be empty
    };

    explicit ModifyInputExtentsViewController(Services services);

    void viewWillAppear();
    // Any thread; the work hops to the main queue.
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;
    // The operator typed into an entry.
    void entryChanged(ExtentField field, std::string text);

    void modify();
    void modifyAndExtrapolate();
    void closePopup();

    const std::vector<std::shared_ptr<Conversion>>& selectedConversions() const { return selectedConversions_; }
    EntryState entryState(ExtentField field) const { return entries_[static_cast<std::size_t>(field)].state; }

private:
    struct Entry {
        std::string text;
        EntryState state = EntryState::unedited;
    };

    void updateInputFields();
    void updateInfoLabel();
    bool anyEntryInvalid() const;
    void applyEditedEntries();

    Services services_;
    std::vector<std::shared_ptr<Conversion>> selectedConversions_;
    std::array<Entry, 6> entries_;
};

}  // namespace pelomar
