// SPDX-License-Identifier: GPL-3.0-or-later
// The real-display harness itself: its servers, windows, properties, typed keys
// and pixels, with and without a window manager.
#include "display/OnDisplay.h"
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(RealDisplayHarness, StartsItsOwnServersAndFindsTheInstallersWindows) {
    for (const RealDisplay::Manager manager :
         {RealDisplay::WithoutWindowManager, RealDisplay::WithWindowManager}) {
        const bool withManager = manager == RealDisplay::WithWindowManager;
        SCOPED_TRACE(withManager ? "openbox" : "no window manager");
        RealDisplay x(manager);
        ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
        EXPECT_NE(x.Name(), qEnvironmentVariable("DISPLAY")) << "a display of its own";
        EXPECT_EQ(x.HasWindowManager(), withManager);

        InstallerOnDisplay setup(x);
        setup.Start();
        const auto main = setup.WaitForMainWindow();
        const auto dialog = setup.WaitForDialog();
        ASSERT_TRUE(main && dialog);
        const QRect frame = x.Frame(*dialog);
        if (withManager)
            EXPECT_GT(frame.height(), dialog->height) << "openbox frames the dialog";
        else
            EXPECT_EQ(frame, dialog->Inside());

        // Keys typed through XTEST reach the focused box; the log shows them.
        ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
        // While it is up, the screen shows the dialog's pixels: its inside is not the main
        // window's cyan (once the program has painted it: a moment after it has the focus).
        const QPoint inside = dialog->Inside().center();
        QImage shot;
        QDeadlineTimer painted(3000);
        do {
            shot = x.Screenshot();
            ASSERT_EQ(shot.size(), x.ScreenSize());
            if (QColor(shot.pixel(inside)) != QColor(0, 255, 255))
                break;
            QThread::msleep(20);
        } while (!painted.hasExpired());
        EXPECT_NE(QColor(shot.pixel(inside)), QColor(0, 255, 255));

        x.Key("ctrl+a");
        x.Type("C:\\Typed");
        x.Key("alt+e");
        const auto press = setup.WaitForPress("PathDlg", 0);
        ASSERT_TRUE(press);
        EXPECT_EQ(press->value("first").toString(), "C:\\Typed");
        EXPECT_EQ(press->value("button").toString(), "Exit");

        // The exit message: Enter takes its OK.
        const auto box = x.WaitForWindow(
            SetupTitle, [&](const XWindow& w) { return w.id != dialog->id && w.width < 700; });
        ASSERT_TRUE(box);
        ASSERT_TRUE(setup.WaitForFocusIn(*box));
        x.Key("Return");
        EXPECT_EQ(setup.WaitForEnd(), 1);
    }
}

} // namespace
