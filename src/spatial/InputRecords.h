#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/InputSystem.h"

namespace pelomar {

// TODO(input systems issue): the input records as the coordinate cache reads them; the
// input systems deliver them from their parsers and caches.

struct InputVariable {
    std::string identifier;
    double value = 0;
    friend bool operator==(const InputVariable&, const InputVariable&) = default;
};

// One tracked object of an input system.
struct Input {
    std::optional<std::string> world;
    std::string identifier;
    std::optional<std::string> systemName;
    std::optional<std::string> name;
    std::vector<InputVariable> variables;
    friend bool operator==(const Input&, const Input&) = default;
};

// One input type with its whole current input list, as the input loop hands it over.
struct InputSystemTypeInput {
    InputSystemType inputSystemType = InputSystemType::none;
    std::vector<Input> inputs;
};

// The two types whose inputs carry a world.
constexpr bool usesWorld(InputSystemType type) {
    return type == InputSystemType::stageTech || type == InputSystemType::psn1;
}

}  // namespace pelomar
