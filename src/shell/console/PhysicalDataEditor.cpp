/*
 * Reads and writes single physical numbers of one fixture or one channel. Each constructor fills
 * one of the two pointers and leaves the other null, and that null check decides which components
 * can be edited. An edit copies the whole vector or pose, changes one member of the copy, sets it
 * back, then tells the window and saves the show.
 */
#include "shell/console/PhysicalDataEditor.h"

#include "app/General/Log.h"
#include "model/Channel.h"
#include "model/Fixture.h"
#include "model/Formatting.h"
#include "model/RotationScheme.h"
#include "model/TextEntry.h"
#include "shell/NetworkControl.h"
#include "shell/ports/ShowStore.h"

namespace pelomar {

namespace {

// Relies on the three hang-to-focus values coming first in the enum; a new component placed before
// hangToFocusZ would count as one of them.
bool isHangToFocus(PhysicalComponent component) { return component <= PhysicalComponent::hangToFocusZ; }

// Any component not named falls to x, so callers must sort with isHangToFocus() first.
float& component(HangToFocus& vector, PhysicalComponent which) {
    switch (which) {
        case PhysicalComponent::hangToFocusY: return vector.y;
        case PhysicalComponent::hangToFocusZ: return vector.z;
        default: return vector.x;
    }
}

double& component(Pose& pose, PhysicalComponent which) {
    switch (which) {
        case PhysicalComponent::positionY: return pose.y;
        case PhysicalComponent::positionZ: return pose.z;
        case PhysicalComponent::rotationX: return pose.rX;
        case PhysicalComponent::rotationY: return pose.rY;
        case PhysicalComponent::rotationZ: return pose.rZ;
        default: return pose.x;
    }
}

}  // namespace

PhysicalDataEditor::PhysicalDataEditor(Services services, std::shared_ptr<Fixture> fixture)
    : services_(std::move(services)), fixture_(std::move(fixture)) {}
PhysicalDataEditor::PhysicalDataEditor(Services services, std::shared_ptr<Channel> channel)
    : services_(std::move(services)), channel_(std::move(channel)) {}

void PhysicalDataEditor::logOpening(bool fixture) {
    userInfo(fixture ? "[Button] Fixture Physical Data" : "[Button] Channel Physical Data");
}

// A component of the object not being edited reads from a default-constructed value.
double PhysicalDataEditor::value(PhysicalComponent which) const {
    if (isHangToFocus(which)) {
        HangToFocus vector = fixture_ ? fixture_->hangToFocus() : HangToFocus{};
        return component(vector, which);
    }
    Pose pose = channel_ ? channel_->pose() : Pose{};
    return component(pose, which);
}

std::string PhysicalDataEditor::text(PhysicalComponent which) const { return formatNumber(value(which)); }

std::string PhysicalDataEditor::commit(PhysicalComponent which, std::string_view text) {
    auto window = services_.window ? services_.window() : nullptr;
    if (isHangToFocus(which)) {
        if (!fixture_) return {};
        HangToFocus vector = fixture_->hangToFocus();
        // Refers into the local copy, so nothing reaches the fixture until setHangToFocus() below.
        float& edited = component(vector, which);
        // The present value goes in as the base for a relative entry and as the fallback.
        edited = parseNumericEntryFloat(text, edited);
        fixture_->setHangToFocus(vector);
        if (window) window->fixturePhysicalDataChanged(fixture_);
        services_.store.save(true);
        return formatNumber(edited);
    }
    if (!channel_) return {};
    Pose pose = channel_->pose();
    double& edited = component(pose, which);
    edited = parseNumericEntry(text, edited);
    // Set before the news and the save, so that both find the new pose.
    channel_->setPose(pose);
    if (window) window->channelsChanged(channel_);
    services_.store.save(true);
    return formatNumber(edited);
}

std::size_t PhysicalDataEditor::rotationSchemeIndex() const {
    // The index is the scheme's raw value, so a list of choices must follow raw order.
    return channel_ ? static_cast<std::size_t>(rawValue(channel_->rotationScheme())) : 0;
}

void PhysicalDataEditor::chooseRotationScheme(std::size_t index) {
    const auto scheme = rotationSchemeFromRaw(static_cast<std::int64_t>(index));
    // An index that matches no scheme changes, announces and saves nothing.
    if (!channel_ || !scheme) return;
    channel_->setRotationScheme(*scheme);
    if (auto window = services_.window ? services_.window() : nullptr) window->channelsChanged(channel_);
    services_.store.save(true);
}

}  // namespace pelomar
