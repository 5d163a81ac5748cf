// The 3D editor's widgets offscreen: what each type shows, that a typed entry reaches both
// halves, and a screenshot of each type in the build folder.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "model/Channel.h"
#include "model/Conversion3D.h"
#include "model/Parameter.h"
#include "shell/conversion_editors/ConversionEditorFakes.h"
#include "support/QtTestApplication.h"
#include "support/QtWarnings.h"
#include "ui/conversion_editors/SourceTargetPopover.h"

namespace pelomar {
namespace {

struct WithApplication {
    QApplication& application = test::qtApplication();
};

class SourceTargetWindowsTest : public ::testing::Test, public WithApplication, public test::EditorFixture {
protected:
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
    SourceTargetPopover* open() {
        auto* popover = new SourceTargetPopover(editorHandover(conversion, show), services(), {}, nullptr);
        popover->present(QPoint(40, 40));
        return popover;
    }

    std::shared_ptr<Conversion> shadow = std::make_shared<Conversion>(true);
    test::QtWarnings warnings;
};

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
        SourceTargetPopover* popover = open();
        const bool panTilt = shot.type == ConversionType::sourceTargetPanTilt;
        const bool intensity = shot.type == ConversionType::sourceTargetDistanceIntensity;
        EXPECT_EQ(popover->findChild<QGroupBox*>("outputBox")->isVisible(), panTilt);
        EXPECT_EQ(popover->popup(SourceTargetPopup::timeController)->isVisible(), intensity);
        EXPECT_EQ(popover->popup(SourceTargetPopup::outputChanParamPrimary)->currentText(), "101 Pan");
        EXPECT_EQ(popover->field(SourceTargetField::outputAddressPrimary)->text(), "2/101");
        EXPECT_FALSE(popover->field(SourceTargetField::outputAddressPrimary)->isEnabled());
        EXPECT_EQ(popover->field(SourceTargetField::tiltOffset)->isEnabled(), panTilt);
        EXPECT_TRUE(popover->grab().save(QString(PELOMAR_BUILD_DIR) + "/" + shot.file));
        popover->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SourceTargetWindowsTest, TypedEntriesAndArrowsReachBothHalves) {
    conversion->setConversionType(ConversionType::sourceTargetPanTilt);
    device.setNudgeCoarse(1.0);
    SourceTargetPopover* popover = open();
    QLineEdit* rotation = popover->field(SourceTargetField::sourceRotY);
    rotation->setFocus();
    rotation->selectAll();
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

}  // namespace
}  // namespace pelomar
