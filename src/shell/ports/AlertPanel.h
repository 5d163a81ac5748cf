#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/Alert.h"

namespace pelomar {

// A text field shown under an alert's texts.
struct TextField {
    std::string text;
    int width = 400;
    int height = 24;
    friend bool operator==(const TextField&, const TextField&) = default;
};

struct TextPromptAnswer {
    std::size_t button = 0;  // index into the alert's buttons
    std::string text;        // the field as the operator left it
    friend bool operator==(const TextPromptAnswer&, const TextPromptAnswer&) = default;
};

// Modal alerts that wait for the operator's answer; the window layer implements it and
// tests replace it. Main thread only.
class AlertPanel {
public:
    virtual ~AlertPanel() = default;
    // The index of the pressed button in `alert.buttons`.
    virtual std::size_t runModal(const Alert& alert) = 0;
    virtual TextPromptAnswer runModal(const Alert& alert, const TextField& field) = 0;
};

}  // namespace pelomar
