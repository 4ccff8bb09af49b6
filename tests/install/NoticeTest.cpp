// SPDX-License-Identifier: GPL-3.0-or-later
// The notice window: shown modeless in the middle of the upper 85% of the
// screen, one window for the whole run.
#include "install/Notice.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Each test builds its own TestPlatform, shows a notice through ShowNotice and inspects the window
// that the setup state then owns. The first test checks placement, looks and text both through the
// form's properties and through a grabbed image. The second shows two notices in a row and checks
// that the window object stays the same while caption and text change.
TEST(Notice, ShowsTheTextCentredInAPlacedFixedWindowWithoutTitleButtons) {
    TestPlatform p;
    SetupState& s = p.s();
    p.forms.SetScreenSize(12000, 9000);
    ShowNotice(s, SetupCaption, "Creating Program Manager Icon...");
    ASSERT_TRUE(s.NoticeWindow);
    messageDlg& notice = *s.NoticeWindow;
    EXPECT_TRUE(notice.IsShown());
    EXPECT_EQ(notice.Caption(), "VokandConsultation  Setup");
    EXPECT_EQ(notice.Label.Caption(), "Creating Program Manager Icon...");
    EXPECT_TRUE(notice.Label.qt()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(notice.Width(), 4050);
    EXPECT_EQ(notice.Height(), 1740);
    // Half the screen less half the window: 6000 - 2025 = 3975.
    EXPECT_EQ(notice.Left(), 12000 / 2 - 4050 / 2);
    // Only the upper 85% of the height counts: 9000 * 0.85 = 7650, half of that is 3825, less 870
    // gives 2955.
    EXPECT_EQ(notice.Top(), 9000 * 0.85 / 2 - 1740 / 2);
    const Qt::WindowFlags flags = notice.widget()->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(notice.widget()->minimumSize(), notice.widget()->maximumSize());
    EXPECT_EQ(notice.Label.widget()->geometry(),
              QRect(forms::TwipsToPixelsX(240), forms::TwipsToPixelsY(240),
                    forms::TwipsToPixelsX(3495), forms::TwipsToPixelsY(855)));
    EXPECT_FALSE(notice.widget()->isModal());

    const QImage seen = notice.Grab();
    EXPECT_EQ(QColor(seen.pixel(3, 3)), QColor(Qt::white));
    int black = 0;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            black += QColor(seen.pixel(x, y)).lightness() < 60;
    EXPECT_GT(black, 50) << "the text shows in black";
}

TEST(Notice, ASecondNoticeReusesTheWindow) {
    TestPlatform p;
    SetupState& s = p.s();
    ShowNotice(s, SetupCaption, "first");
    messageDlg* first = s.NoticeWindow.get();
    ShowNotice(s, "other", "second");
    EXPECT_EQ(s.NoticeWindow.get(), first);
    EXPECT_EQ(first->Caption(), "other");
    EXPECT_EQ(first->Label.Caption(), "second");
    EXPECT_TRUE(first->IsShown());
}

} // namespace
