#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ConversionKinds.h"
#include "model/ConversionSelection.h"

namespace pelomar {

class Conversion;
class ConversionOutputEngine;
class Settings;
class ShowStore;
namespace dispatch {
class Queue;
}

enum class AddressField { fromAddress, toAddress, startAddress, offset, grouping };
inline constexpr std::size_t kAddressFieldCount = 5;
// What a refusal colours red: one of the entry fields, or a command's information text.
enum class AddressMark { replaceInfo, modifyInfo, toAddress, startAddress, offset, grouping };

// What the address tool's rules may ask of its page. Main thread.
class ModifyAddressView {
public:
    virtual ~ModifyAddressView() = default;
    virtual void showFieldText(AddressField field, const std::string& text) = 0;
    virtual void showReplaceInfo(const std::string& text) = 0;
    virtual void showModifyInfo(const std::string& text) = 0;
    // Red while refused, the label colour again once edited.
    virtual void showRefused(AddressMark mark, bool refused) = 0;
    // The note that console-bound conversions keep their output address.
    virtual void showOutputNote(bool shown) = 0;
};

// The address tool of the tools pane, for control, coordinate-override or output addresses:
// replace one address by another across the show, or renumber the selected conversions from
// a start address. A pan/tilt pair moves as a pair; for output addresses the halves wired to
// the console patch keep theirs. Every address is checked before the first is written, each
// write goes through the conversion's output (which moves the engine's registrations and
// logs the change), then the show is saved, the main window told which conversions changed
// and the pane closed. Addresses read "universe/slot" (1...255, 1...512) or one absolute slot
// up to universe 63999. Main queue only.
class ModifyAddressViewController final : public ConversionSelectionDelegate,
                                          public std::enable_shared_from_this<ModifyAddressViewController> {
public:
    struct Services {
        std::function<Settings&()> show;
        std::function<ConversionOutputEngine*()> engine;  // none without a network runtime
        ShowStore& store;
        dispatch::Queue& main;
        std::function<void(const std::vector<std::shared_ptr<Conversion>>&)> addressesModified;  // may be empty
        std::function<void()> closeToolsPane;                                                  // may be empty
    };

    ModifyAddressViewController(ModifyAddressView& view, Services services);

    // The kind the opening control's tag names; control until then.
    void setAddressType(AddressType type);
    AddressType addressType() const { return addressType_; }

    // "1/1" in the three addresses and "1" in offset and grouping.
    void viewDidLoad();
    void viewWillAppear();
    // Any thread; the work hops to the main queue.
    void conversionSelectionChanged(const std::vector<std::shared_ptr<Conversion>>& conversions) override;

    // Each edit of a field; the from address recounts the replace list at once.
    void textChanged(AddressField field, const std::string& text);
    // The from or to address done with.
    void textEnded(AddressField field);

    void replaceAddresses();
    void modifyAddresses();
    void closePopup();

    const std::vector<std::shared_ptr<Conversion>>& replaceConversions() const { return replaceConversions_; }
    const std::vector<std::shared_ptr<Conversion>>& modifyConversions() const { return modifyConversions_; }

private:
    const std::string& text(AddressField field) const { return texts_[static_cast<std::size_t>(field)]; }
    void updateReplaceConversions();
    void updateModifyConversions();
    void updateInfo();
    void refuse(AddressMark mark);
    void finish(std::vector<std::shared_ptr<Conversion>> changed);

    ModifyAddressView& view_;
    Services services_;
    AddressType addressType_ = AddressType::control;
    std::array<std::string, kAddressFieldCount> texts_;
    std::vector<std::shared_ptr<Conversion>> selectedConversions_;
    std::vector<std::shared_ptr<Conversion>> replaceConversions_;
    std::vector<std::shared_ptr<Conversion>> modifyConversions_;
};

}  // namespace pelomar
