// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the real display: maximised it covers the screen with and
// without a window manager; the progress bar painted at the display's pace
// stands complete on the screen when a box opens.
#include "display/MessageBoxOnDisplay.h"
#include "display/OnDisplay.h"
#include "platform/forms/MessageBox.h"
#include "setup/Progress.h"
#include "setup/SetupRuntime.h"
#include "setup/VokSetup1.h"
#include "support/TestPlatform.h"
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(MainWindowOnDisplay, MaximisedItCoversTheScreenWithAndWithoutAWindowManager) {
    for (const RealDisplay::Manager manager :
         {RealDisplay::WithoutWindowManager, RealDisplay::WithWindowManager}) {
        const bool withManager = manager == RealDisplay::WithWindowManager;
        SCOPED_TRACE(withManager ? "openbox" : "no window manager");
        RealDisplay x(manager);
        ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
        InstallerOnDisplay setup(x);
        setup.Start();
        const auto main = setup.WaitForMainWindow();
        ASSERT_TRUE(main);
        const QRect screen(QPoint(0, 0), x.ScreenSize());
        EXPECT_TRUE(RealDisplay::WaitUntil([&] { return x.Frame(*main) == screen; }, 5000))
            << "outer frame " << x.Frame(*main).width() << "x" << x.Frame(*main).height();
        if (!withManager) {
            EXPECT_EQ(x.Refreshed(*main)->Inside(), screen);
        }

        // The exit message over it: centred on the screen, its exclamation icon
        // drawn, Enter takes its OK.
        const auto dialog = setup.WaitForDialog();
        ASSERT_TRUE(dialog && setup.WaitForFocusIn(*dialog));
        x.Key("alt+e");
        const auto box = x.WaitForWindow(
            SetupTitle, [&](const XWindow& w) { return w.id != dialog->id && w.width < 700; });
        ASSERT_TRUE(box);
        ASSERT_TRUE(setup.WaitForFocusIn(*box));
        const QRect frame = x.Frame(*box);
        EXPECT_NEAR(frame.center().x(), screen.center().x(), 2);
        EXPECT_NEAR(frame.center().y(), screen.center().y(), 2);
        // Once the box is painted (a moment after it has the focus).
        const auto yellowAtTheLeft = [&] {
            const QImage inside = x.Grab(x.Refreshed(*box)->Inside());
            int yellow = 0;
            for (int py = 0; py < inside.height(); ++py)
                for (int px = 0; px < 60 && px < inside.width(); ++px)
                    yellow += inside.pixelColor(px, py) == QColor(255, 255, 0);
            return yellow;
        };
        RealDisplay::WaitUntil([&] { return yellowAtTheLeft() > 100; }, 3000);
        EXPECT_GT(yellowAtTheLeft(), 100) << "the exclamation icon at the left";
        x.Key("Return");
        EXPECT_EQ(setup.WaitForEnd(), 1);
    }
}

// Runs on the test's own display (openbox): the steps of a scan with their
// pumps, then a box; the screen shows the bar up to the last step.
TEST(MainWindowOnDisplay, ABoxOpensOverTheBarAsItStandsAfterThePacedSteps) {
    RealDisplay x = RealDisplay::OfThisProcess();
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    ASSERT_TRUE(WindowManagerTakesWindows());
    TestPlatform p;
    SetupState& s = p.s();
    ShowMainWindow(s, SetupCaption);
    forms::PictureBox& bar = s.main().PicM;
    ASSERT_TRUE(RealDisplay::WaitUntil([&] { return s.main().widget()->isActiveWindow(); }));
    const QColor green(0, 255, 0);
    bar.SetDrawColor(green);
    s.ProgressPos = 1;
    s.ProgressRowOffset = 0;
    s.ProgressStep = 1;
    for (int i = 0; i < 500; ++i) {
        StepProgress(s);
        PumpEvents(s);
    }
    QImage onScreen;
    WhenABoxIsUp(x, [&](forms::MessageBoxWindow*) {
        const QPoint at = bar.widget()->mapToGlobal(QPoint(0, 0));
        onScreen = x.Grab(QRect(at, QSize(520, 26)));
        x.Key("Return");
    });
    EXPECT_EQ(MsgBox(s, "Insert Next Disk", vbOKCancel | vbExclamation, "VokSetup"), vbOK);
    ASSERT_FALSE(onScreen.isNull());
    for (int column : {0, 250, 499, 500})
        EXPECT_EQ(onScreen.pixelColor(column, 7), green) << "column " << column;
    EXPECT_EQ(onScreen.pixelColor(502, 7), QColor(255, 255, 255));
}

} // namespace
