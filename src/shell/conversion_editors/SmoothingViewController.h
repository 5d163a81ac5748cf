#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pelomar {

class Conversion;
class Settings;
class ShowStore;

// What the smoothing rules may ask of the popover. Main thread.
class SmoothingView {
public:
    virtual ~SmoothingView() = default;
    virtual void showSliderPosition(int position) = 0;
    virtual void showLabel(const std::string& text) = 0;
    virtual void closeEditor() = 0;
};

// The smoothing popover: a slider over the smoothing presets sets the conversion's filter
// factor, and its shadow half's, at once; the filter's running value stays. It reads the
// factor once when it opens and does not follow changes made elsewhere. No log line. Main
// thread only.
class SmoothingViewController {
public:
    struct Services {
        std::function<Settings&()> show;
        ShowStore& store;
        // The main window, told after every change so it redraws the smoothing cells; may be empty.
        std::function<void(const std::shared_ptr<Conversion>&)> smoothingChanged;
    };

    SmoothingViewController(SmoothingView& view, std::shared_ptr<Conversion> conversion, Services services);

    // The slider at the preset of the stored factor (none of them: position 0), and the label.
    void viewDidLoad();
    // The slider moved. A position outside the presets stores no smoothing.
    void changeSmoothing(int position);

    // "Smoothing [None]" for position 0, else "Smoothing [N]".
    static std::string label(int position);

private:
    SmoothingView& view_;
    std::shared_ptr<Conversion> conversion_;
    Services services_;
};

}  // namespace pelomar
