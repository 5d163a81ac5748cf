#include "shell/conversion_editors/InputOutputSourceTargetViewController.h"

#include <algorithm>

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion3D.h"
#include "model/Fixture.h"
#include "model/MapPoint.h"
#include "model/Parameter.h"
#include "shell/main_window/EngineFake.h"
#include "shell/ports/Pasteboard.h"
#include "spatial/Coordinate.h"
#include "support/QtCoreTestApplication.h"
#include "support/ShellFakes.h"

namespace pelomar {
namespace {

using F = SourceTargetField;
using P = SourceTargetPopup;
using C = SourceTargetCheck;

// Keeps the last full state apart from the current field texts. A single-field update changes
// texts but not the copy inside state, so tests read text() for what a field shows now and state
// for enabling, tones and popups. The optional stays empty until the first showState, which is how
// a test proves that nothing was drawn.
class RecordingSourceTargetView final : public SourceTargetView {
public:
    void showState(const SourceTargetEditorState& value) override {
        state = value;
        // A full redraw replaces every text, including one a test has just typed, so typed text
        // that is still there afterwards shows that the editor left the field alone.
        texts = value.texts;
    }
    void showText(F field, const std::string& text) override { texts[static_cast<std::size_t>(field)] = text; }
    void closeEditor() override { ++closes; }
    const std::string& text(F field) const { return texts[static_cast<std::size_t>(field)]; }

    std::optional<SourceTargetEditorState> state;
    std::array<std::string, kSourceTargetFieldCount> texts;
    int closes = 0;
};

// The scripted answers, with something run while each alert is open (its event loop may
// change the show).
class AlertsWithLoop final : public AlertPanel {
public:
    std::size_t runModal(const Alert& alert) override {
        // Runs before the scripted button is returned, so the controller gets its answer with the
        // model already changed. The check is needed because calling an empty std::function
        // throws.
        if (during) during();
        return script.runModal(alert);
    }
    // Text prompts go straight to the script; the during hook is tied to plain alerts.
    TextPromptAnswer runModal(const Alert& alert, const TextField& field) override {
        return script.runModal(alert, field);
    }
    test::ScriptedAlerts script;
    std::function<void()> during;
};

std::shared_ptr<Coordinate> coordinate(std::int64_t identifier, std::string label) {
    auto made = std::make_shared<Coordinate>();
    made->setIdentifier(identifier);
    made->setLabel(std::move(label));
    return made;
}

// The conversion, the show, the store, the services and the log helpers are inherited from
// EditorFixture; the members below add the shadow half, two sets of channel and parameters, and
// the recorders. GoogleTest builds a new fixture for each TEST_F, so nothing leaks between tests,
// only between rows inside one.
class SourceTargetEditorTest : public ::testing::Test, public test::EditorFixture {
protected:
    SourceTargetEditorTest() {
        test::qtCoreApplication();
        conversion->setConversionType(ConversionType::sourceTargetPanTilt);
        shadow->setLabel("Grid (tilt)");
        // Both halves need their own Conversion3D before the link is made, because the next step
        // but one writes the shadow's identifier through conversion3D(). Without that link the
        // editor shows nothing at all.
        conversion->setConversion3D(std::make_shared<Conversion3D>(conversion->identifier()));
        shadow->setConversion3D(std::make_shared<Conversion3D>(shadow->identifier()));
        conversion->conversion3D()->assignShadowConversionIdentifier(shadow->identifier());
        show.setConversions({conversion, shadow});
        // The two variables share one label, as do the two coordinates below. A choice can
        // therefore be told apart by identifier alone, and code that matched on the title would
        // select the wrong item.
        offerVariables({test::sacnVariable(3, "Fader"), test::sacnVariable(7, "Fader")});
        show.setCoordinates({coordinate(4, "Actor"), coordinate(9, "Actor")});
        // This channel is not placed in the console. It serves the state test, which sets it on
        // the halves directly, while the tests that choose from the patch use the patched channel
        // below.
        channel->setNumber(101);
        channel->setUniverse(2);
        pan->setLabel("Pan");
        tilt->setLabel("Tilt");
        // The console: channel 101 at 3/101 with pan (slot 1) and tilt (slot 3), 16-bit,
        // and channel 102 without a fixture.
        patched->setNumber(101);
        patched->setUniverse(3);
        patched->setAddress(101);
        patched->setOutputSystemType(OutputSystemType::sAcn);
        patched->setPose({1, 2, 3, 10, 20, 30});
        patched->setRotationScheme(RotationScheme::zyx);
        fixture->setHangToFocus({0.5f, 0.25f, 0.125f});
        fixturePan->setLabel("Pan");
        fixturePan->setOffset(0);
        fixturePan->setBit16(true);
        fixturePan->setRange({-270, 270});
        // Both ends lie outside 0 to 65535 and carry fractions, and the zero below sits on a half.
        // Copying these values into an integer output thus shows the limiting and the rounding at
        // once: 0, 65535 and 32768.
        fixturePan->setOutputRange(ClosedRange{-10.4, 70000.6});
        fixturePan->setOutputZero(32767.5);
        fixturePan->setSourceOffset(15);
        fixtureTilt->setLabel("Tilt");
        // The offset is added to the channel's address: 101 + 2 puts tilt at 103, while pan with
        // offset 0 stays at 101. As pan is 16-bit it fills 101 and 102, so the two do not overlap.
        fixtureTilt->setOffset(2);
        fixtureTilt->setBit16(true);
        fixtureTilt->setRange({-135, 135});
        fixtureTilt->setOutputRangeInverted(true);
        fixture->setParameters({fixturePan, fixtureTilt});
        patched->setFixture(fixture);
        auto bare = std::make_shared<Channel>();
        bare->setNumber(102);
        show.console()->setChannels({patched, bare});
        // The halves start on neighbouring slots, 1/1 and 1/3. Both are addressed, so a test that
        // wants the questions about unaddressed outputs has to set a universe to 0 itself.
        for (const auto& half : {conversion, shadow}) {
            half->setOutputSystemType(OutputSystemType::sAcn);
            half->setOutputUniverse(1);
            half->setOutputAddress(half == conversion ? 1 : 3);
        }
    }

    // Builds a new editor on the current model and loads it; model setup that should show on
    // opening must come first. A second call constructs the new editor before the old one is
    // destroyed, and the view is not reset, so view.state may still hold what the earlier editor
    // showed.
    InputOutputSourceTargetViewController& open() {
        editor = std::make_unique<InputOutputSourceTargetViewController>(
            view, table, editorHandover(conversion, show), services(),
            InputOutputSourceTargetViewController::OutputServices{
                .alerts = alerts,
                .pasteboard = pasteboard,
                .engine = [this] { return &engine; },
                .conversionOutputsChanged = [this](const auto& list) { changed.push_back(list.front()); },
                .conversionStateChanged = [this](const auto& c) { stateChanges.push_back(c); },
                .refreshConsolePatch = [this] { ++patchRefreshes; }});
        editor->viewDidLoad();
        return *editor;
    }
    // Looks no further than the patched channel, so the parameter passed in should belong to its
    // fixture. The call goes straight to the controller, and any question it raises is answered
    // from the script.
    void choose(SourceTargetHalf half, const std::shared_ptr<Parameter>& parameter) {
        editor->chooseParameter(half, patched->identifier(), parameter->identifier());
    }
    std::vector<std::string> answered() const { return alerts.script.titles(); }
    // Answers must be queued before the action that raises the alert, in the order in which the
    // questions appear, since runModal does not return to the test in between.
    void answer(std::initializer_list<const char*> buttons) {
        for (const char* button : buttons) alerts.script.answer(button);
    }
    // Requires that showState has run: dereferencing an empty optional is undefined. Tests that
    // expect no display look at view.state instead.
    const SourceTargetEditorState& state() const { return *view.state; }
    Conversion3D& aiming() { return *conversion->conversion3D(); }
    Conversion3D& shadowAiming() { return *shadow->conversion3D(); }

    std::shared_ptr<Conversion> shadow = std::make_shared<Conversion>(true);
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::shared_ptr<Parameter> pan = std::make_shared<Parameter>();
    std::shared_ptr<Parameter> tilt = std::make_shared<Parameter>();
    std::shared_ptr<Channel> patched = std::make_shared<Channel>();
    std::shared_ptr<Fixture> fixture = std::make_shared<Fixture>();
    std::shared_ptr<Parameter> fixturePan = std::make_shared<Parameter>();
    std::shared_ptr<Parameter> fixtureTilt = std::make_shared<Parameter>();
    // Members are destroyed in reverse order, so the editor declared further down goes before the
    // view, table, alerts, pasteboard and engine it was given. Moving it above them would let it
    // outlive objects it refers to.
    RecordingSourceTargetView view;
    test::RecordingMapPointTable table;
    AlertsWithLoop alerts;
    Pasteboard pasteboard{"test"};
    test::EngineFake engine;
    std::unique_ptr<InputOutputSourceTargetViewController> editor;
    // Holds the first conversion of each notified list, so its size counts notifications, not
    // conversions. The callback calls front() and so relies on a list that is not empty.
    std::vector<std::shared_ptr<Conversion>> changed;
    std::vector<std::shared_ptr<Conversion>> stateChanges;
    int patchRefreshes = 0;
};

// Each row writes all the inputs it varies and reopens the editor, so no row depends on the one
// before. Together the rows show which condition governs which control: the type, the patch of
// either half, the continuous flag or the output system.
TEST_F(SourceTargetEditorTest, StateFollowsTypePatchingContinuityAndOutputSystem) {
    struct Case {
        const char* name;
        ConversionType type;
        // sameChannel matters only when tilt is patched. It decides whether the shadow gets the
        // primary's channel object or a different one.
        bool patchPan, patchTilt, sameChannel;
        bool panContinuous;
        OutputSystemType panSystem;
        // expected
        const char* title;
        bool outputBox, mapPoints, intensityControls, linear, integerPrimary;
        // Pan ranges need pan to be unpatched and not continuous, whereas the pan offset stays
        // editable for continuous pan. The pose is locked when both halves sit on one channel,
        // because that channel then supplies it; two different channels leave it editable.
        bool panRanges, panOffset, tiltRanges, pose;
        const char* chanParam;
        bool warning;
    };
    const Case cases[] = {
        {"manual pan/tilt", ConversionType::sourceTargetPanTilt, false, false, false, false, OutputSystemType::osc,
         "Input / Output 3D Pan/Tilt", true, false, false, false, true, true, true, true, true, "--", false},
        {"pan patched, tilt manual", ConversionType::sourceTargetPanTilt, true, false, false, false,
         OutputSystemType::osc, "Input / Output 3D Pan/Tilt", true, false, false, false, true, false, false, true,
         true, "101 Pan", false},
        {"two channels keep the pose", ConversionType::sourceTargetPanTilt, true, true, false, false,
         OutputSystemType::osc, "Input / Output 3D Pan/Tilt", true, false, false, false, true, false, false, false,
         true, "101 Pan", false},
        {"one channel takes the pose", ConversionType::sourceTargetPanTilt, true, true, true, false,
         OutputSystemType::osc, "Input / Output 3D Pan/Tilt", true, false, false, false, true, false, false, false,
         false, "101 Pan", false},
        {"continuous pan on sACN", ConversionType::sourceTargetPanTilt, false, false, false, true,
         OutputSystemType::sAcn, "Input / Output 3D Pan/Tilt", true, false, false, false, false, false, true, true,
         true, "--", true},
        {"distance", ConversionType::sourceTargetDistance, false, false, false, false, OutputSystemType::osc,
         "Input / Output 3D Distance", false, true, false, true, true, false, false, false, true, "--", false},
        {"distance intensity", ConversionType::sourceTargetDistanceIntensity, false, false, false, false,
         OutputSystemType::udp, "Input / Output 3D Intens Distance", false, true, true, true, false, false, false,
         false, true, "--", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversion->setConversionType(c.type);
        conversion->setOutputSystemType(c.panSystem);
        aiming().setPanContinous(c.panContinuous);
        conversion->setChannel(c.patchPan ? channel : nullptr);
        conversion->setParameter(c.patchPan ? pan : nullptr);
        // A separate channel object with its own number gives the case where both halves are
        // patched but not to the same channel, so neither can supply the pose.
        auto other = std::make_shared<Channel>();
        other->setNumber(102);
        shadow->setChannel(c.patchTilt ? (c.sameChannel ? channel : other) : nullptr);
        shadow->setParameter(c.patchTilt ? tilt : nullptr);
        open();
        const SourceTargetEditorState& s = state();
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(!s.group(SourceTargetGroup::outputBox).hidden, c.outputBox);
        EXPECT_EQ(s.group(SourceTargetGroup::mapPoints).enabled, c.mapPoints);
        EXPECT_EQ(!s.popup(P::timeController).control.hidden, c.intensityControls);
        EXPECT_EQ(!s.field(F::inhibitLevel).hidden, c.intensityControls);
        EXPECT_EQ(!s.check(C::linear).hidden, c.linear);
        EXPECT_EQ(s.check(C::integerOutputPrimary).enabled, c.integerPrimary);
        EXPECT_EQ(s.field(F::panRangeLower).enabled, c.panRanges);
        EXPECT_EQ(s.field(F::panOffset).enabled, c.panOffset);
        EXPECT_EQ(s.field(F::tiltOutputZero).enabled, c.tiltRanges);
        EXPECT_EQ(s.field(F::sourcePosX).enabled, c.pose);
        EXPECT_EQ(s.popup(P::sourceRotationScheme).control.enabled, c.pose);
        // The first item of the patch popup doubles as its caption: channel number and parameter
        // label when patched, as in "101 Pan", or "--" when not.
        EXPECT_EQ(s.popup(P::outputChanParamPrimary).titles.front(), c.chanParam);
        EXPECT_EQ(s.popup(P::outputOutputSystemPrimary).control.enabled, !c.patchPan);
        // With nothing to warn about the text is a single space, not an empty string, so a
        // comparison with "" would fail.
        EXPECT_EQ(s.continuousAdvisory,
                  c.warning ? "WARNING: The output system for pan and/or tilt is incompatible with continous output."
                            : " ");
    }
    EXPECT_TRUE(logged("[System] [Display] Input Output 3D, Conversion: " + conversion->logContext()));
}

TEST_F(SourceTargetEditorTest, StateShowsAddressesPopupsAndNumbers) {
    conversion->setOutputUniverse(2);
    conversion->setOutputAddress(101);
    // Universe 0 counts as unaddressed, so the field shows "--" in the weaker tone although the
    // address 5 is still stored.
    shadow->setOutputUniverse(0);
    shadow->setOutputAddress(5);
    conversion->setInputXOffsetController(7);
    conversion->setInputYOffsetController(55);  // names no variable
    aiming().setSourceCoordinateIdentifier(9);
    // The range is stored in ascending order and its direction kept in a separate flag. With the
    // flag set the lower field shows the upper bound, so 0 to 65535 reads as 65535 and 0.
    aiming().setPanOutputRange(ClosedRange{0, 65535});
    aiming().setPanOutputRangeInverted(true);
    conversion->setInputXOffset(1.23456);
    conversion->setInputZOffset(2.0);
    open();
    EXPECT_EQ(view.text(F::outputAddressPrimary), "2/101");
    EXPECT_EQ(state().tone(F::outputAddressPrimary), TextTone::normal);
    EXPECT_EQ(view.text(F::outputAddressSecondary), "--");
    EXPECT_EQ(state().tone(F::outputAddressSecondary), TextTone::tertiary);
    EXPECT_EQ(view.text(F::panOutputRangeLower), "65535");
    EXPECT_EQ(view.text(F::panOutputRangeUpper), "0");
    EXPECT_EQ(view.text(F::inputXOffset), "1.235");
    EXPECT_EQ(view.text(F::inputZOffset), "2");
    const PopupState& coordinates = state().popup(P::sourceCoordinate);
    EXPECT_EQ(coordinates.titles, (std::vector<std::string>{"--", "Actor", "Actor"}));
    // Item 0 is "--", so identifiers 4 and 9 are items 1 and 2. The two equal titles make the
    // index the only proof that coordinate 9 was picked.
    EXPECT_EQ(coordinates.selected, 2);
    EXPECT_EQ(state().popup(P::inputXOffsetController).titles, (std::vector<std::string>{"--", "Fader", "Fader"}));
    EXPECT_EQ(state().popup(P::inputXOffsetController).selected, 2);
    EXPECT_EQ(state().popup(P::inputYOffsetController).selected, std::nullopt);
    EXPECT_FALSE(state().field(F::sourcePosX).enabled);  // a source coordinate is chosen

    shadow->setOutputUniverse(3);
    // An address of 10000 is shown as "Virtual" even though the universe is set, unlike universe
    // 0, which gives "--".
    shadow->setOutputAddress(10000);
    editor->refreshFromModel();
    EXPECT_EQ(view.text(F::outputAddressSecondary), "Virtual");
    EXPECT_EQ(state().tone(F::outputAddressSecondary), TextTone::tertiary);

    conversion->setInputXOffset(std::numeric_limits<double>::quiet_NaN());
    editor->refreshFromModel();
    EXPECT_EQ(view.text(F::inputXOffset), "nan");
}

// Two ways to lack what the editor needs: first a shadow identifier that matches no conversion in
// the show, then no Conversion3D at all. In both the editor must still open without failing, draw
// nothing, log no display line, and refuse a text entry by returning false.
TEST_F(SourceTargetEditorTest, NoAimingSettingsOrShadowShowsAndLogsNothing) {
    conversion->conversion3D()->assignShadowConversionIdentifier(Uuid::generate());  // the shadow is gone
    open();
    EXPECT_FALSE(view.state);
    conversion->setConversion3D(nullptr);
    open();
    EXPECT_FALSE(view.state);
    EXPECT_EQ(countLogged("[System] [Display] Input Output 3D"), 0u);
    EXPECT_FALSE(editor->commitTextEntry(F::sourcePosX, "1"));
}

TEST_F(SourceTargetEditorTest, CommitsWriteBothHalvesByTheFieldsRule) {
    // The halves start with different positions so that the test can tell writing one component
    // from copying the whole pose. Typing "++10" adds to the primary's 5 and puts 15 in both,
    // while the shadow keeps its own 7 and 8.
    aiming().setSourcePose({5, 1, 2, 0, 0, 0});
    shadowAiming().setSourcePose({0, 7, 8, 0, 0, 0});
    aiming().setPanRange({-180, 180});
    conversion->setIntegerOutput(true);
    aiming().setPanOutputRange(ClosedRange{0, 65535});
    shadow->setIntegerOutput(false);
    open();
    struct Case {
        F field;
        const char* text;
        const char* shown;  // the field's text afterwards; empty: left as typed
    };
    // Angles wrap into the span above -180 up to and including 180: 270 becomes -90, 540 becomes
    // 180, -180 becomes 180 and an offset of -190 becomes 170. A lower pan range of 200 would pass
    // the upper end of 180, so the field returns to -180. The rows run in order, as the two pan
    // output range rows build on each other.
    const Case cases[] = {
        {F::sourcePosX, "++10", ""},     {F::sourceRotY, "270", "-90"},   {F::sourceRotX, "540", "180"},
        {F::sourceRotZ, "-180", "180"},  {F::panOffset, "-190", "170"},   {F::panRangeLower, "200", "-180"},
        {F::panRangeUpper, "nan", ""}, {F::panOutputRangeUpper, "0", "0"},
        {F::panOutputRangeLower, "65535", "65535"}, {F::tiltOutputZero, "12.5", "12.5"},
        {F::panOutputZero, "70000", "65535"},       {F::inhibitLevel, "150", "0"},
        {F::inputXOffset, "inf", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The view must hold the typed text before the commit, as a real field would. Otherwise
        // the rows that expect the text to stay as typed would compare against an older value.
        view.texts[static_cast<std::size_t>(c.field)] = c.text;
        EXPECT_TRUE(editor->commitTextEntry(c.field, c.text));
        EXPECT_EQ(view.text(c.field), *c.shown ? c.shown : c.text);
    }
    EXPECT_TRUE(logged("[User] [Text] InputOutputOffset Entered: ++10"));
    EXPECT_EQ(aiming().sourcePose(), (Pose{15, 1, 2, 180, -90, 180}));
    EXPECT_EQ(shadowAiming().sourcePose(), (Pose{15, 7, 8, 180, -90, 180}));
    EXPECT_EQ(shadowAiming().panOffset(), 170.0f);
    EXPECT_EQ(aiming().panRange(), (AngleRange{-180, 180}));
    // 0 at the end, then 65535 at the start: the travel runs backwards, zero at the middle.
    EXPECT_EQ(shadowAiming().panOutputRange(), (ClosedRange{0, 65535}));
    // The end was typed first, which left 0 to 0; typing 65535 as the start then put the start
    // above the end. The bounds are stored sorted and the flag records the reversal.
    EXPECT_TRUE(shadowAiming().panOutputRangeInverted());
    EXPECT_EQ(view.text(F::panOutputRangeUpper), "0");
    // The shadow's integer output is off, so the fraction survives here, while pan follows the
    // primary's integer output and has 70000 limited to 65535.
    EXPECT_EQ(shadowAiming().tiltOutputZero(), 12.5);  // the shadow decides tilt
    EXPECT_EQ(shadowAiming().panOutputZero(), 65535);
    EXPECT_EQ(conversion->inputXOffset(), 0);
    // One save per commit, including those that changed no value such as "nan", and none from
    // opening the editor.
    EXPECT_EQ(store.count(), std::size(cases));
}

// Changing either end of the output range also moves the zero to the middle of the new travel.
// From 0 to 0 the zero is 0; from 65535 down to 0 the middle is 32767.5, which the integer output
// rounds to 32768.
TEST_F(SourceTargetEditorTest, ZeroResetsToTheMiddleOfTheNewTravel) {
    conversion->setIntegerOutput(true);
    aiming().setPanOutputRange(ClosedRange{0, 65535});
    open();
    editor->commitTextEntry(F::panOutputRangeUpper, "0");
    EXPECT_EQ(aiming().panOutputRange(), (ClosedRange{0, 0}));
    EXPECT_EQ(view.text(F::panOutputZero), "0");
    editor->commitTextEntry(F::panOutputRangeLower, "65535");
    EXPECT_TRUE(aiming().panOutputRangeInverted());
    EXPECT_EQ(aiming().panOutputZero(), 32768);
    EXPECT_EQ(view.text(F::panOutputZero), "32768");
    // A relative entry works on the value the field shows. Reversed travel shows 65535 in the
    // lower field, so "--10" gives 65525 and changes the stored upper bound, leaving 0 as the
    // other end.
    editor->commitTextEntry(F::panOutputRangeLower, "--10");
    EXPECT_EQ(aiming().panOutputRange(), (ClosedRange{0, 65525}));
}

TEST_F(SourceTargetEditorTest, AddressTextsFollowTheSharedReader) {
    conversion->setOutputSystemType(OutputSystemType::osc);
    open();
    struct Case {
        const char* text;
        bool bit16;
        std::int64_t universe, address;
    };
    // A refused text leaves the previous slot, so a row's expectation may come from an earlier row
    // and the order matters. "2/512" with 16 bits would need slot 513 and leaves 2/101. A plain
    // number counts slots across universes of 512: 1025 is 3/1, 1024 is 2/512 and is refused for
    // 16 bits, and 130561 would be 256/1 and is refused. Empty text clears an OSC output to
    // 0/9999.
    const Case cases[] = {
        {"2/101", false, 2, 101}, {"2/512", true, 2, 101}, {"2/512", false, 2, 512}, {"0/5", false, 2, 512},
        {"1/513", false, 2, 512}, {"1/2/3", false, 2, 512}, {"1025", false, 3, 1}, {"1024", true, 3, 1},
        {"130561", false, 3, 1},  {"", false, 0, 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        conversion->setBit16(c.bit16);
        editor->commitTextEntry(F::outputAddressPrimary, c.text);
        EXPECT_EQ(conversion->outputUniverse(), c.universe);
        EXPECT_EQ(conversion->outputAddress(), c.address);
    }
    // A notification goes out for each commit of the primary's address, also for those that were
    // refused.
    EXPECT_EQ(changed.size(), std::size(cases));
    shadow->setOutputSystemType(OutputSystemType::sAcn);
    shadow->setOutputUniverse(4);
    editor->commitTextEntry(F::outputAddressSecondary, "");
    EXPECT_EQ(shadow->outputUniverse(), 4);  // an sACN output keeps its slot
    EXPECT_EQ(changed.size(), std::size(cases));  // the tilt half tells nobody
}

// Follows one pair through patching pan, patching tilt onto the same channel, swapping a parameter
// and unpatching. The order is part of the test: the pose may move only once both halves share the
// channel, and the counts of questions, notifications and refreshes build up from step to step.
TEST_F(SourceTargetEditorTest, AParameterPatchesItsHalfAndTheSharedChannelItsSource) {
    conversion->setIntegerOutput(true);
    // A pose unlike the patched channel's makes it visible exactly when the channel's pose is
    // copied in.
    aiming().setSourcePose({9, 9, 9, 0, 0, 0});
    open();
    // Channel 102 is missing from the menu because it has no fixture and therefore offers no
    // parameter to choose.
    EXPECT_EQ(editor->patchChannels(), (std::vector<PatchMenuItem>{{"101", patched->identifier()}}));
    EXPECT_EQ(editor->patchParameters(patched->identifier()),
              (std::vector<PatchMenuItem>{{"Pan", fixturePan->identifier()}, {"Tilt", fixtureTilt->identifier()}}));

    answer({"Change"});
    choose(SourceTargetHalf::primary, fixturePan);
    EXPECT_EQ(answered(), (std::vector<std::string>{"Change conversion pan channel/parameter assignment?"}));
    EXPECT_EQ(conversion->outputUniverse(), 3);
    EXPECT_EQ(conversion->outputAddress(), 101);
    EXPECT_TRUE(conversion->bit16());
    // The primary's integer output rounds and holds the patch's travel, in both halves.
    for (Conversion3D* each : {&aiming(), &shadowAiming()}) {
        // The fixture's -10.4 and 70000.6 are brought to 0 and 65535, and its zero of 32767.5
        // rounds up to 32768.
        EXPECT_EQ(each->panOutputRange(), (ClosedRange{0, 65535}));
        EXPECT_EQ(each->panOutputZero(), 32768);
        EXPECT_EQ(each->panRange(), (AngleRange{-270, 270}));
        EXPECT_EQ(each->panOffset(), 15.0f);
    }
    EXPECT_EQ(aiming().sourcePose(), (Pose{9, 9, 9, 0, 0, 0}));  // the tilt half is elsewhere
    EXPECT_EQ(state().popup(P::outputChanParamPrimary).titles.front(), "101 Pan");
    EXPECT_FALSE(state().field(F::outputAddressPrimary).enabled);
    EXPECT_EQ(changed, (std::vector<std::shared_ptr<Conversion>>{conversion}));

    answer({"Change"});
    choose(SourceTargetHalf::shadow, fixtureTilt);
    EXPECT_EQ(answered().back(), "Change conversion tilt channel/parameter assignment?");
    EXPECT_EQ(shadow->outputUniverse(), 3);
    EXPECT_EQ(shadow->outputAddress(), 103);
    for (Conversion3D* each : {&aiming(), &shadowAiming()}) {
        EXPECT_EQ(each->tiltRange(), (AngleRange{-135, 135}));
        EXPECT_TRUE(each->tiltOutputRangeInverted());
        // The second half has now joined the first on the same channel, so position, rotation
        // scheme and hang-to-focus offset are taken from it into both halves, replacing the 9, 9,
        // 9 that survived the first choice.
        EXPECT_EQ(each->sourcePose(), (Pose{1, 2, 3, 10, 20, 30}));
        EXPECT_EQ(each->rotationScheme(), RotationScheme::zyx);
        EXPECT_EQ(each->sourceHangToFocus(), (HangToFocus{0.5f, 0.25f, 0.125f}));
    }
    EXPECT_EQ(view.text(F::sourcePosX), "1");
    EXPECT_FALSE(state().field(F::sourcePosX).enabled);
    EXPECT_EQ(changed.size(), 1u);  // the tilt half tells nobody
    EXPECT_EQ(patchRefreshes, 2);

    // A patched half takes another parameter without asking; "None" keeps its address.
    choose(SourceTargetHalf::primary, fixtureTilt);
    // The number of alerts is still two, so no question was asked this time. The script has no
    // answer left either, and the choice went through.
    EXPECT_EQ(answered().size(), 2u);
    EXPECT_EQ(conversion->outputAddress(), 103);
    // Value 0 stands for "None" in this popup. Unpatching drops the channel and makes the address
    // field editable again, starting from the slot the patch had given.
    editor->applyPopupSelection(P::outputChanParamPrimary, 2, 0);
    EXPECT_FALSE(conversion->channel());
    EXPECT_EQ(conversion->outputAddress(), 103);
    EXPECT_EQ(state().popup(P::outputChanParamPrimary).titles.front(), "--");
    EXPECT_TRUE(state().field(F::outputAddressPrimary).enabled);
    EXPECT_EQ(patchRefreshes, 4);
}

// An enabled conversion that is given an unaddressed channel raises two questions, and both must
// be agreed to before the model is touched. Cancelling at either one leaves the patch, the enabled
// flags of both halves and the save count as they were.
TEST_F(SourceTargetEditorTest, BothQuestionsComeBeforeAnyChange) {
    patched->setUniverse(0);  // unaddressed
    struct Case {
        const char* name;
        std::initializer_list<const char*> answers;
        bool assigned, enabledAfter;
    };
    const Case cases[] = {
        {"cancel the first", {"Cancel"}, false, true},
        {"continue, then cancel", {"Continue", "Cancel"}, false, true},
        {"continue, then change", {"Continue", "Change"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row really patches and disables the conversion, and a patched half is not asked
        // about a change of parameter. Without this reset the rows would not all start from the
        // state that raises both questions.
        conversion->setChannel(nullptr);
        conversion->setParameter(nullptr);
        conversion->setEnabled(true);
        shadow->setEnabled(true);
        open();
        const std::size_t saves = store.count();
        answer(c.answers);
        choose(SourceTargetHalf::primary, fixturePan);
        // Titles pile up over the rows, so only the latest is compared: one answer means the flow
        // stopped at the first question, two that it reached the second.
        EXPECT_EQ(answered().back(), c.answers.size() == 1 ? "Unaddressed channel"
                                                           : "Change conversion pan channel/parameter assignment?");
        EXPECT_EQ(conversion->channel() == patched, c.assigned);
        EXPECT_EQ(conversion->enabled(), c.enabledAfter);
        EXPECT_EQ(shadow->enabled(), c.enabledAfter);
        EXPECT_EQ(store.count() > saves, c.assigned);
    }
    EXPECT_EQ(alerts.script.shown.front().text,
              "The selected channel is unaddressed, and cannot be assigned to an enabled conversion.\n\nSelect "
              "continue to disable this conversion and assign the channel/parameter.");

    // A parameter that leaves the patch while the question is open changes nothing.
    patched->setUniverse(3);
    // The channel has a universe again and the shadow is unpatched, so exactly one question comes
    // up and one answer is enough.
    shadow->setChannel(nullptr);
    shadow->setParameter(nullptr);
    // Removes the tilt parameter from the fixture while the alert is open. The editor must look
    // the parameter up again after the answer; using what it found before the question would patch
    // a parameter that is no longer there.
    alerts.during = [this] { fixture->setParameters({fixturePan}); };
    answer({"Change"});
    const std::size_t saves = store.count();
    choose(SourceTargetHalf::shadow, fixtureTilt);
    EXPECT_FALSE(shadow->channel());
    EXPECT_EQ(store.count(), saves);
}

TEST_F(SourceTargetEditorTest, APatchSlotPastTheUniverseIsLoggedAndNeverRegistered) {
    struct Case {
        std::int64_t channelAddress;
        bool bit16;
        std::int64_t address;
    };
    // Pan has offset 0, so its slot equals the channel address. At 511 a 16-bit value fills 511
    // and 512 and fits; at 512 it would need 513, so the address becomes 9999. With 8 bits 512
    // still fits and 513 does not.
    const Case cases[] = {{511, true, 511}, {512, true, 9999}, {512, false, 512}, {513, false, 9999}};
    // Patching the half beforehand avoids the question about changing the assignment, so the loop
    // needs no scripted answers.
    conversion->setChannel(patched);
    conversion->setParameter(fixturePan);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channelAddress);
        patched->setAddress(c.channelAddress);
        fixturePan->setBit16(c.bit16);
        // The calls are cleared for each row so that a registration of universe 3 from an earlier,
        // valid slot cannot hide or fake the result of this one.
        engine.calls.clear();
        const std::size_t errors = countLogged("[Settings] [Error]");
        choose(SourceTargetHalf::primary, fixturePan);
        EXPECT_EQ(conversion->outputAddress(), c.address);
        EXPECT_EQ(countLogged("[Settings] [Error]") - errors, c.address == 9999 ? 1u : 0u);
        const bool registered = std::any_of(engine.calls.begin(), engine.calls.end(), [](const auto& call) {
            return call.first == "output" && call.second == std::vector<std::uint16_t>{3};
        });
        EXPECT_EQ(registered, c.address != 9999);
    }
}

TEST_F(SourceTargetEditorTest, OutputSystemAndSixteenBitGuardTheSlot) {
    conversion->setNativeFadeEligible(true);
    open();
    editor->applyPopupSelection(P::outputOutputSystemPrimary, 0, static_cast<std::int64_t>(OutputSystemType::osc));
    EXPECT_EQ(conversion->outputSystemType(), OutputSystemType::osc);
    // Leaving sACN for OSC takes away native fade eligibility, which was switched on before
    // opening so that its loss can be seen.
    EXPECT_FALSE(conversion->nativeFadeEligible());
    EXPECT_TRUE(state().field(F::outputOutputPrimary).enabled);

    // sACN for an enabled, unaddressed half asks; Cancel changes and saves nothing.
    conversion->setOutputUniverse(0);
    conversion->setEnabled(true);
    shadow->setEnabled(true);
    const std::size_t saves = store.count();
    const auto sAcn = static_cast<std::int64_t>(OutputSystemType::sAcn);
    // No answer has been queued for this alert, and the expected outcome is that of Cancel. The
    // popup has to be put back to item 0 as well, or it would show sACN while the model still says
    // OSC.
    editor->applyPopupSelection(P::outputOutputSystemPrimary, 2, sAcn);
    EXPECT_EQ(answered(), (std::vector<std::string>{"Unaddressed conversion"}));
    EXPECT_EQ(conversion->outputSystemType(), OutputSystemType::osc);
    EXPECT_EQ(state().popup(P::outputOutputSystemPrimary).selected, 0);
    EXPECT_EQ(store.count(), saves);
    answer({"Continue"});
    editor->applyPopupSelection(P::outputOutputSystemPrimary, 2, sAcn);
    EXPECT_EQ(conversion->outputSystemType(), OutputSystemType::sAcn);
    // Switching to sACN also turns integer output on. Agreeing to the question disables both
    // halves together, so the pair does not end up half enabled.
    EXPECT_TRUE(conversion->integerOutput());
    EXPECT_FALSE(conversion->enabled());
    EXPECT_FALSE(shadow->enabled());

    // 16-bit at 512 would need slot 513: refused, the box unticked again.
    struct Case {
        std::int64_t address;
        bool stored;
    };
    for (const Case& c : {Case{512, false}, Case{511, true}}) {
        conversion->setBit16(false);
        conversion->setOutputUniverse(1);
        conversion->setOutputAddress(c.address);
        // The log line does not name the box, so the count is taken first and compared afterwards.
        // The line is expected for the refused tick too, because it records what the user did and
        // not what was stored.
        const std::size_t checks = countLogged("[User] [Check] : true");
        editor->applyCheckbox(C::outputAddressBit16Primary, true);
        EXPECT_EQ(conversion->bit16(), c.stored);
        EXPECT_EQ(state().isChecked(C::outputAddressBit16Primary), c.stored);
        EXPECT_EQ(countLogged("[User] [Check] : true"), checks + 1);
    }
}

// The tilt half takes part only in pan/tilt, so a change of type must switch it on or off along
// with the pair. Going to distance disables the shadow; going to pan/tilt enables it if the
// primary is enabled and the shadow has an address. If it has none, the user is asked, and
// Continue changes the type but disables the pair.
TEST_F(SourceTargetEditorTest, TypeChangesKeepTheTiltHalfInStep) {
    struct Case {
        const char* name;
        ConversionType from, to;
        bool enabled;
        std::int64_t shadowUniverse;
        const char* answer;  // none: no alert expected
        ConversionType typeAfter;
        bool enabledAfter, shadowEnabledAfter;
        bool levelsRequested, saved;
    };
    using T = ConversionType;
    // Choosing the type already set is a full stop: no save and no state callback. The disabled
    // pair with an unaddressed tilt changes type without a question, since nothing would start
    // sending.
    const Case cases[] = {
        {"same type", T::sourceTargetDistance, T::sourceTargetDistance, true, 5, nullptr, T::sourceTargetDistance, true,
         false, false, false},
        {"enabled pan/tilt to distance", T::sourceTargetPanTilt, T::sourceTargetDistance, true, 5, nullptr,
         T::sourceTargetDistance, true, false, false, true},
        {"disabled, unaddressed tilt", T::sourceTargetDistance, T::sourceTargetPanTilt, false, 0, nullptr,
         T::sourceTargetPanTilt, false, false, false, true},
        {"unaddressed tilt, cancel", T::sourceTargetDistance, T::sourceTargetPanTilt, true, 0, "Cancel",
         T::sourceTargetDistance, true, false, false, false},
        {"unaddressed tilt, continue", T::sourceTargetDistance, T::sourceTargetPanTilt, true, 0, "Continue",
         T::sourceTargetPanTilt, false, false, false, true},
        {"tilt on 5/7", T::sourceTargetDistance, T::sourceTargetPanTilt, true, 5, nullptr, T::sourceTargetPanTilt, true,
         true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& half : {conversion, shadow}) half->setConversionType(c.from);
        conversion->setEnabled(c.enabled);
        // Starts the shadow in the state that fits the old type: enabled only for an enabled
        // pan/tilt pair, off for distance.
        shadow->setEnabled(c.from == T::sourceTargetPanTilt && c.enabled);
        shadow->setOutputUniverse(c.shadowUniverse);
        shadow->setOutputAddress(7);
        shadow->setControlUniverse(9);
        open();
        alerts.script.shown.clear();
        if (c.answer) answer({c.answer});
        // Cleared after open() so that calls made while opening are not counted as results of the
        // type change.
        engine.calls.clear();
        stateChanges.clear();
        const std::size_t saves = store.count();
        editor->applyPopupSelection(P::conversionType, 0, static_cast<std::int64_t>(c.to));
        EXPECT_EQ(answered(), c.answer ? std::vector<std::string>{"Unaddressed channel"} : std::vector<std::string>{});
        EXPECT_EQ(conversion->conversionType(), c.typeAfter);
        EXPECT_EQ(shadow->conversionType(), c.typeAfter);
        EXPECT_EQ(conversion->enabled(), c.enabledAfter);
        EXPECT_EQ(shadow->enabled(), c.shadowEnabledAfter);
        // 9 is the shadow's control universe, not its output universe 5. Its levels are requested
        // once, in the row where the tilt half becomes enabled.
        const auto levels = std::count(engine.calls.begin(), engine.calls.end(),
                                       std::pair<std::string, std::vector<std::uint16_t>>{"levels", {9}});
        EXPECT_EQ(levels, c.levelsRequested ? 1 : 0);
        EXPECT_EQ(store.count() > saves, c.saved);
        EXPECT_EQ(stateChanges.empty(), !c.saved);
        EXPECT_EQ(state().popup(P::conversionType).selected, c.typeAfter == T::sourceTargetPanTilt ? 0 : 1);
    }
}

TEST_F(SourceTargetEditorTest, PopupsAndCheckBoxesWriteBothHalvesOrTheirOwn) {
    conversion->setInputYOffsetController(3);
    shadow->setInputYOffsetController(3);
    open();
    editor->applyPopupSelection(P::inputYOffsetController, 0, 0);
    EXPECT_EQ(conversion->inputYOffsetController(), 0);
    EXPECT_EQ(shadow->inputYOffsetController(), 0);
    EXPECT_TRUE(logged("[User] [Popup] InputOffsetController Selected: -- (0)"));
    editor->applyPopupSelection(P::timeController, 2, 7);
    EXPECT_EQ(shadow->timeController(), 7);
    EXPECT_TRUE(logged("[User] [Popup] TimeController Selected: Fader (7)"));

    editor->applyPopupSelection(P::sourceCoordinate, 1, 4);
    EXPECT_EQ(shadowAiming().sourceCoordinateIdentifier(), 4);
    EXPECT_FALSE(state().field(F::sourcePosX).enabled);
    // The popup still offers coordinate 9 although the show no longer has it. The choice must be
    // dropped, leaving identifier 4 in place and not a reference to nothing.
    show.setCoordinates({});  // the item's coordinate has gone
    editor->applyPopupSelection(P::sourceCoordinate, 2, 9);
    EXPECT_EQ(aiming().sourceCoordinateIdentifier(), 4);
    editor->applyPopupSelection(P::sourceCoordinate, 0, 0);
    EXPECT_TRUE(state().field(F::sourcePosX).enabled);
    editor->applyPopupSelection(P::sourceRotationScheme, 3, static_cast<std::int64_t>(RotationScheme::yzx));
    editor->applyPopupSelection(P::moveOptions, 2, 2);
    EXPECT_EQ(shadowAiming().rotationScheme(), RotationScheme::yzx);
    EXPECT_EQ(shadowAiming().moveOptions(), MoveOptions::tiltAlwaysNegative);

    // On sACN the primary's integer box is disabled, as the state test shows, so the primary is
    // moved to OSC before the boxes are tried.
    conversion->setOutputSystemType(OutputSystemType::osc);
    struct Case {
        C check;
        // Both functions return true when the box did the right thing. For the integer and linear
        // boxes one of them is negated, which proves that the other half was left alone; the two
        // continuous boxes must reach both halves.
        std::function<bool()> primary, secondary;  // the two values the box writes
    };
    const Case cases[] = {
        {C::integerOutputPrimary, [&] { return conversion->integerOutput(); },
         [&] { return !shadow->integerOutput(); }},
        {C::integerOutputSecondary, [&] { return !conversion->integerOutput(); },
         [&] { return shadow->integerOutput(); }},
        {C::linear, [&] { return conversion->linear(); }, [&] { return !shadow->linear(); }},
        {C::panContinous, [&] { return aiming().panContinous(); }, [&] { return shadowAiming().panContinous(); }},
        {C::tiltContinous, [&] { return aiming().tiltContinous(); }, [&] { return shadowAiming().tiltContinous(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.check));
        // Both integer flags are cleared for each row, because the first row sets the primary's
        // and the second expects it to be off.
        conversion->setIntegerOutput(false);
        shadow->setIntegerOutput(false);
        const std::size_t saves = store.count();
        editor->applyCheckbox(c.check, true);
        EXPECT_TRUE(c.primary());
        EXPECT_TRUE(c.secondary());
        // A box that writes both halves still saves once, not once per half.
        EXPECT_EQ(store.count(), saves + 1);
    }
    EXPECT_FALSE(state().field(F::tiltRangeLower).enabled);  // continuous tilt has no range
    EXPECT_EQ(countLogged("[User] [Check] : true"), std::size(cases));
}

TEST_F(SourceTargetEditorTest, DistanceTableStaysSoundAcrossResets) {
    conversion->setConversionType(ConversionType::sourceTargetDistance);
    shadow->setConversionType(ConversionType::sourceTargetDistance);
    auto point = std::make_shared<MapPoint>();
    point->setInputX(2);
    point->setOutput(40);
    conversion->setMapPoints({point});
    open();
    // Checks the model's signals and indexes on each change and aborts on a mismatch. It watches
    // one model object, so the editor has to keep that object and reset its rows as the type
    // changes; the resets below all happen under its watch.
    QAbstractItemModelTester tester(&editor->points().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(editor->points().model().rowCount(), 1);
    editor->points().addMapPoint();
    // Pan/tilt hides the two points without deleting them: the table drops to 0 rows here and is
    // back at 2 once a distance type is chosen again.
    editor->applyPopupSelection(P::conversionType, 0, static_cast<std::int64_t>(ConversionType::sourceTargetPanTilt));
    EXPECT_EQ(editor->points().model().rowCount(), 0);  // pan/tilt shows no points
    EXPECT_FALSE(state().group(SourceTargetGroup::mapPoints).enabled);
    editor->applyPopupSelection(P::conversionType, 2,
                                static_cast<std::int64_t>(ConversionType::sourceTargetDistanceIntensity));
    editor->refreshFromModel();  // as a console push redraws the open editor
    EXPECT_EQ(editor->points().model().rowCount(), 2);
    EXPECT_TRUE(shadow->mapPoints()->empty());  // the points are the primary's alone
}

// A typed distance or output cell passes the editor's end of editing first, as every field
// does: its entry line comes before the commit's change line.
TEST_F(SourceTargetEditorTest, ATypedDistanceCellWritesTheEntryLineBeforeItsCommit) {
    conversion->setConversionType(ConversionType::sourceTargetDistance);
    shadow->setConversionType(ConversionType::sourceTargetDistance);
    conversion->setMapPoints({std::make_shared<MapPoint>(0, 0, 0, 1), std::make_shared<MapPoint>(5, 0, 0, 2)});
    open();
    MapPointTableModel& model = editor->points().model();
    const std::string mapPoints = "[Settings] [Conversion] " + conversion->logContext() + " : MapPoints";
    // The order matters because the points are kept sorted by distance. "++10" turns the first
    // point's 0 into 10, which moves it behind the point at 5. Row 0 is then the point at 5, and
    // that is the one that receives the output 42.
    for (const auto& [column, text] : {std::pair{0, "++10"}, std::pair{1, "42"}}) {
        SCOPED_TRACE(text);
        // Marks the end of the log before the edit, so only lines written by this one cell are
        // compared and an entry line from the previous column cannot satisfy the check.
        const std::size_t before = messages().size();
        ASSERT_TRUE(model.setData(model.index(0, column), QString(text), Qt::EditRole));
        const std::vector<std::string> all = messages();
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // Must stop the test here, since front() and begin() + 1 below need at least one line.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), std::string("[User] [Text] InputOutputOffset Entered: ") + text);
        // rfind with position 0 tests for a prefix, so the change line may go on with its values.
        // The search starts after the first line, which proves that the entry line came first.
        EXPECT_TRUE(std::any_of(lines.begin() + 1, lines.end(),
                                [&](const std::string& line) { return line.rfind(mapPoints, 0) == 0; }));
    }
    EXPECT_EQ(model.column(0), MapPointColumn::distance);
    EXPECT_EQ(conversion->mapPoints()->back()->inputX(), 10);
    EXPECT_EQ(conversion->mapPoints()->front()->output(), 42);
}

TEST_F(SourceTargetEditorTest, ArrowsStepOffsetsOfBothHalvesOnly) {
    device.setNudgeCoarse(1.0);
    device.setNudgeFine(0.25);
    open();
    // Up adds the coarse step of 1.0 and shift-down takes off the fine step of 0.25, which gives
    // 0.75 in the shadow as well as in the view.
    EXPECT_TRUE(editor->nudgeField(F::inputXOffset, NudgeKey::up));
    EXPECT_TRUE(editor->nudgeField(F::inputXOffset, NudgeKey::shiftDown));
    EXPECT_EQ(shadow->inputXOffset(), 0.75);
    EXPECT_EQ(view.text(F::inputXOffset), "0.75");
    // On a field that is not an offset the key is still accepted and still saves, hence three
    // saves for three keys, but the position stays at 0.
    EXPECT_TRUE(editor->nudgeField(F::sourcePosX, NudgeKey::up));
    EXPECT_EQ(aiming().sourcePose().x, 0);
    EXPECT_EQ(store.count(), 3u);
}

}  // namespace
}  // namespace pelomar
