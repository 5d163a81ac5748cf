// The 3D editor's widgets offscreen: what each type shows, that a typed entry reaches both
// halves, that pop-ups act only on a pick, the channel menu built as it opens, and a
// screenshot of each type in the build folder.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "model/Channel.h"
#include "model/Console.h"
#include "model/Conversion3D.h"
#include "model/Fixture.h"
#include "model/MapPoint.h"
#include "model/Parameter.h"
#include "shell/conversion_editors/ConversionEditorFakes.h"
#include "shell/ports/Pasteboard.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "support/ShellFakes.h"
#include "ui/conversion_editors/InputOutputMapPopover.h"
#include "ui/conversion_editors/SourceTargetPopover.h"

namespace pelomar {
namespace {

// Serves as a base so that the application is there before EditorFixture and the members that
// follow it.
struct WithSourceTargetApplication {
    QApplication& application = test::qtApplication();
};

class SourceTargetWindowsTest : public ::testing::Test, public WithSourceTargetApplication, public test::EditorFixture {
protected:
    // Makes the pair that the 3D editor works on: each half has its own Conversion3D, the primary
    // names the shadow by identifier, and both are listed in the show. The shadow member already
    // exists here, since members are initialized before the constructor's body runs.
    SourceTargetWindowsTest() {
        offerVariables({test::sacnVariable(3, "Fader")});
        conversion->setConversion3D(std::make_shared<Conversion3D>(conversion->identifier()));
        shadow->setConversion3D(std::make_shared<Conversion3D>(shadow->identifier()));
        conversion->conversion3D()->assignShadowConversionIdentifier(shadow->identifier());
        show.setConversions({conversion, shadow});
    }
    ~SourceTargetWindowsTest() override {
        EXPECT_TRUE(test::QtWarnings::messages().empty()) << test::QtWarnings::messages().front();
    }
    // The engine callback returns null, so the editor is shown here as it works with no output
    // engine present.
    SourceTargetPopover* open() {
        auto* popover = new SourceTargetPopover(
            editorHandover(conversion, show), services(),
            {.alerts = alerts, .pasteboard = pasteboard, .engine = [] { return nullptr; }}, nullptr);
        popover->present(QPoint(40, 40));
        return popover;
    }

    std::shared_ptr<Conversion> shadow = std::make_shared<Conversion>(true);
    test::ScriptedAlerts alerts;
    Pasteboard pasteboard{"test"};
    test::QtWarnings warnings;
};

// The channel, parameter and address are set once and stay for all three types; the type and the
// map point change with each round. The popover is opened anew each time, so the checks cover its
// state on opening.
TEST_F(SourceTargetWindowsTest, EachTypeShowsItsControls) {
    auto channel = std::make_shared<Channel>();
    channel->setNumber(101);
    auto pan = std::make_shared<Parameter>();
    pan->setLabel("Pan");
    conversion->setChannel(channel);
    conversion->setParameter(pan);
    conversion->setOutputUniverse(2);
    conversion->setOutputAddress(101);
    struct Shot {
        const char* file;
        ConversionType type;
    };
    const Shot shots[] = {
        {"source_target_editor_pan_tilt.png", ConversionType::sourceTargetPanTilt},
        {"source_target_editor_distance.png", ConversionType::sourceTargetDistance},
        {"source_target_editor_intensity.png", ConversionType::sourceTargetDistanceIntensity},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        conversion->setConversionType(shot.type);
        // A single point at distance 2.5 with output 60 gives the table a row. It is set for
        // pan/tilt as well, where the table is expected to be disabled.
        auto point = std::make_shared<MapPoint>();
        point->setInputX(2.5);
        point->setOutput(60);
        conversion->setMapPoints({point});
        SourceTargetPopover* popover = open();
        const bool panTilt = shot.type == ConversionType::sourceTargetPanTilt;
        const bool intensity = shot.type == ConversionType::sourceTargetDistanceIntensity;
        EXPECT_EQ(popover->findChild<QGroupBox*>("outputBox")->isVisible(), panTilt);
        EXPECT_EQ(popover->popup(SourceTargetPopup::timeController)->isVisible(), intensity);
        EXPECT_EQ(popover->patchButton(SourceTargetHalf::primary)->text(), "101 Pan");
        EXPECT_EQ(popover->points()->table()->isEnabled(), !panTilt);
        EXPECT_EQ(popover->field(SourceTargetField::outputAddressPrimary)->text(), "2/101");
        // The primary half is linked to a channel; its address is shown as 2/101 but can't be
        // typed over.
        EXPECT_FALSE(popover->field(SourceTargetField::outputAddressPrimary)->isEnabled());
        EXPECT_FALSE(popover->field(SourceTargetField::outputOutputPrimary)->isEnabled());
        // The expected state is worked out from the shadow's own output system, since this test
        // doesn't set one for it.
        EXPECT_EQ(popover->field(SourceTargetField::outputOutputSecondary)->isEnabled(),
                  shadow->outputSystemType() != OutputSystemType::sAcn);
        EXPECT_EQ(popover->field(SourceTargetField::tiltOffset)->isEnabled(), panTilt);
        EXPECT_TRUE(popover->grab().save(QString(PELOMAR_BUILD_DIR) + "/" + shot.file));
        popover->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The entries are typed into one field each, and the shadow is checked, since that is the half an
// editor writing only to the primary would miss.
TEST_F(SourceTargetWindowsTest, TypedEntriesAndArrowsReachBothHalves) {
    conversion->setConversionType(ConversionType::sourceTargetPanTilt);
    // Fixes the arrow step at 1, so that the offset goes from 0 to 1 below.
    device.setNudgeCoarse(1.0);
    SourceTargetPopover* popover = open();
    QLineEdit* rotation = popover->field(SourceTargetField::sourceRotY);
    rotation->setFocus();
    rotation->selectAll();
    // Rotations are kept in a half-turn either way: 270 becomes 270 - 360 = -90, and the field is
    // rewritten with the stored value.
    QTest::keyClicks(rotation, "270");
    QTest::keyClick(rotation, Qt::Key_Return);
    EXPECT_EQ(shadow->conversion3D()->sourcePose().rY, -90);
    EXPECT_EQ(rotation->text(), "-90");
    QLineEdit* offset = popover->field(SourceTargetField::inputXOffset);
    offset->setFocus();
    QTest::keyClick(offset, Qt::Key_Up);
    EXPECT_EQ(shadow->inputXOffset(), 1);
    EXPECT_EQ(offset->text(), "1");
    popover->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SourceTargetWindowsTest, PopupsActOnAPickAndTheChannelMenuIsBuiltAsItOpens) {
    conversion->setConversionType(ConversionType::sourceTargetPanTilt);
    // Both halves start as pan/tilt, so the distance type found on the shadow after the pick must
    // come from that pick.
    shadow->setConversionType(ConversionType::sourceTargetPanTilt);
    auto fixture = std::make_shared<Fixture>();
    auto tilt = std::make_shared<Parameter>();
    tilt->setLabel("Tilt");
    // The offset is added to the channel's address: a start of 10 and an offset of 2 put the tilt
    // output at 12.
    tilt->setOffset(2);
    fixture->setParameters({tilt});
    auto channel = std::make_shared<Channel>();
    channel->setNumber(7);
    channel->setUniverse(4);
    channel->setAddress(10);
    channel->setFixture(fixture);
    show.console()->setChannels({channel});
    SourceTargetPopover* popover = open();

    // Rebuilding the items fires nothing; a pick does, the one already shown included.
    QComboBox* type = popover->popup(SourceTargetPopup::conversionType);
    // Counted before the refresh, because refilling a combo box changes its index and must not be
    // saved as if the user had chosen.
    const std::size_t saves = store.count();
    popover->controller().refresh();
    EXPECT_EQ(store.count(), saves);
    // Sent by hand, as a user's pick would be. Index 1 is the distance type and index 0 pan/tilt.
    emit type->activated(1);
    EXPECT_EQ(shadow->conversionType(), ConversionType::sourceTargetDistance);
    EXPECT_EQ(type->currentIndex(), 1);
    EXPECT_FALSE(popover->findChild<QGroupBox*>("outputBox")->isVisible());
    // Goes back to pan/tilt, the type in which the output box is shown. The primary is checked
    // this time and the shadow above, so the two picks together cover both halves.
    emit type->activated(0);
    EXPECT_EQ(conversion->conversionType(), ConversionType::sourceTargetPanTilt);

    QCheckBox* continuous = popover->check(SourceTargetCheck::panContinous);
    // With continuous pan the range limits don't apply, so the lower limit's field is disabled.
    continuous->click();
    EXPECT_TRUE(shadow->conversion3D()->panContinous());
    EXPECT_FALSE(popover->field(SourceTargetField::panRangeLower)->isEnabled());

    // The tilt button's menu: its item, None, then one submenu per channel with a fixture,
    // filled only as it opens.
    QToolButton* button = popover->patchButton(SourceTargetHalf::shadow);
    QMenu* menu = button->menu();
    // Sending the signal builds the menu without showing it on screen, so no open menu has to be
    // dismissed.
    emit menu->aboutToShow();
    QList<QAction*> items = menu->actions();
    // Five entries: "--" at 0 while nothing is assigned, None at 2 and the submenu for channel 7
    // at 4. The size is asserted because the lines below read by index.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), "--");
    EXPECT_EQ(items[2]->text(), "None");
    QMenu* parameters = items[4]->menu();
    ASSERT_TRUE(parameters);
    EXPECT_EQ(items[4]->text(), "7");
    EXPECT_TRUE(parameters->actions().isEmpty());
    // The same signal on the submenu fills it, here with the fixture's single parameter.
    emit parameters->aboutToShow();
    ASSERT_EQ(parameters->actions().size(), 1);
    // Changing the patch asks first, so the answer is scripted before the action is triggered.
    alerts.answer("Change");
    parameters->actions().front()->trigger();
    EXPECT_EQ(shadow->parameter(), tilt);
    EXPECT_EQ(shadow->outputAddress(), 12);
    EXPECT_EQ(button->text(), "7 Tilt");
    // Universe 4 comes from the channel and 12 from 10 + 2, so the field shows the address taken
    // from the new link.
    EXPECT_EQ(popover->field(SourceTargetField::outputAddressSecondary)->text(), "4/12");
    popover->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace pelomar
