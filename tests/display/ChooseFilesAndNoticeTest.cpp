// SPDX-License-Identifier: GPL-3.0-or-later
// Choose Files and the notice window of build/voksetup on a real display under
// openbox: keys typed, hints read, the notice's pixels looked at while the
// Program Manager conversation waits.
#include "display/OnDisplay.h"
#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// Continue on the proposed program directory.
std::optional<XWindow> ContinueInThePathDialog(RealDisplay& x, InstallerOnDisplay& setup) {
    const auto dialog = setup.WaitForDialog();
    if (!dialog || !setup.WaitForFocusIn(*dialog))
        return std::nullopt;
    x.Key("alt+c");
    return dialog;
}

struct ChooseFilesOnDisplay : ::testing::Test {
    RealDisplay x{RealDisplay::WithWindowManager};
    std::unique_ptr<InstallerOnDisplay> setup;
    std::optional<XWindow> choose;

    void SetUp() override {
        ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
        StartAndWaitForChooseFiles();
    }
    void StartAndWaitForChooseFiles() {
        setup = std::make_unique<InstallerOnDisplay>(x);
        // Empty zip archives: the chassis data files unpack to nothing.
        for (const char* file : {"C-MAN.CHC", "C-DAF.CHC"})
            setup->PutMedia(file, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        setup->Start();
        ASSERT_TRUE(ContinueInThePathDialog(x, *setup));
        choose = x.WaitForWindow("Choose Files");
        ASSERT_TRUE(choose);
        ASSERT_TRUE(setup->WaitForFocusIn(*choose));
    }
};

TEST_F(ChooseFilesOnDisplay, EnterOnAFocusedButtonPressesIt) {
    struct Case {
        int tabs; // from the list, which has the focus first
        const char* button;
        int exitCode;
    };
    const Case cases[] = {{1, "OK", 0}, {2, "Cancel", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        if (&c != cases)
            StartAndWaitForChooseFiles();
        for (int i = 0; i < c.tabs; ++i)
            x.Key("Tab");
        x.Key("Return");
        const auto press = setup->WaitForPress("StpChooF", 0);
        ASSERT_TRUE(press) << "Enter did not press the button";
        EXPECT_EQ(press->value("button").toString(), c.button);
        EXPECT_EQ(setup->WaitForEnd(), c.exitCode);
    }
}

// The pixels of the window's inside once they have stood still for a moment.
QImage SettledInside(RealDisplay& x, const XWindow& w) {
    QImage before = x.Grab(x.Refreshed(w)->Inside());
    for (int i = 0; i < 40; ++i) {
        QThread::msleep(100);
        const QImage now = x.Grab(x.Refreshed(w)->Inside());
        if (now == before)
            return now;
        before = now;
    }
    return before;
}

// The focus starts in the list, with its focus frame drawn as the keyboard
// draws it: the window looks the same after the focus went once round the
// tab order (list, OK, Cancel Setup). Enter in the list presses nothing.
TEST_F(ChooseFilesOnDisplay, OpensWithTheFocusFramedInTheListWhereEnterPressesNothing) {
    const QImage atOpen = SettledInside(x, *choose);
    for (int i = 0; i < 3; ++i)
        x.Key("Tab");
    EXPECT_EQ(SettledInside(x, *choose), atOpen) << "the focus frame came only with Tab";
    x.Key("Return");
    EXPECT_FALSE(setup->WaitForPress("StpChooF", 0, 1000)) << "Enter in the list pressed a button";
    EXPECT_TRUE(setup->Running());
    x.Key("Tab");
    x.Key("Return");
    const auto press = setup->WaitForPress("StpChooF", 0);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->value("button").toString(), "OK");
    EXPECT_EQ(setup->WaitForEnd(), 0);
}

// From the keyboard: the arrows move the focused line (it shows where it
// stands) and mark nothing, Space marks or unmarks the focused line as a
// click does, Enter changes no mark.
TEST_F(ChooseFilesOnDisplay, SpaceTogglesTheFocusedLineWhileTheArrowsAndEnterMarkNothing) {
    const QImage atOpen = SettledInside(x, *choose);
    x.Key("Down");
    EXPECT_NE(SettledInside(x, *choose), atOpen) << "the focused line does not show";
    x.Key("space"); // the second line
    x.Key("Up");
    x.Key("Return");
    x.Key("Down");
    x.Key("Up");
    x.Key("space"); // the first line, twice: as it was
    x.Key("space");
    x.Key("Tab");
    x.Key("Return");
    const auto press = setup->WaitForPress("StpChooF", 0);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->value("button").toString(), "OK");
    const QJsonArray lines = press->value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].toString().startsWith("  X  ")) << lines[0].toString().toStdString();
    EXPECT_TRUE(lines[1].toString().startsWith("     ")) << lines[1].toString().toStdString();
    EXPECT_EQ(setup->WaitForEnd(), 0);
}

TEST_F(ChooseFilesOnDisplay, IsADialogOfTheMainWindowThatComesBackWhenMinimised) {
    const auto main = setup->WaitForMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(x.TransientFor(*choose), main->id);
    // Its close box stays (it does what OK does); no minimise button.
    const std::vector<uint32_t> motif = x.Cardinals(*choose, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 2u);
    EXPECT_TRUE(motif[0] & 1);
    EXPECT_EQ(motif[1] & 8, 0u);
    EXPECT_TRUE(motif[1] & 32);

    // Moved to the top left by its outer frame, 10230 x 6315 twips, or larger
    // where the frame leaves its controls too little room: the list and OK
    // (down to 5775 twips) stand whole inside, with the 11 pixels below OK
    // that the design size leaves under openbox's slim title bar.
    // The window manager's frame comes after the window is mapped, and the
    // dialog grows to keep its margin once it knows the frame: the sizes are
    // read once they stand.
    const auto settled = [&] {
        const QRect f = x.Frame(*choose);
        const auto now = x.Refreshed(*choose);
        if (!now || f.topLeft() != QPoint(0, 0))
            return false;
        const QRect in = now->Inside();
        return std::abs(f.width() - std::max(682, (240 + 9735) / 15 + f.width() - in.width())) <=
                   1 &&
               std::abs(f.height() - std::max(421, 5775 / 15 + 11 + f.height() - in.height())) <= 1;
    };
    EXPECT_TRUE(RealDisplay::WaitUntil(settled));
    const QRect frame = x.Frame(*choose);
    const QRect inside = x.Refreshed(*choose)->Inside();
    EXPECT_GE(inside.width(), (240 + 9735) / 15);
    EXPECT_GE(inside.height(), 5775 / 15 + 11) << "the margin below OK";
    EXPECT_NEAR(frame.width(), std::max(682, (240 + 9735) / 15 + frame.width() - inside.width()),
                1);
    EXPECT_NEAR(frame.height(), std::max(421, 5775 / 15 + 11 + frame.height() - inside.height()),
                1);

    x.Minimize(*choose);
    QThread::msleep(500);
    ASSERT_TRUE(RealDisplay::WaitUntil(
        [&] {
            const auto now = x.Refreshed(*choose);
            return now && now->viewable &&
                   !x.Atoms(*choose, "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN");
        },
        5000))
        << "the minimised Choose Files dialog stayed away";
    ASSERT_TRUE(setup->WaitForFocusIn(*choose));
    x.Key("Tab"); // from the list to OK
    x.Key("space");
    const auto press = setup->WaitForPress("StpChooF", 0);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->value("button").toString(), "OK");
    EXPECT_EQ(setup->WaitForEnd(), 0);
}

// The notice as the screen shows it: white inside, its text in black.
void ExpectPaintedNotice(RealDisplay& x, const XWindow& notice, const char* when) {
    SCOPED_TRACE(when);
    const QImage inside = x.Grab(notice.Inside());
    ASSERT_FALSE(inside.isNull());
    int white = 0, black = 0;
    for (int y = 0; y < inside.height(); ++y)
        for (int xx = 0; xx < inside.width(); ++xx) {
            const QColor c(inside.pixel(xx, y));
            white += c == QColor(Qt::white);
            black += c.lightness() < 60;
        }
    const int all = inside.width() * inside.height();
    EXPECT_GT(white, all * 8 / 10) << "white " << white << " of " << all;
    EXPECT_GT(black, 100) << "\"Creating Program Manager Icon...\" in black";
}

TEST(NoticeOnDisplay, IsPaintedWhileTheProgramManagerConversationWaits) {
    RealDisplay x(RealDisplay::WithWindowManager);
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.PutSlowProgramManager(4);
    setup.Start();
    ASSERT_TRUE(ContinueInThePathDialog(x, setup));
    const auto notice = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 150; });
    ASSERT_TRUE(notice);
    QThread::msleep(800);
    ExpectPaintedNotice(x, *notice, "at once");
    QThread::msleep(1500);
    ExpectPaintedNotice(x, *notice, "while it waits");
    EXPECT_TRUE(setup.Running()) << "the conversation did not wait";

    // A dialog of the main window, placed by its outer frame: 4050 x 1740
    // twips (taller where the frame leaves its text too little room), in the
    // middle of the upper 85 % of a 1024 x 768 screen.
    const auto main = setup.WaitForMainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(x.TransientFor(*notice), main->id);
    const QRect frame = x.Frame(*notice);
    EXPECT_NEAR(frame.width(), 270, 1);
    EXPECT_GE(frame.height(), 116 - 1);
    EXPECT_NEAR(frame.left(), 377, 1);
    EXPECT_NEAR(frame.top(), 768 * 0.85 / 2 - frame.height() / 2.0, 1);
    EXPECT_EQ(setup.WaitForEnd(), 0);
    bool noServer = false;
    for (const QJsonObject& e : setup.Events("dde"))
        noServer |= e.value("result").toString() == "no-server";
    EXPECT_TRUE(noServer);
}

} // namespace

namespace {

// VokProgMan started on the display while the notice waits for the Program
// Manager conversation, as the installer's first request starts it: its
// window comes up beside the notice, without covering it and without taking
// the focus, under the tier's window manager and under none.
class ProgramManagerBesideTheNotice : public ::testing::TestWithParam<RealDisplay::Manager> {};

TEST_P(ProgramManagerBesideTheNotice, ItsWindowOpensWithoutTheFocusAndLeavesTheNoticeFree) {
    RealDisplay x(GetParam());
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(x);
    setup.PutSlowProgramManager(5);
    setup.Start();
    ASSERT_TRUE(ContinueInThePathDialog(x, setup));
    const auto notice = x.WaitForWindow(
        SetupTitle, [](const XWindow& w) { return w.width < 700 && w.height < 150; });
    ASSERT_TRUE(notice);
    QThread::msleep(500);
    const uint32_t focusBefore = x.Focused();

    QProcess progman;
    QProcessEnvironment env = x.Environment();
    env.insert("XDG_DATA_HOME", setup.Host("progman-data"));
    env.insert("XDG_CONFIG_HOME", setup.Host("progman-config"));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    progman.setProcessEnvironment(env);
    progman.start("dbus-run-session", {"--", VOKPROGMAN_EXE});
    ASSERT_TRUE(progman.waitForStarted(10000));
    const auto window = x.WaitForWindow("Program Manager");
    ASSERT_TRUE(window);
    QThread::msleep(600);
    EXPECT_NE(x.Focused(), window->id) << "VokProgMan's window took the focus";
    EXPECT_EQ(x.Focused(), focusBefore);
    const QRect noticeFrame = x.Frame(*notice);
    const QRect windowFrame = x.Frame(*window);
    EXPECT_FALSE(noticeFrame.intersects(windowFrame))
        << "the notice " << noticeFrame.x() << "," << noticeFrame.y() << " " << noticeFrame.width()
        << "x" << noticeFrame.height() << ", VokProgMan's window " << windowFrame.x() << ","
        << windowFrame.y() << " " << windowFrame.width() << "x" << windowFrame.height();
    EXPECT_TRUE(QRect(QPoint(0, 0), x.ScreenSize()).contains(windowFrame));
    progman.terminate();
    progman.waitForFinished(5000);
    EXPECT_EQ(setup.WaitForEnd(), 0);
}

INSTANTIATE_TEST_SUITE_P(NoticeOnDisplay, ProgramManagerBesideTheNotice,
                         ::testing::Values(RealDisplay::WithWindowManager,
                                           RealDisplay::WithoutWindowManager),
                         [](const ::testing::TestParamInfo<RealDisplay::Manager>& info) {
                             return info.param == RealDisplay::WithoutWindowManager
                                        ? "WithoutWindowManager"
                                        : "WithWindowManager";
                         });

} // namespace
