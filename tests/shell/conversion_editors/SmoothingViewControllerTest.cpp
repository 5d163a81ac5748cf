/*
 * Runs the smoothing popover against a recording view and checks what reaches the view, the
 * conversions, the store and the main window. Each test opens a controller on a conversion through
 * open(), moves the slider with changeSmoothing(), and reads the effects back from the fixture.
 * The slider works in positions, the conversion stores a factor, and the controller translates
 * between them.
 */
#include "shell/conversion_editors/SmoothingViewController.h"

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "model/Channel.h"
#include "model/Parameter.h"

namespace pelomar {
namespace {

class RecordingSmoothingView final : public SmoothingView {
public:
    void showSliderPosition(int value) override { position = value; }
    void showLabel(const std::string& text) override { label = text; }
    void closeEditor() override { ++closes; }
    // Starts at -1, which no case expects, so a controller that never reported a position would be
    // noticed.
    int position = -1;
    std::string label;
    int closes = 0;
};

class SmoothingTest : public ::testing::Test, public test::EditorFixture {
protected:
    SmoothingViewController& open(std::shared_ptr<Conversion> edited) {
        // Replaces the controller of an earlier open(), while view, told and store carry on, so
        // counts add up across several openings in one test.
        popover = std::make_unique<SmoothingViewController>(
            view, std::move(edited),
            SmoothingViewController::Services{
                .show = [this]() -> Settings& { return show; },
                .store = store,
                .smoothingChanged = [this](const std::shared_ptr<Conversion>& c) { told.push_back(c); }});
        popover->viewDidLoad();
        return *popover;
    }

    // Declared before popover, so it is destroyed after the controller that was given it.
    RecordingSmoothingView view;
    std::vector<std::shared_ptr<Conversion>> told;
    std::unique_ptr<SmoothingViewController> popover;
};

TEST_F(SmoothingTest, OpensAtThePresetOfTheStoredFactor) {
    // 0.5 matches no preset and therefore shows as position 0, although the stored factor stays
    // 0.5. 0.8 sits at 14, the last position.
    const struct {
        double factor;
        int position;
        const char* label;
    } cases[] = {{0.0, 0, "Smoothing [None]"},
                 {0.55, 5, "Smoothing [5]"},
                 {0.5, 0, "Smoothing [None]"},
                 {0.8, 14, "Smoothing [14]"}};
    for (const auto& c : cases) {
        conversion->setLowPassFilter({3, c.factor});
        open(conversion);
        EXPECT_EQ(view.position, c.position) << c.factor;
        EXPECT_EQ(view.label, c.label) << c.factor;
        // Opening stores nothing, not even a factor that is no preset.
        EXPECT_EQ(conversion->lowPassFilter().filterFactor, c.factor);
    }
    EXPECT_EQ(store.count(), 0u);
}

// Both halves of a pan/tilt pair take the factor; the running values stay; the main window
// is told once, with the primary; nothing is logged.
TEST_F(SmoothingTest, TheSliderSetsBothHalvesAndTellsTheWindowOnce) {
    auto channel = std::make_shared<Channel>();
    auto [primary, shadow] =
        Conversion::linkConversion3D(ConversionType::sourceTargetPanTilt, channel, std::make_shared<Parameter>(),
                                     channel, std::make_shared<Parameter>(), 0, {});
    show.setConversions({conversion, primary, shadow});
    // The running values differ, 40 and 60, so copying one half's whole filter onto the other
    // would show up below.
    primary->setLowPassFilter({40, 0});
    shadow->setLowPassFilter({60, 0});
    open(primary);
    const std::size_t lines = messages().size();
    popover->changeSmoothing(14);
    EXPECT_EQ(primary->lowPassFilter(), (LowPassFilter{40, 0.8}));
    EXPECT_EQ(shadow->lowPassFilter(), (LowPassFilter{60, 0.8}));
    EXPECT_EQ(view.label, "Smoothing [14]");
    EXPECT_EQ(told, (std::vector<std::shared_ptr<Conversion>>{primary}));
    EXPECT_EQ(store.saves, (std::vector<bool>{true}));
    EXPECT_EQ(messages().size(), lines);

    // A conversion without a shadow is changed alone; a position past the list is none.
    open(conversion);
    // This first puts a nonzero factor in place, so that the 0.0 after position 15 proves a
    // change.
    popover->changeSmoothing(1);
    EXPECT_EQ(conversion->lowPassFilter().filterFactor, 0.09);
    popover->changeSmoothing(15);
    EXPECT_EQ(conversion->lowPassFilter().filterFactor, 0.0);
    popover->changeSmoothing(-1);
    EXPECT_EQ(conversion->lowPassFilter().filterFactor, 0.0);
    EXPECT_EQ(shadow->lowPassFilter().filterFactor, 0.8);
}

TEST_F(SmoothingTest, AConversionThatLeftTheShowIsNotChanged) {
    open(conversion);
    // The conversion leaves the show while its popover is still open. The next slider move then
    // closes the editor instead of changing, saving or reporting anything.
    show.setConversions({});
    popover->changeSmoothing(3);
    EXPECT_EQ(conversion->lowPassFilter().filterFactor, 0.0);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(view.closes, 1);
}

}  // namespace
}  // namespace pelomar
