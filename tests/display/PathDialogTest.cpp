// SPDX-License-Identifier: GPL-3.0-or-later
// The program directory dialog of build/voksetup on a real display under
// openbox (and without a window manager where the frame matters), answered by
// typed keys; what was pressed is read back from the install log.
#include "display/FocusFrame.h"
#include "display/OnDisplay.h"
#include <QColor>
#include <gtest/gtest.h>

namespace {

// The dialog's place and size in pixels at 96 dots an inch (15 twips a
// pixel) on a 1024 x 768 screen: 6825 x 4020 twips, its top at 85 % of the
// screen height / 2 - height / 2, its left at the middle less half its width.
const QRect DialogOuter(285, 192, 455, 268);

struct PathDialogOnDisplay : ::testing::Test {
    RealDisplay x{RealDisplay::WithWindowManager};
    std::unique_ptr<InstallerOnDisplay> setup;
    std::optional<XWindow> dialog;

    void SetUp() override {
        ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
        StartAndWaitForDialog();
    }
    // A fresh run of the installer (the one before, if any, ends).
    void StartAndWaitForDialog() {
        setup.reset();
        setup = std::make_unique<InstallerOnDisplay>(x);
        setup->Start();
        dialog = setup->WaitForDialog();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(setup->WaitForFocusIn(*dialog));
    }
    // A message box of that title (shown over the dialog, smaller than the
    // main window) that has the keyboard focus.
    std::optional<XWindow> WaitForBox(const QString& title) {
        const auto box = x.WaitForWindow(
            title, [&](const XWindow& w) { return w.id != dialog->id && w.width < 700; });
        if (box && !setup->WaitForFocusIn(*box))
            return std::nullopt;
        return box;
    }
    // Exit Setup, then OK on the exit message: the run ends with code 1.
    void ExitSetup() {
        x.Key("alt+e");
        ASSERT_TRUE(WaitForBox(SetupTitle));
        x.Key("Return");
        EXPECT_EQ(setup->WaitForEnd(), 1);
    }
    void TypeOver(const QString& text) {
        x.Key("ctrl+a");
        x.Type(text);
    }
};

TEST_F(PathDialogOnDisplay, EnterInTheChassisDataBoxMovesTheFocusToContinue) {
    x.Key("Tab");
    TypeOver("C:\\KD2");
    x.Key("Return");
    // Continue has the focus now and shows its frame.
    const QRect continueButton(dialog->x + 1350 / 15, dialog->y + 3450 / 15, 1575 / 15, 375 / 15);
    EXPECT_TRUE(RealDisplay::WaitUntil([&] { return HasDottedLine(x.Grab(continueButton)); }, 3000))
        << "no focus frame on Continue";
    // Neither the letter nor the blank lands in the box: the blank presses
    // Continue.
    x.Type("z");
    EXPECT_FALSE(setup->WaitForPress("PathDlg", 0, 500)) << "Enter pressed Continue";
    x.Key("space");
    const auto press = setup->WaitForPress("PathDlg", 0);
    ASSERT_TRUE(press) << "Continue was not pressed";
    EXPECT_EQ(press->value("button").toString(), "Continue");
    EXPECT_EQ(press->value("first").toString(), "C:\\VOKANDW");
    EXPECT_EQ(press->value("second").toString(), "C:\\KD2");
    EXPECT_EQ(setup->WaitForEnd(), 0);
}

TEST_F(PathDialogOnDisplay, EnterInTheFirstBoxNeitherValidatesNorMovesTheFocus) {
    TypeOver("C:\\A+B");
    x.Key("Return");
    x.Type("C");
    // Still in the first box: nothing was validated, no box came.
    x.Key("alt+e");
    const auto press = setup->WaitForPress("PathDlg", 0);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->value("first").toString(), "C:\\A+BC");
    EXPECT_EQ(press->value("button").toString(), "Exit");
    ASSERT_TRUE(WaitForBox(SetupTitle));
    x.Key("Return");
    EXPECT_EQ(setup->WaitForEnd(), 1);
}

TEST_F(PathDialogOnDisplay, EnterOnAFocusedButtonPressesIt) {
    struct Case {
        int tabs;
        const char* button;
        int exitCode;
    };
    // The tab order: CmbPrDir, CmbChDir, Command1, Command2.
    const Case cases[] = {{2, "Continue", 0}, {3, "Exit", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        if (&c != cases)
            StartAndWaitForDialog();
        for (int i = 0; i < c.tabs; ++i)
            x.Key("Tab");
        x.Key("Return");
        const auto press = setup->WaitForPress("PathDlg", 0);
        ASSERT_TRUE(press) << "Enter did not press the button";
        EXPECT_EQ(press->value("button").toString(), c.button);
        if (c.exitCode == 1) {
            ASSERT_TRUE(WaitForBox(SetupTitle));
            x.Key("Return");
        }
        EXPECT_EQ(setup->WaitForEnd(), c.exitCode);
    }
}

TEST_F(PathDialogOnDisplay, AfterTheRefusedChassisDataPathTheFocusIsInItsBox) {
    x.Key("Tab");
    TypeOver("C:\\A+B");
    x.Key("alt+c");
    // The box is titled with the refused path as validation left it.
    ASSERT_TRUE(WaitForBox("C:\\A+B\\"));
    x.Key("Return");
    ASSERT_TRUE(setup->WaitForFocusIn(*dialog));
    TypeOver("C:\\KD");
    x.Key("alt+c");
    const auto second = setup->WaitForPress("PathDlg", 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value("first").toString(), "C:\\VOKANDW")
        << "the correction went into the program directory";
    EXPECT_EQ(second->value("second").toString(), "C:\\KD");
    EXPECT_EQ(setup->WaitForEnd(), 0);
}

// Minimised through the window manager, the box comes back by itself; once it
// is answered the focus is where the dialog puts it: in the refused box.
TEST_F(PathDialogOnDisplay, AfterAMinimisedBoxTheFocusIsInTheRefusedBox) {
    x.Key("Tab");
    TypeOver("C:\\A+B");
    x.Key("alt+c");
    const auto box = WaitForBox("C:\\A+B\\");
    ASSERT_TRUE(box);
    x.Minimize(*box);
    QThread::msleep(500);
    ASSERT_TRUE(RealDisplay::WaitUntil(
        [&] {
            const auto now = x.Refreshed(*box);
            return now && now->viewable &&
                   !x.Atoms(*box, "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN") &&
                   x.Focused() == box->id;
        },
        5000))
        << "the minimised box stayed away";
    x.Key("Return");
    ASSERT_TRUE(setup->WaitForFocusIn(*dialog));
    TypeOver("C:\\KD");
    x.Key("alt+c");
    const auto second = setup->WaitForPress("PathDlg", 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value("first").toString(), "C:\\VOKANDW")
        << "the correction went into the program directory";
    EXPECT_EQ(second->value("second").toString(), "C:\\KD");
    EXPECT_EQ(setup->WaitForEnd(), 0);
}

TEST_F(PathDialogOnDisplay, IsADialogOfTheMainWindowWithoutWindowButtons) {
    const auto main = setup->WaitForMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(x.TransientFor(*dialog), main->id);
    EXPECT_TRUE(x.Atoms(*dialog, "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_DIALOG"));
    // Motif hints: flags, functions, decorations. Functions are given and
    // hold neither minimise (8), maximise (16) nor close (32); decorations,
    // where given, show no menu (16), minimise (32) or maximise (64) button.
    const std::vector<uint32_t> motif = x.Cardinals(*dialog, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 1);
    EXPECT_EQ(motif[1] & (8 | 16 | 32), 0u);
    if (motif[0] & 2) {
        EXPECT_EQ(motif[2] & (16 | 32 | 64), 0u);
    }
    const QStringList allowed = x.Atoms(*dialog, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE_VERT"));
    ExitSetup();
}

// openbox keeps its minimise and close buttons whatever the hints say: a
// minimised dialog comes back by itself and a close request changes nothing.
TEST_F(PathDialogOnDisplay, MinimisedOrAskedToCloseItStaysAndTakesKeys) {
    x.Minimize(*dialog);
    // It may be back before a look could see it gone.
    QThread::msleep(500);
    ASSERT_TRUE(RealDisplay::WaitUntil(
        [&] {
            const auto now = x.Refreshed(*dialog);
            return now && now->viewable &&
                   !x.Atoms(*dialog, "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN");
        },
        5000))
        << "the minimised modal dialog stayed away";
    ASSERT_TRUE(setup->WaitForFocusIn(*dialog));
    const auto main = setup->WaitForMainWindow();
    EXPECT_TRUE(main && x.Refreshed(*main)->viewable);

    x.RequestClose(*dialog);
    QThread::msleep(500);
    EXPECT_TRUE(x.Refreshed(*dialog)->viewable) << "a close request closed the dialog";
    TypeOver("C:\\STAYED");
    x.Key("alt+e");
    const auto press = setup->WaitForPress("PathDlg", 0);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->value("first").toString(), "C:\\STAYED");
    ASSERT_TRUE(WaitForBox(SetupTitle));
    x.Key("Return");
    EXPECT_EQ(setup->WaitForEnd(), 1);
}

// Left, Top, Width and Height are the outer frame's, title bar included. The
// inside holds the controls whole, with the top edge's margin below the buttons
// (at least 3825 + 120 twips), so the outer frame may be larger than the form's
// design size; it is placed by that real outer size.
TEST_F(PathDialogOnDisplay, TheOuterFrameStandsWherePlacedAndHoldsTheButtons) {
    const QRect frame = x.Frame(*dialog);
    const QRect inside = x.Refreshed(*dialog)->Inside();
    EXPECT_GT(frame.height(), inside.height()) << "a title bar";
    EXPECT_GE(inside.height(), (3825 + 120) / 15);
    const int decoration = frame.height() - inside.height();
    const int outerHeight = std::max(DialogOuter.height(), (3825 + 120) / 15 + decoration);
    EXPECT_NEAR(frame.height(), outerHeight, 1);
    // As wide as designed, or wider where a wider frame leaves the prompt too
    // little room.
    EXPECT_GE(frame.width(), DialogOuter.width() - 1);
    EXPECT_LE(frame.width(), DialogOuter.width() + 10);
    EXPECT_NEAR(frame.left(), 1024 / 2 - frame.width() / 2.0, 1);
    EXPECT_NEAR(frame.top(), 768 * 0.85 / 2 - outerHeight / 2.0, 1);
    ExitSetup();
}

// Both buttons stand whole on the screen: scanning down each one, its bottom
// edge lies inside the client area, with the top edge's margin below it.
TEST_F(PathDialogOnDisplay, BothButtonsBottomEdgesAreInsideTheClientArea) {
    QThread::msleep(300);
    const QRect client = x.Refreshed(*dialog)->Inside();
    const QImage shot = x.Screenshot();
    for (const int left : {1350, 4800}) {
        SCOPED_TRACE(left == 1350 ? "Continue" : "Exit Setup");
        const QRect button(client.x() + left / 15, client.y() + 3450 / 15, 1575 / 15, 375 / 15);
        const int column = button.left() + 6;
        int below = -1; // the first row of the window's white under the button
        for (int y = button.center().y(); y < shot.height() && below < 0; ++y)
            if (QColor(shot.pixel(column, y)) == QColor(Qt::white))
                below = y;
        ASSERT_GT(below, button.center().y()) << "no white below the button";
        const int bottomEdge = below - 1;
        EXPECT_LE(bottomEdge, client.bottom() - 120 / 15)
            << "bottom edge at " << bottomEdge << ", client area ends at " << client.bottom();
        EXPECT_GE(bottomEdge, button.bottom() - 1);
    }
    ExitSetup();
}

TEST(PathDialogWithoutWindowManager, TheWindowItselfStandsWherePlaced) {
    RealDisplay x(RealDisplay::WithoutWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.Start();
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(x.Frame(*dialog), dialog->Inside());
    EXPECT_NEAR(dialog->x, DialogOuter.left(), 1);
    EXPECT_EQ(dialog->y, DialogOuter.top());
    EXPECT_EQ(dialog->width, DialogOuter.width());
    EXPECT_EQ(dialog->height, DialogOuter.height());
    ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
    // A close request without a window manager is ignored too.
    x.RequestClose(*dialog);
    QThread::msleep(300);
    EXPECT_TRUE(x.Refreshed(*dialog)->viewable);
    x.Key("alt+e");
    ASSERT_TRUE(setup.WaitForPress("PathDlg", 0));
}

// Without a window manager nobody gives the focus back when a box closes: the
// dialog takes it itself, so its keys work wherever the pointer stands.
TEST(PathDialogWithoutWindowManager, AfterABoxTheDialogHasTheKeyboardAgain) {
    RealDisplay x(RealDisplay::WithoutWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.Start();
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
    x.MovePointer(5, x.ScreenSize().height() - 5); // over the main window
    x.Key("ctrl+a");
    x.Type("C:\\A+B");
    x.Key("alt+c");
    const auto box = x.WaitForWindow(
        SetupTitle, [&](const XWindow& w) { return w.id != dialog->id && w.width < 700; });
    ASSERT_TRUE(box);
    ASSERT_TRUE(setup.WaitForFocusIn(*box));
    x.Key("Return");
    EXPECT_TRUE(setup.WaitForFocusIn(*dialog)) << "the input focus went to " << x.Focused();
    x.Key("alt+e");
    const auto exit = setup.WaitForPress("PathDlg", 1);
    ASSERT_TRUE(exit) << "Alt+E did not reach the dialog";
    EXPECT_EQ(exit->value("button").toString(), "Exit");
    EXPECT_EQ(exit->value("first").toString(), "C:\\A+B") << "Alt+E typed into the box";
    const auto exitBox = x.WaitForWindow(
        SetupTitle, [&](const XWindow& w) { return w.id != dialog->id && w.width < 700; });
    ASSERT_TRUE(exitBox && setup.WaitForFocusIn(*exitBox));
    x.Key("Return");
    EXPECT_EQ(setup.WaitForEnd(), 1);
}

// The window and its text take the system's window colours: white, black.
TEST_F(PathDialogOnDisplay, ShowsTheSystemWindowColours) {
    QThread::msleep(300);
    const QImage inside = x.Grab(dialog->Inside());
    ASSERT_FALSE(inside.isNull());
    // Places no control covers: left of the rows, below the left button.
    for (const QPoint twips : {QPoint(90, 900), QPoint(90, 3300), QPoint(6600, 3600)}) {
        const QPoint at(twips.x() / 15, twips.y() / 15);
        EXPECT_EQ(QColor(inside.pixel(at)), QColor(Qt::white))
            << at.x() << "," << at.y() << " is " << QColor(inside.pixel(at)).name().toStdString();
    }
    // "To quit Setup, choose the Exit button." in black.
    const QRect label3(3150 / 15, 3150 / 15, 3615 / 15, 255 / 15);
    int black = 0;
    for (int y = label3.top(); y <= label3.bottom(); ++y)
        for (int xx = label3.left(); xx <= label3.right(); ++xx)
            black += QColor(inside.pixel(xx, y)).lightness() < 40;
    EXPECT_GT(black, 40);
    ExitSetup();
}

} // namespace
