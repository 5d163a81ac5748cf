/*
 * Checks an elided label alone and in a crowded row: it asks for room for its whole text, gives up
 * width when it must, and then shows a shortened text while text() still returns the whole.
 */
#include "ui/kit/ElidedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/QtTestApplication.h"

namespace pelomar {
namespace {

const QString kWhole = "Conversions: Total 1000 | Active 1000 | Selected 1000";

TEST(ElidedLabel, AsksForItsWholeTextAndCutsItOnlyWhenMadeNarrower) {
    test::qtApplication();
    ElidedLabel label;
    label.setText(kWhole);
    const int whole = label.fontMetrics().horizontalAdvance(kWhole);
    EXPECT_GE(label.sizeHint().width(), whole);
    EXPECT_LT(label.minimumSizeHint().width(), whole / 4) << "gives up width before its neighbours";
    EXPECT_EQ(label.minimumSizeHint().height(), label.sizeHint().height());

    // The exact preferred width is the boundary: there and 40 pixels above it the text is whole,
    // while at half the text's width and at the minimum it is cut.
    const struct {
        int width;
        bool cut;
    } kCases[] = {{label.sizeHint().width(), false}, {label.sizeHint().width() + 40, false}, {whole / 2, true},
                  {label.minimumSizeHint().width(), true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.width);
        label.resize(c.width, label.sizeHint().height());
        EXPECT_EQ(label.text(), kWhole) << "text() is the whole text";
        const QString shown = label.shownText();
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), c.width);
        if (c.cut) {
            // U+2026 is the ellipsis. Chopping that one character off must leave a true beginning
            // of the text, so the cut is at the end.
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(kWhole.startsWith(shown.chopped(1))) << shown.toStdString();
        } else {
            EXPECT_EQ(shown, kWhole);
        }
    }
}

TEST(ElidedLabel, InARowTooNarrowForAllItIsCutAndTheButtonsKeepTheirWidth) {
    test::qtApplication();
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* before = new QPushButton("Start Output");
    auto* label = new ElidedLabel;
    label->setText(kWhole);
    auto* after = new QPushButton("Network");
    layout->addWidget(before);
    layout->addWidget(label);
    layout->addWidget(after);
    // At its minimum width the row cannot hold the preferred width of all three widgets, so one
    // has to shrink. The checks below want that to be the label, with both buttons at their
    // preferred width.
    row.resize(row.minimumSizeHint().width(), row.sizeHint().height());
    row.show();
    QApplication::processEvents();
    // Guards the setup: the row's minimum must lie more than half the text's width below its
    // preferred width, or the label would hardly be squeezed.
    EXPECT_LT(row.minimumSizeHint().width(), row.sizeHint().width() - label->fontMetrics().horizontalAdvance(kWhole) / 2);
    EXPECT_EQ(before->width(), before->sizeHint().width());
    EXPECT_EQ(after->width(), after->sizeHint().width());
    EXPECT_NE(label->shownText(), kWhole);
}

}  // namespace
}  // namespace pelomar
