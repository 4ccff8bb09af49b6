// SPDX-License-Identifier: GPL-3.0-or-later
// The title-bar buttons the path dialog, a message box and the notice ask for:
// none to minimise or maximise them, in the Motif hints' decorations and
// functions. A window manager that honours the hints (metacity) draws none;
// openbox keeps its own buttons whatever the hints say (its bounce-back is
// tested with the dialogs). With VOK_SCREENSHOTS set, the three windows are
// saved into that folder as the window manager frames them.
#include "display/OnDisplay.h"
#include <gtest/gtest.h>

namespace {

void ExpectNoMinimiseOrMaximise(RealDisplay& x, const XWindow& w, const char* which) {
    SCOPED_TRACE(which);
    const QStringList allowed = x.Atoms(w, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(allowed.isEmpty()) << "the window manager says what it allows";
    for (const char* action : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                               "_NET_WM_ACTION_MAXIMIZE_VERT"})
        EXPECT_FALSE(allowed.contains(action)) << action;
    EXPECT_TRUE(allowed.contains("_NET_WM_ACTION_MOVE"));
}

// The Motif hints carry the decorations as well as the functions: a title
// and a border, no minimise or maximise button, no function to do either.
void ExpectHintsWithoutMinimiseOrMaximise(RealDisplay& x, const XWindow& w, const char* which) {
    SCOPED_TRACE(which);
    const std::vector<uint32_t> motif = x.Cardinals(w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_TRUE(motif[0] & 1) << "functions";
    EXPECT_TRUE(motif[0] & 2) << "decorations";
    EXPECT_EQ(motif[1] & (1 | 8 | 16), 0u) << "all, minimise or maximise among the functions";
    EXPECT_EQ(motif[2] & (1 | 32 | 64), 0u) << "all, minimise or maximise among the decorations";
    EXPECT_TRUE(motif[2] & 8) << "a title bar";
}

void SaveFramed(RealDisplay& x, const XWindow& w, const QString& name) {
    const QString folder = qEnvironmentVariable("VOK_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QThread::msleep(400);
    EXPECT_TRUE(x.Screenshot().copy(x.Frame(w).adjusted(-1, -1, 1, 1)).save(folder + "/" + name));
}

// Under every window manager the windows ask for no minimise or maximise
// button; metacity honours it (openbox keeps its own, see the user guide).
TEST(WindowButtons, TheDialogABoxAndTheNoticeOfferNoMinimiseOrMaximise) {
    const bool metacity = RealDisplay::TiersWindowManager() == RealDisplay::WithMetacity;
    const QString suffix = metacity ? "-metacity.png" : "-openbox.png";
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.PutSlowProgramManager(3);
    setup.Start();
    const auto check = [&](const XWindow& w, const char* which, const QString& picture) {
        ExpectHintsWithoutMinimiseOrMaximise(x, w, which);
        if (metacity)
            ExpectNoMinimiseOrMaximise(x, w, which);
        SaveFramed(x, w, picture + suffix);
    };
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(dialog && setup.WaitForFocusIn(*dialog));
    check(*dialog, "the path dialog", "path-dialog");

    x.Key("Tab");
    x.Key("ctrl+a");
    x.Type("C:\\KD+");
    x.Key("alt+c");
    const auto box = x.WaitForWindow("C:\\KD+\\");
    ASSERT_TRUE(box && setup.WaitForFocusIn(*box));
    check(*box, "the box", "message-box");
    x.Key("Return");
    ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
    x.Key("ctrl+a");
    x.Type("C:\\KD");
    x.Key("alt+c");

    const auto notice = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 150; });
    ASSERT_TRUE(notice);
    check(*notice, "the notice", "notice-window");
    EXPECT_EQ(setup.WaitForEnd(), 0);
}

} // namespace

namespace {

// The exit path's box belongs to no window (the dialog is gone when it comes):
// it carries the program's title-bar icon all the same.
TEST(WindowIcons, TheExitBoxCarriesTheProgramsIcon) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.Start();
    const auto main = setup.WaitForMainWindow();
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(main && dialog && setup.WaitForFocusIn(*dialog));
    x.Key("alt+e");
    const auto box = x.WaitForWindow(
        SetupTitle, [&](const XWindow& w) { return w.id != dialog->id && w.width < 700; });
    ASSERT_TRUE(box && setup.WaitForFocusIn(*box));
    const std::vector<uint32_t> programs = x.Cardinals(*main, "_NET_WM_ICON");
    ASSERT_FALSE(programs.empty());
    EXPECT_EQ(x.Cardinals(*box, "_NET_WM_ICON"), programs);
    x.Key("Return");
    EXPECT_EQ(setup.WaitForEnd(), 1);
}

} // namespace
