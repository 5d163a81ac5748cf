#include "shell/settings/InputSystemsPane.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "app/Device.h"
#include "app/General/Log.h"
#include "inputs/types/InputSystem.h"
#include "model/InputSystemType.h"
#include "model/Settings.h"
#include "shell/calibration/CalibrationPorts.h"
#include "shell/settings/SettingsEngine.h"

namespace pelomar {

namespace {

std::string_view trimmed(std::string_view text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> portNumber(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // Too many digits is still a number, just far out of range.
    if (std::from_chars(piece.data(), piece.data() + piece.size(), value).ec != std::errc{}) value = 65535;
    return std::clamp<std::int64_t>(negative ? -value : value, 1, 65535);
}

// The types whose datagrams the engine parses itself take several ports.
bool takesSeveralPorts(InputSystemType type) { return static_cast<int>(type) < static_cast<int>(InputSystemType::osc); }

bool choosesInterface(InputSystemType type) {
    switch (type) {
        case InputSystemType::foy:
        case InputSystemType::psn1:
        case InputSystemType::psn2:
        case InputSystemType::mardeck:
        case InputSystemType::sAcn:
        case InputSystemType::otp: return true;
        default: return false;
    }
}

std::string joined(const std::vector<std::int64_t>& values, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += separator;
        text += std::to_string(values[i]);
    }
    return text;
}

}  // namespace

std::vector<std::int64_t> parsePortList(std::string_view text) {
    std::vector<std::int64_t> ports;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view piece = trimmed(text.substr(0, comma));
        if (!piece.empty())
            if (auto port = portNumber(piece)) ports.push_back(*port);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

void InputSystemsPane::appeared() {
    systemInfo(std::string("[Display] ") + kTitle);
    reload();
}

void InputSystemsPane::reload() {
    Settings& show = services_.show();
    auto list = show.inputSystems();
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return displayName(a->type()) < displayName(b->type()); });
    show.setInputSystems(list);
    rows_.clear();
    for (const auto& system : list)
        if (auto input = std::dynamic_pointer_cast<InputSystem>(system)) rows_.push_back(std::move(input));
    if (selected_ && *selected_ >= rows_.size()) selected_.reset();
}

std::shared_ptr<InputSystem> InputSystemsPane::systemAt(std::size_t row) const {
    return row < rows_.size() ? rows_[row] : nullptr;
}

bool InputSystemsPane::isEnabled(std::size_t row) const {
    const auto system = systemAt(row);
    return system && system->enabled();
}

std::optional<std::string> InputSystemsPane::interfaceTitle(std::size_t row) const {
    const auto system = systemAt(row);
    if (!system || !choosesInterface(system->type())) return std::nullopt;
    return interfaceButtonTitle(services_.device, system->interfaceIdentifiers());
}

std::string InputSystemsPane::portText(std::size_t row) const {
    const auto system = systemAt(row);
    if (!system) return {};
    const auto ports = system->ports();
    if (ports.empty() || ports.front() == 0) return {};
    return joined(ports, ",");
}

std::string InputSystemsPane::typeName(std::size_t row) const {
    const auto system = systemAt(row);
    return system ? std::string(displayName(system->type())) : std::string();
}

std::vector<InputOutputSetting> InputSystemsPane::additionalSettings() const {
    const auto system = selected_ ? systemAt(*selected_) : nullptr;
    return system ? system->additionalSettings() : std::vector<InputOutputSetting>{};
}

bool InputSystemsPane::commitText(std::string_view identifier, std::string_view text, InputPaneTable table) {
    const auto system = selected_ ? systemAt(*selected_) : nullptr;
    if (!system || identifier.empty()) return false;
    if (identifier == "port" && table == InputPaneTable::systems) {
        std::vector<std::int64_t> ports = parsePortList(text);
        if (!ports.empty()) {
            if (!takesSeveralPorts(system->type())) ports.resize(1);
            system->setPorts(std::move(ports));
            system->logPorts();
        }
        restart(system);
    } else if (table == InputPaneTable::additionalSettings) {
        system->applySetting(identifier, InputOutputSetting::Value{std::string(text)});
        restart(system);
    }
    services_.store.save(true);
    return true;
}

void InputSystemsPane::changeEnabled(std::size_t row, bool on) {
    const auto system = systemAt(row);
    if (!system) return;
    system->setEnabled(on);
    restart(system);
    services_.store.save(true);
}

std::unique_ptr<NetworkInterfaceChooser> InputSystemsPane::makeInterfaceChooser(std::size_t row) {
    userInfo("[Button] Interface");
    const auto system = systemAt(row);
    if (!system) return nullptr;
    auto chooser = std::make_unique<NetworkInterfaceChooser>(services_.device, services_.store);
    chooser->setDelegate(this);
    chooser->setInputSystem(system);
    selected_ = row;
    return chooser;
}

void InputSystemsPane::inputSystemInterfacesChanged(const std::shared_ptr<InputSystem>& system) {
    reload();
    restart(system);
    services_.store.save(true);
}

void InputSystemsPane::restart(const std::shared_ptr<InputSystem>& system) {
    if (services_.engine) services_.engine->restartInputSystem(system);
}

}  // namespace pelomar
