#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pelomar {

struct Alert {
    enum class Style { critical, warning, informational };
    Style style = Style::critical;
    std::string title{};
    std::string text{};
    std::vector<std::string> buttons{"Close"};
    // The button Return presses; a destructive first button leaves it to a later one.
    std::size_t defaultButton = 0;
    friend bool operator==(const Alert&, const Alert&) = default;
};

// Shows modal alerts; the window layer implements it. Called on the main queue only.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Blocks until the operator dismisses the alert.
    virtual void present(const Alert& alert) = 0;
};

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// On the main queue the alert is shown at once; from any other thread it is posted to the
// main queue and this returns without waiting, so an engine queue never blocks on the
// operator. Without a presenter the alert goes to standard error.
void showAlert(Alert alert);

}  // namespace pelomar
