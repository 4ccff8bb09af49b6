// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's colours and fonts as a user sees them: read off the
// rendered window at the controls' places.
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QFontInfo>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The point is given in twips and converted for each axis, so the cases below can use layout
// positions. A point outside the image gives an invalid colour, which matches no expected one.
QColor PixelAtTwips(const QImage& image, double x, double y) {
    return image.pixelColor(forms::TwipsToPixelsX(x), forms::TwipsToPixelsY(y));
}

TEST(MainWindowLook, ColoursAtTheControlsPlaces) {
    TestPlatform p;
    VokSetup1& w = p.s().main();
    // The size has to cover the farthest samples, x 11200 and y 6640 twips.
    w.Move(0, 0, 12975, 8385);
    // LblS and LblD start hidden; left so, their samples would read the form behind them.
    w.LblS.SetVisible(true);
    w.LblD.SetVisible(true);
    w.FraUZ.SetVisible(true);
    w.Show();
    const QImage image = w.Grab();
    struct Case {
        const char* where;
        double x, y;
        QColor colour;
    };
    // Positions are measured from the window's corner. LblUZFiles lies inside FraUZ, so the
    // frame's own 120 and 5640 are added to the offsets within it.
    const Case cases[] = {
        {"form", 6000, 5000, QColor(0, 255, 255)},
        {"rule under the title (Line5)", 3000, 600, QColor(0, 0, 192)},
        {"rule above the extraction box (Line6)", 3000, 5520, QColor(0, 0, 192)},
        {"progress bar PicM", 5000, 675 + 300, QColor(255, 255, 255)},
        {"LblS, right end", 6400, 1125 + 160, QColor(255, 255, 255)},
        {"LblD, right end", 11000, 1125 + 160, QColor(255, 255, 255)},
        {"FraUZ", 11200, 5640 + 1000, QColor(0, 255, 255)},
        {"LblUZFiles in FraUZ", 120 + 10800, 5640 + 240 + 180, QColor(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelAtTwips(image, c.x, c.y), c.colour) << c.where;
}

TEST(MainWindowLook, ControlFontsAreBoldAndSmall) {
    TestPlatform p;
    VokSetup1& w = p.s().main();
    const std::vector<forms::Control*> controls = {&w.CmdCancel, &w.LblS,    &w.LblD,      &w.List1,
                                                   &w.List2,     &w.LblFile, &w.LblUZFiles};
    for (forms::Control* c : controls) {
        const QFont font = c->widget()->font();
        EXPECT_TRUE(font.bold());
        // The tolerance absorbs rounding in the stored point size.
        EXPECT_NEAR(font.pointSizeF(), 8.25, 0.01);
    }
}

} // namespace
