/*
 * Picks the network interfaces of one input or output system. Rows come from the device's slots
 * and ticks from the system's own identifier list, both read again on each call, so no copy here
 * can go stale. A click builds a new list, writes it to the system, tells the delegate and then
 * saves through the store. Where both systems are set, the input system wins.
 */
#include "shell/settings/NetworkInterfaceChooser.h"

#include <algorithm>

#include "app/General/Log.h"
#include "inputs/types/InputSystem.h"
#include "model/Device.h"
#include "model/InputSystemType.h"
#include "model/OutputSystem.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

// OSC listens on one socket; user and none have no receivers at all.
bool takesSeveral(InputSystemType type) {
    return type != InputSystemType::osc && type != InputSystemType::user && type != InputSystemType::none;
}

// The first `count` characters of UTF-8 text, never cutting one in half.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < count; ++taken) {
        // Steps over the lead byte, then over continuation bytes, whose top two bits are 10, so a
        // two-byte "é" counts once.
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

}  // namespace

std::string interfaceButtonTitle(const Device& device, const std::vector<std::int64_t>& identifiers) {
    const auto titles = device.interfaceMenuTitles(identifiers);
    if (titles.size() == 1) return titles.front();
    std::string text;
    // Only two or more titles are shortened: "Ethernet" and "Wi-Fi" give "Etherne, Wi-Fi". No
    // titles give an empty text.
    for (std::size_t i = 0; i < titles.size(); ++i) text += (i ? ", " : "") + firstCharacters(titles[i], 7);
    return text;
}

bool NetworkInterfaceChooser::allowsMultipleSelection() const {
    if (inputSystem_) return takesSeveral(inputSystem_->type());
    return outputSystem_ != nullptr;
}

std::string NetworkInterfaceChooser::advisoryText() const {
    return allowsMultipleSelection() ? "Ctrl+Click to select multiple." : "";
}

std::size_t NetworkInterfaceChooser::rowCount() const { return device_.interfaces().size(); }

std::string NetworkInterfaceChooser::rowTitle(std::size_t row) const {
    const auto titles = device_.interfaceMenuTitles();
    return row < titles.size() ? titles[row] : std::string();
}

std::vector<std::int64_t> NetworkInterfaceChooser::editedList() const {
    if (inputSystem_) return inputSystem_->interfaceIdentifiers();
    if (outputSystem_) return outputSystem_->interfaceIdentifiers();
    return {};
}

bool NetworkInterfaceChooser::isUsed(std::size_t row) const {
    const auto slots = device_.interfaces();
    if (row >= slots.size()) return false;
    const auto list = editedList();
    return std::find(list.begin(), list.end(), slots[row]->identifier()) != list.end();
}

void NetworkInterfaceChooser::useInterface(std::size_t row, bool on, bool extend) {
    userInfo("[Button] Use Interface");
    const auto slots = device_.interfaces();
    if (row < slots.size() && (inputSystem_ || outputSystem_)) {
        const std::int64_t id = slots[row]->identifier();
        std::vector<std::int64_t> list = editedList();
        bool logged = true;
        if (id == DeviceInterface::kDefaultIdentifier) {
            // The default slot replaces the whole list whatever `on` and `extend` say, so it never
            // sits beside another interface.
            list = {0};
        } else if (!on) {
            if (list.size() == 1) {
                // Unticking with one entry left falls back to 0, so the list does not become
                // empty.
                list = {0};
            } else {
                std::erase(list, id);
                logged = false;
            }
        } else if (extend && allowsMultipleSelection()) {
            // 0 has to go before a chosen interface joins: extending {0} with 5 gives {5}, and
            // then with 7 gives {5, 7}.
            std::erase(list, 0);
            list.push_back(id);
            logged = false;
        } else {
            list = {id};
        }
        // The logging setters write the change line; the quiet ones leave it out.
        if (inputSystem_) {
            if (logged) inputSystem_->setInterfaceIdentifiers(std::move(list));
            else inputSystem_->storeInterfaceIdentifiers(std::move(list));
            // Called after the write, so a delegate that reads the system's list finds the new
            // one.
            if (delegate_) delegate_->inputSystemInterfacesChanged(inputSystem_);
        } else {
            if (logged) outputSystem_->setInterfaceIdentifiers(std::move(list));
            else outputSystem_->storeInterfaceIdentifiers(std::move(list));
            if (delegate_) delegate_->outputSystemInterfacesChanged(outputSystem_);
        }
    }
    store_.save(true);
}

}  // namespace pelomar
