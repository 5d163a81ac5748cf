#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pelomar {

class Channel;
class ConsolePatchDelegate;
class Fixture;
class ShowStore;

enum class PhysicalComponent {
    hangToFocusX,
    hangToFocusY,
    hangToFocusZ,
    positionX,
    positionY,
    positionZ,
    rotationX,
    rotationY,
    rotationZ,
};

// The physical-data popovers of the console tab: a fixture's hang-to-focus, or a channel's
// pose and rotation scheme, written component by component as each field's edit ends.
// Every number is taken with the relative entry ("++", "--"); a text that gives no finite
// value keeps the component, and is still logged, told and saved. Main thread.
class PhysicalDataEditor {
public:
    struct Services {
        ShowStore& store;
        // The main window through the engine; null: its news is skipped.
        std::function<std::shared_ptr<ConsolePatchDelegate>()> window;
    };

    PhysicalDataEditor(Services services, std::shared_ptr<Fixture> fixture);
    PhysicalDataEditor(Services services, std::shared_ptr<Channel> channel);

    bool editsFixture() const { return fixture_ != nullptr; }
    // The component as its field shows it.
    std::string text(PhysicalComponent component) const;
    // Stores the entry; the field's new text. A component of the other object: nothing.
    std::string commit(PhysicalComponent component, std::string_view text);
    std::size_t rotationSchemeIndex() const;
    void chooseRotationScheme(std::size_t index);

    // "[Button] Fixture Physical Data" or "[Button] Channel Physical Data".
    static void logOpening(bool fixture);

private:
    double value(PhysicalComponent component) const;

    Services services_;
    std::shared_ptr<Fixture> fixture_;
    std::shared_ptr<Channel> channel_;
};

}  // namespace pelomar
