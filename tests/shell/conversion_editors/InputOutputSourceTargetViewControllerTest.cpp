#include "shell/conversion_editors/InputOutputSourceTargetViewController.h"

#include <gtest/gtest.h>

#include "ConversionEditorFakes.h"
#include "model/Channel.h"
#include "model/Conversion3D.h"
#include "model/Parameter.h"
#include "spatial/Coordinate.h"

namespace pelomar {
namespace {

using F = SourceTargetField;
using P = SourceTargetPopup;
using C = SourceTargetCheck;

class RecordingSourceTargetView final : public SourceTargetView {
public:
    void showState(const SourceTargetEditorState& value) override {
        state = value;
        texts = value.texts;
    }
    void showText(F field, const std::string& text) override { texts[static_cast<std::size_t>(field)] = text; }
    void closeEditor() override { ++closes; }
    const std::string& text(F field) const { return texts[static_cast<std::size_t>(field)]; }

    std::optional<SourceTargetEditorState> state;
    std::array<std::string, kSourceTargetFieldCount> texts;
    int closes = 0;
};

std::shared_ptr<Coordinate> coordinate(std::int64_t identifier, std::string label) {
    auto made = std::make_shared<Coordinate>();
    made->setIdentifier(identifier);
    made->setLabel(std::move(label));
    return made;
}

class SourceTargetEditorTest : public ::testing::Test, public test::EditorFixture {
protected:
    SourceTargetEditorTest() {
        conversion->setConversionType(ConversionType::sourceTargetPanTilt);
        shadow->setLabel("Grid (tilt)");
        conversion->setConversion3D(std::make_shared<Conversion3D>(conversion->identifier()));
        shadow->setConversion3D(std::make_shared<Conversion3D>(shadow->identifier()));
        conversion->conversion3D()->assignShadowConversionIdentifier(shadow->identifier());
        show.setConversions({conversion, shadow});
        offerVariables({test::sacnVariable(3, "Fader"), test::sacnVariable(7, "Fader")});
        show.setCoordinates({coordinate(4, "Actor"), coordinate(9, "Actor")});
        channel->setNumber(101);
        channel->setUniverse(2);
        pan->setLabel("Pan");
        tilt->setLabel("Tilt");
    }

    InputOutputSourceTargetViewController& open() {
        editor = std::make_unique<InputOutputSourceTargetViewController>(
            view, editorHandover(conversion, show), services(),
            InputOutputSourceTargetViewController::OutputServices{
                .engine = [] { return nullptr; },
                .conversionOutputsChanged = [this](const auto& list) { changed.push_back(list.front()); }});
        editor->viewDidLoad();
        return *editor;
    }
    const SourceTargetEditorState& state() const { return *view.state; }
    Conversion3D& aiming() { return *conversion->conversion3D(); }
    Conversion3D& shadowAiming() { return *shadow->conversion3D(); }

    std::shared_ptr<Conversion> shadow = std::make_shared<Conversion>(true);
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    std::shared_ptr<Parameter> pan = std::make_shared<Parameter>();
    std::shared_ptr<Parameter> tilt = std::make_shared<Parameter>();
    RecordingSourceTargetView view;
    std::unique_ptr<InputOutputSourceTargetViewController> editor;
    std::vector<std::shared_ptr<Conversion>> changed;
};

TEST_F(SourceTargetEditorTest, StateFollowsTypePatchingContinuityAndOutputSystem) {
    struct Case {
        const char* name;
        ConversionType type;
        bool patchPan, patchTilt, sameChannel;
        bool panContinuous;
        OutputSystemType panSystem;
        // expected
        const char* title;
        bool outputBox, mapPoints, intensityControls, linear, integerPrimary;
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
        EXPECT_EQ(s.popup(P::outputChanParamPrimary).titles.front(), c.chanParam);
        EXPECT_EQ(s.popup(P::outputOutputSystemPrimary).control.enabled, !c.patchPan);
        EXPECT_EQ(s.continuousAdvisory,
                  c.warning ? "WARNING: The output system for pan and/or tilt is incompatible with continous output."
                            : " ");
    }
    EXPECT_TRUE(logged("[System] [Display] Input Output 3D, Conversion: " + conversion->logContext()));
}

TEST_F(SourceTargetEditorTest, StateShowsAddressesPopupsAndNumbers) {
    conversion->setOutputUniverse(2);
    conversion->setOutputAddress(101);
    shadow->setOutputUniverse(0);
    shadow->setOutputAddress(5);
    conversion->setInputXOffsetController(7);
    conversion->setInputYOffsetController(55);  // names no variable
    aiming().setSourceCoordinateIdentifier(9);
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
    EXPECT_EQ(coordinates.selected, 2);
    EXPECT_EQ(state().popup(P::inputXOffsetController).titles, (std::vector<std::string>{"--", "Fader", "Fader"}));
    EXPECT_EQ(state().popup(P::inputXOffsetController).selected, 2);
    EXPECT_EQ(state().popup(P::inputYOffsetController).selected, std::nullopt);
    EXPECT_FALSE(state().field(F::sourcePosX).enabled);  // a source coordinate is chosen

    shadow->setOutputUniverse(3);
    shadow->setOutputAddress(10000);
    editor->refreshFromModel();
    EXPECT_EQ(view.text(F::outputAddressSecondary), "Virtual");
    EXPECT_EQ(state().tone(F::outputAddressSecondary), TextTone::tertiary);

    conversion->setInputXOffset(std::numeric_limits<double>::quiet_NaN());
    editor->refreshFromModel();
    EXPECT_EQ(view.text(F::inputXOffset), "nan");
}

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
    EXPECT_TRUE(shadowAiming().panOutputRangeInverted());
    EXPECT_EQ(view.text(F::panOutputRangeUpper), "0");
    EXPECT_EQ(shadowAiming().tiltOutputZero(), 12.5);  // the shadow decides tilt
    EXPECT_EQ(shadowAiming().panOutputZero(), 65535);
    EXPECT_EQ(conversion->inputXOffset(), 0);
    EXPECT_EQ(store.count(), std::size(cases));
}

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
    EXPECT_EQ(changed.size(), std::size(cases));
    shadow->setOutputSystemType(OutputSystemType::sAcn);
    shadow->setOutputUniverse(4);
    editor->commitTextEntry(F::outputAddressSecondary, "");
    EXPECT_EQ(shadow->outputUniverse(), 4);  // an sACN output keeps its slot
    EXPECT_EQ(changed.size(), std::size(cases));  // the tilt half tells nobody
}

TEST_F(SourceTargetEditorTest, ArrowsStepOffsetsOfBothHalvesOnly) {
    device.setNudgeCoarse(1.0);
    device.setNudgeFine(0.25);
    open();
    EXPECT_TRUE(editor->nudgeField(F::inputXOffset, NudgeKey::up));
    EXPECT_TRUE(editor->nudgeField(F::inputXOffset, NudgeKey::shiftDown));
    EXPECT_EQ(shadow->inputXOffset(), 0.75);
    EXPECT_EQ(view.text(F::inputXOffset), "0.75");
    EXPECT_TRUE(editor->nudgeField(F::sourcePosX, NudgeKey::up));
    EXPECT_EQ(aiming().sourcePose().x, 0);
    EXPECT_EQ(store.count(), 3u);
}

}  // namespace
}  // namespace pelomar
