// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the user guide's pictures: build/voksetup run on a real display under
// openbox, answered by typed keys and clicks, the screen saved at each window.
// Runs only when VOK_SCREENSHOTS names the folder to write into:
//   VOK_SCREENSHOTS=$PWD/docs/images VOK_OWN_DISPLAY=openbox build/test_display
//     --gtest_filter='Screenshots*'
#include "display/OnDisplay.h"
#include <gtest/gtest.h>

namespace {

struct Screenshots : ::testing::Test {
    RealDisplay x{RealDisplay::WithWindowManager};
    InstallerOnDisplay setup{x};
    QString folder;

    void SetUp() override {
        folder = qEnvironmentVariable("VOK_SCREENSHOTS");
        if (folder.isEmpty())
            GTEST_SKIP() << "set VOK_SCREENSHOTS to a folder to take the pictures";
        ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
        QDir().mkpath(folder);
    }
    // The window, in focus and painted.
    XWindow Await(const QString& title, const std::function<bool(const XWindow&)>& pick = {}) {
        const auto w = x.WaitForWindow(title, pick);
        EXPECT_TRUE(w) << title.toStdString();
        if (!w)
            throw std::runtime_error("no window");
        EXPECT_TRUE(setup.WaitForFocusIn(*w));
        QThread::msleep(400);
        return *w;
    }
    void Save(const char* name) {
        const QString path = folder + "/" + name;
        EXPECT_TRUE(x.Screenshot().save(path)) << path.toStdString();
    }
    static bool Small(const XWindow& w) { return w.width < 700; }
};

// Started without a command line, the installer offers its own folder.
TEST_F(Screenshots, OfTheStart) {
    setup.Start({"--program-dir", "D:\\"}, {});
    Await("Source Path");
    Save("main-window-start.png");
    x.Key("Escape");
    EXPECT_EQ(setup.WaitForEnd(), 2);
}

TEST_F(Screenshots, OfAWholeInstall) {
    // A disk with two programs, a folder of files and two chassis data files:
    // files enough that the scan and the copy last while the keys come.
    for (const char* f : {"VOKANDW.EXE", "HOBELW.EXE"})
        setup.PutMedia(f);
    // Empty zip archives: the chassis data files unpack to nothing.
    for (const char* f : {"C-MAN.CHC", "C-DAF.CHC"})
        setup.PutMedia(f, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    for (int i = 0; i < 20000; ++i)
        setup.PutMedia(QString("VOKANDW/DATA%1.DAT").arg(i, 5, 10, QChar('0')),
                       QByteArray(200, 'x'));
    setup.PutSlowProgramManager(4);
    setup.Start();
    const XWindow dialog = Await(SetupTitle, Small);
    Save("path-dialog.png");

    x.Key("Tab");
    x.Key("ctrl+a");
    x.Type("C:\\KD+");
    x.Key("alt+c");
    Await("C:\\KD+\\", Small);
    Save("message-box.png");
    x.Key("Return");
    ASSERT_TRUE(setup.WaitForFocusIn(dialog));
    x.Key("ctrl+a");
    x.Type("C:\\KD");
    x.Key("alt+c");
    // Esc once the dialog is gone: "Cancel Setup ?" while the disk is scanned.
    RealDisplay::WaitUntil([&] { return !x.Refreshed(dialog) || !x.Refreshed(dialog)->viewable; });
    x.Key("Escape");
    Await("VokSetup", Small);
    Save("main-window-scan.png");
    x.Key("alt+n"); // No: the scan goes on (a Yes/No box ignores Esc)

    XWindow choose = Await("Choose Files");
    RealDisplay::WaitUntil([&] { return x.Frame(choose).topLeft() == QPoint(0, 0); });
    choose = *x.Refreshed(choose);
    // Unmark the second maker: its line in the list.
    x.Click(choose.x + 240 / 15 + 60, choose.y + 360 / 15 + 24);
    QThread::msleep(400);
    Save("choose-files.png");
    // OK, and Esc at once: the main window asks "Cancel Setup ?" in the
    // middle of the copy.
    x.Click(choose.x + (8040 + 900) / 15, choose.y + (4680 + 500) / 15);
    x.Key("Escape");
    Await("VokSetup", Small);
    Save("main-window-copy.png");
    x.Key("alt+n"); // No: the copy goes on

    Await(SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 150; });
    QThread::msleep(600);
    Save("notice-window.png");
    EXPECT_EQ(setup.WaitForEnd(), 0);
}

} // namespace
