#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/InputSystemType.h"

namespace pelomar {

// The live records of the input side: parsers make InputSystemInput and
// InputSystemDescription, the OTP path InputSystemInputDescription, the input caches keep
// Input with its InputVariables, and the input loop hands each changed cache on as one
// InputSystemTypeInput. Plain values, never stored in a show.
//
// An object is found by (identifier, world): equal identifiers, and worlds both absent or
// both present and equal.

struct InputVariable {
    std::string identifier;
    double value = 0;
    // As doubles: a NaN value is never equal (so it counts as a change every time), 0 equals -0.
    friend bool operator==(const InputVariable&, const InputVariable&) = default;
};

// One tracked object as a cache holds it.
struct Input {
    std::optional<std::string> world;
    std::string identifier;
    std::optional<std::string> systemName;
    std::optional<std::string> name;
    std::vector<InputVariable> variables;  // in delivery order
    friend bool operator==(const Input&, const Input&) = default;
};

// The values of one object in one datagram, in protocol order.
struct InputSystemInput {
    std::optional<std::string> world;
    std::string identifier;
    std::vector<double> values;
    friend bool operator==(const InputSystemInput&, const InputSystemInput&) = default;
};

// A name report for one object.
struct InputSystemDescription {
    std::optional<std::string> world;
    std::string identifier;
    std::string system;
    std::string name;
    friend bool operator==(const InputSystemDescription&, const InputSystemDescription&) = default;
};

// Values and names of one object at once (the OTP points).
struct InputSystemInputDescription {
    std::optional<std::string> world;
    std::string identifier;
    std::string system;
    std::string name;
    std::vector<double> values;
};

// One cache's whole input list, in the cache's order.
struct InputSystemTypeInput {
    InputSystemType inputSystemType = InputSystemType::none;
    std::vector<Input> inputs;
};

inline bool sameObject(const std::string& identifier, const std::optional<std::string>& world,
                       const std::string& otherIdentifier, const std::optional<std::string>& otherWorld) {
    return identifier == otherIdentifier && world == otherWorld;
}

}  // namespace pelomar
