/*
 * Changes the control, coordinate override or output addresses of many conversions at once, either
 * by replacing one address with another or by renumbering the selection. It keeps one list of
 * conversions for each command, recounts them as the inputs change, and rebuilds the relevant one
 * when a command starts. A command checks its fields first and marks the one it refuses, so a
 * refusal leaves the show unwritten. Otherwise it reassigns the addresses, saves, tells the host
 * and closes the pane. A conversion's pan/tilt shadow is handled with it, by rules that depend on
 * the address type.
 */
#include "shell/conversion_editors/ModifyAddressViewController.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/General/Log.h"
#include "app/dispatch/Queue.h"
#include "model/AddressRenumber.h"
#include "model/ConsoleBinding.h"
#include "model/Conversion.h"
#include "model/Conversion3D.h"
#include "model/ConversionOutput.h"
#include "model/Settings.h"
#include "model/TextEntry.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

// Up to the last sACN universe in the absolute form; the slash form stops at 255.
std::optional<DMXAddress> readAddress(const std::string& text) {
    return parseDMXAddress(text, DMXAddressPolicy{.largestAbsoluteUniverse = kLargestSACNUniverse});
}

DMXAddress addressOf(const Conversion& c, AddressType type) {
    switch (type) {
        case AddressType::control: return {c.controlUniverse(), c.controlAddress()};
        case AddressType::coordinateIdentifier: return {c.coordinateIdentifierUniverse(), c.coordinateIdentifierAddress()};
        case AddressType::output: return {c.outputUniverse(), c.outputAddress()};
    }
    return {};
}

// The leading space joins the text to the verb in updateInfo, as in "Replace control address for 3
// conversions matching address 1/1".
const char* kindText(AddressType type) {
    switch (type) {
        case AddressType::control: return " control address";
        case AddressType::coordinateIdentifier: return " coordinate override address";
        case AddressType::output: return " output address";
    }
    return "";
}

struct Write {
    std::shared_ptr<Conversion> conversion;
    DMXAddress address;
};

// The show's conversions by identifier, taken once per recount or command: a show of
// thousands is looked up per conversion, so the pairs and the membership must not be a scan.
// Each is made on its first use: a recount of the selection on control addresses asks only
// for the membership.
class ShowIndex {
public:
    explicit ShowIndex(const Settings& show) : list_(show.conversionsSnapshot()) {}
    const Settings::ConversionList& conversions() const { return *list_; }
    // Tests for the very object, not its identifier: another conversion with an equal identifier
    // does not count as held.
    bool holds(const Conversion& c) const {
        // Empty means not built yet. These caches are filled inside const methods without a lock,
        // so one index must not be used from several threads at once.
        if (held_.empty()) {
            held_.reserve(list_->size());
            for (const std::shared_ptr<Conversion>& held : *list_) held_.push_back(held.get());
            std::sort(held_.begin(), held_.end());
        }
        return std::binary_search(held_.begin(), held_.end(), &c);
    }
    // The pan/tilt shadow the conversion's 3D settings name; none without.
    std::shared_ptr<Conversion> shadowOf(const Conversion& c) const {
        const std::shared_ptr<Conversion3D> aiming = c.conversion3D();
        const std::optional<Uuid> shadow = aiming ? aiming->shadowConversionIdentifier() : std::nullopt;
        if (!shadow) return nullptr;
        if (byIdentifier_.empty())
            for (const std::shared_ptr<Conversion>& held : *list_)
                byIdentifier_.try_emplace(held->identifier(), held);  // the first of an identifier, as the show finds it
        const auto found = byIdentifier_.find(*shadow);
        // An identifier that no conversion in the show carries is treated like having no shadow.
        return found == byIdentifier_.end() ? nullptr : found->second;
    }

private:
    std::shared_ptr<const Settings::ConversionList> list_;
    mutable std::unordered_map<Uuid, std::shared_ptr<Conversion>> byIdentifier_;
    // The plain pointers stay valid because list_ keeps the conversions alive.
    mutable std::vector<const Conversion*> held_;  // sorted
};

}  // namespace

ModifyAddressViewController::ModifyAddressViewController(ModifyAddressView& view, Services services)
    : view_(view), services_(std::move(services)) {}

// Both lists depend on the type and the info texts count them, so the lists are rebuilt before
// updateInfo. Calling it with the current type serves as a full recount.
void ModifyAddressViewController::setAddressType(AddressType type) {
    addressType_ = type;
    updateReplaceConversions();
    updateModifyConversions();
    updateInfo();
    view_.showOutputNote(addressType_ == AddressType::output);
}

void ModifyAddressViewController::viewDidLoad() {
    const std::pair<AddressField, const char*> defaults[] = {{AddressField::fromAddress, "1/1"},
                                                             {AddressField::toAddress, "1/1"},
                                                             {AddressField::startAddress, "1/1"},
                                                             {AddressField::offset, "1"},
                                                             {AddressField::grouping, "1"}};
    for (const auto& [field, text] : defaults) {
        // Filled before the setAddressType call below, which reads the from address out of texts_.
        texts_[static_cast<std::size_t>(field)] = text;
        view_.showFieldText(field, text);
    }
    setAddressType(addressType_);
}

void ModifyAddressViewController::viewWillAppear() { systemInfo("[Display] Modify Address"); }

void ModifyAddressViewController::conversionSelectionChanged(
    const std::vector<std::shared_ptr<Conversion>>& conversions) {
    // The list is captured by value because the caller's reference may be gone when the task runs.
    // The weak pointer lets a closed controller be destroyed in the meantime. It works only if a
    // shared_ptr owns the controller; otherwise lock() gives null and the selection is ignored.
    services_.main.async([weak = weak_from_this(), conversions] {
        auto self = weak.lock();
        if (!self) return;
        self->selectedConversions_ = conversions;
        self->view_.showRefused(AddressMark::modifyInfo, false);
        self->setAddressType(self->addressType_);
    });
}

void ModifyAddressViewController::textChanged(AddressField field, const std::string& text) {
    texts_[static_cast<std::size_t>(field)] = text;
    switch (field) {
        case AddressField::fromAddress:
            // Text that cannot be read as an address sets the mark, and the recount below then
            // finds no conversions.
            view_.showRefused(AddressMark::replaceInfo, !readAddress(text));
            updateReplaceConversions();
            updateInfo();
            break;
        // This mark and those below are set by the commands, so typing only clears them; the new
        // text is not judged until a command runs.
        case AddressField::toAddress: view_.showRefused(AddressMark::toAddress, false); break;
        case AddressField::startAddress: view_.showRefused(AddressMark::startAddress, false); break;
        case AddressField::offset: view_.showRefused(AddressMark::offset, false); break;
        case AddressField::grouping: view_.showRefused(AddressMark::grouping, false); break;
    }
}

void ModifyAddressViewController::textEnded(AddressField field) {
    if (field != AddressField::fromAddress && field != AddressField::toAddress) return;
    // The text itself was already taken in textChanged. This recount picks up changes made to the
    // show since then.
    updateReplaceConversions();
    updateInfo();
}

void ModifyAddressViewController::updateReplaceConversions() {
    // Cleared before the parse, so an unreadable from address leaves nothing to replace.
    replaceConversions_.clear();
    const std::optional<DMXAddress> from = readAddress(text(AddressField::fromAddress));
    if (!from) return;
    const ShowIndex show(services_.show());
    for (const std::shared_ptr<Conversion>& c : show.conversions()) {
        // A shadow is reached through the conversion that names it; listing it here as well would
        // count the pair twice.
        if (c->shadow()) continue;
        bool matches = false;
        if (addressType_ != AddressType::output) {
            matches = addressOf(*c, addressType_) == *from;
        } else {
            matches = !boundToConsole(*c) && addressOf(*c, addressType_) == *from;
            // Either half is enough for a match. With outputs at 1/1 for the conversion and 1/3
            // for its shadow, a from address of 1/3 lists the conversion, and replaceAddresses
            // then writes only the shadow.
            if (const std::shared_ptr<Conversion> shadow = show.shadowOf(*c))
                matches = matches || (!boundToConsole(*shadow) && addressOf(*shadow, addressType_) == *from);
        }
        if (matches) replaceConversions_.push_back(c);
    }
}

void ModifyAddressViewController::updateModifyConversions() {
    modifyConversions_.clear();
    const ShowIndex show(services_.show());
    for (const std::shared_ptr<Conversion>& c : selectedConversions_) {
        // One removed since it was announced is no longer anyone's to renumber.
        if (!show.holds(*c)) continue;
        // Renumbering outputs places both halves together, so one half bound to the console rules
        // out the whole conversion. Replacing judges each half by itself.
        if (addressType_ == AddressType::output) {
            if (boundToConsole(*c)) continue;
            if (const std::shared_ptr<Conversion> shadow = show.shadowOf(*c); shadow && boundToConsole(*shadow))
                continue;
        }
        modifyConversions_.push_back(c);
    }
}

void ModifyAddressViewController::updateInfo() {
    const std::string kind = kindText(addressType_);
    view_.showReplaceInfo("Replace" + kind + " for " + std::to_string(replaceConversions_.size()) +
                          " conversions matching address " + text(AddressField::fromAddress));
    view_.showModifyInfo("Modify" + kind + " for " + std::to_string(modifyConversions_.size()) +
                         " selected conversions");
}

void ModifyAddressViewController::refuse(AddressMark mark) { view_.showRefused(mark, true); }

void ModifyAddressViewController::replaceAddresses() {
    // The show as it is now: a conversion removed or re-addressed meanwhile is not written.
    updateReplaceConversions();
    updateInfo();
    if (replaceConversions_.empty()) return refuse(AddressMark::replaceInfo);
    const std::optional<DMXAddress> to = readAddress(text(AddressField::toAddress));
    if (!to) return refuse(AddressMark::toAddress);
    // Dereferenced without a test because the list is non-empty only when updateReplaceConversions
    // could read this same text.
    const DMXAddress from = *readAddress(text(AddressField::fromAddress));

    const ShowIndex show(services_.show());
    // Collected first and written only after the 16-bit check below, so a single 16-bit conversion
    // refuses the whole replacement instead of leaving it half done.
    std::vector<Write> writes;
    for (const std::shared_ptr<Conversion>& c : replaceConversions_) {
        const std::shared_ptr<Conversion> shadow = show.shadowOf(*c);
        if (addressType_ != AddressType::output) {
            writes.push_back({c, *to});
            // For these types the shadow takes the new address along with its conversion, even if
            // its own address was different.
            if (shadow) writes.push_back({shadow, *to});
            continue;
        }
        // Only the half whose own address matches, and only one the console does not address.
        for (const std::shared_ptr<Conversion>& half : {c, shadow})
            if (half && !boundToConsole(*half) && addressOf(*half, addressType_) == from) writes.push_back({half, *to});
    }
    // The fine byte of a 16-bit output takes the next slot, which 512 does not have.
    if (addressType_ == AddressType::output && to->address >= kSlotsPerUniverse &&
        std::any_of(writes.begin(), writes.end(), [](const Write& w) { return w.conversion->bit16(); }))
        return refuse(AddressMark::toAddress);

    const ConversionOutput outputs(services_.engine());
    for (const Write& w : writes) outputs.reassign(w.conversion, addressType_, w.address.universe, w.address.address);
    finish(replaceConversions_);
}

void ModifyAddressViewController::modifyAddresses() {
    // Drops conversions that have left the show or been bound to the console since the last count.
    // It must come before the grouping check, which uses the size of this list.
    updateModifyConversions();
    updateInfo();
    if (modifyConversions_.empty()) return refuse(AddressMark::modifyInfo);
    const std::optional<DMXAddress> start = readAddress(text(AddressField::startAddress));
    if (!start) return refuse(AddressMark::startAddress);
    const std::optional<std::int64_t> grouping = readInteger(text(AddressField::grouping));
    if (!grouping || !renumberGroupingDivides(*grouping, modifyConversions_.size()))
        return refuse(AddressMark::grouping);
    const std::optional<std::int64_t> offset = readInteger(text(AddressField::offset));
    if (!offset) return refuse(AddressMark::offset);

    const ShowIndex show(services_.show());
    // Runs parallel to modifyConversions_ and items: index i means the same conversion in all
    // three.
    std::vector<std::shared_ptr<Conversion>> shadows;
    std::vector<RenumberItem> items;
    for (const std::shared_ptr<Conversion>& c : modifyConversions_) {
        std::shared_ptr<Conversion> shadow = show.shadowOf(*c);
        const std::int64_t own = c->bit16() ? 2 : 1;
        switch (addressType_) {
            case AddressType::output:
                // The first number is the slots the pair needs, the second how far the shadow lies
                // behind the start. A 16-bit conversion with an 8-bit shadow gives 2 + 1 = 3 slots
                // and a distance of 2.
                items.push_back(shadow ? RenumberItem{own + (shadow->bit16() ? 2 : 1), own} : RenumberItem{own, {}});
                break;
            // The override's level is read from two slots.
            case AddressType::coordinateIdentifier:
                items.push_back({2, shadow ? std::optional<std::int64_t>(0) : std::nullopt});
                break;
            case AddressType::control:
                // A distance of 0 puts the shadow on the same address as its conversion, as
                // replacing does for this type.
                items.push_back({1, shadow ? std::optional<std::int64_t>(0) : std::nullopt});
                break;
        }
        // Pushed even when null, to keep the indexes in step, and moved only after the switch has
        // read it.
        shadows.push_back(std::move(shadow));
    }
    const RenumberPlan plan = planRenumber(*start, *offset, *grouping, items);
    // The plan covers every item before the first write, so a refusal changes no address.
    if (plan.refusal) {
        switch (*plan.refusal) {
            case RenumberRefusal::start: return refuse(AddressMark::startAddress);
            case RenumberRefusal::offset: return refuse(AddressMark::offset);
            case RenumberRefusal::grouping: return refuse(AddressMark::grouping);
        }
    }

    const ConversionOutput outputs(services_.engine());
    for (std::size_t i = 0; i < modifyConversions_.size(); ++i) {
        const RenumberPlacement& placement = plan.placements[i];
        outputs.reassign(modifyConversions_[i], addressType_, placement.address.universe, placement.address.address);
        if (shadows[i] && placement.shadow)
            outputs.reassign(shadows[i], addressType_, placement.shadow->universe, placement.shadow->address);
    }
    finish(modifyConversions_);
}

// The list is taken by value, so a recount set off by the callback cannot alter it while it is
// being read. It names the listed conversions only; shadows written along with them are not added.
void ModifyAddressViewController::finish(std::vector<std::shared_ptr<Conversion>> changed) {
    services_.store.save(true);
    if (services_.addressesModified) services_.addressesModified(changed);
    closePopup();
}

void ModifyAddressViewController::closePopup() {
    if (services_.closeToolsPane) services_.closeToolsPane();
}

}  // namespace pelomar
