// The title-bar buttons a window manager that honours the windows' hints
// (metacity) gives the path dialog, a message box and the notice: none to
// minimise or maximise them. openbox draws its own whatever the hints say (its
// bounce-back is tested with the dialogs). With VOK_SCREENSHOTS set, the three
// windows are saved into that folder as the window manager frames them.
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

void SaveFramed(RealDisplay& x, const XWindow& w, const QString& name) {
    const QString folder = qEnvironmentVariable("VOK_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QThread::msleep(400);
    EXPECT_TRUE(x.Screenshot().copy(x.Frame(w).adjusted(-1, -1, 1, 1)).save(folder + "/" + name));
}

TEST(WindowButtons, TheDialogABoxAndTheNoticeOfferNoMinimiseOrMaximise) {
    if (RealDisplay::TiersWindowManager() != RealDisplay::WithMetacity)
        GTEST_SKIP() << "openbox keeps its minimise button whatever the hints say";
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.PutSlowProgramManager(3);
    setup.Start();
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(dialog && setup.WaitForFocusIn(*dialog));
    ExpectNoMinimiseOrMaximise(x, *dialog, "the path dialog");
    SaveFramed(x, *dialog, "path-dialog-metacity.png");

    x.Key("Tab");
    x.Key("ctrl+a");
    x.Type("C:\\KD+");
    x.Key("alt+c");
    const auto box = x.WaitForWindow("C:\\KD+\\");
    ASSERT_TRUE(box && setup.WaitForFocusIn(*box));
    ExpectNoMinimiseOrMaximise(x, *box, "the box");
    SaveFramed(x, *box, "message-box-metacity.png");
    x.Key("Return");
    ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
    x.Key("ctrl+a");
    x.Type("C:\\KD");
    x.Key("alt+c");

    const auto notice = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 150; });
    ASSERT_TRUE(notice);
    ExpectNoMinimiseOrMaximise(x, *notice, "the notice");
    SaveFramed(x, *notice, "notice-window-metacity.png");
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
