// SPDX-License-Identifier: GPL-3.0-or-later
// build/voksetup on Wayland compositors the test starts itself, headless: a
// person's flows by keys under sway (natively and through Xwayland, at scale
// 1 and 2) and under mutter (GNOME's compositor) through Xwayland, the
// default on a session that offers it. No window positions are asserted on
// Wayland: placement is the compositor's.
#include "display/OnDisplay.h"
#include "wayland/WaylandSession.h"
#include <QColor>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <functional>
#include <unistd.h>

namespace {

bool Dialog(const WaylandView& v) {
    return v.rect.width() < 700 && v.rect.height() < 500;
}
bool MainWindow(const WaylandView& v) {
    return v.rect.width() >= 700;
}

#define REQUIRE_COMPOSITOR(compositor)                                                             \
    if (const QString missing = WaylandSession::Missing(compositor); !missing.isEmpty())           \
    GTEST_SKIP() << missing.toStdString()

// The installer on a sway session, its windows read from the compositor's tree.
struct OnSway {
    WaylandSession session;
    InstallerOnDisplay setup;
    // Natively, sway runs without Xwayland (as a session without X does).
    OnSway(QProcessEnvironment (WaylandSession::*environment)() const, int scale = 1)
        : session(WaylandSession::Sway, scale,
                  environment == &WaylandSession::NativeEnvironment
                      ? WaylandSession::WithoutXwayland
                      : WaylandSession::WithXwayland),
          setup(nullptr, (session.*environment)()) {}

    // The focused dialog or box of the installer that is not `other`.
    std::optional<WaylandView> WaitForFocusedDialog(qint64 other = 0, int timeoutMs = 15000,
                                                    const QString& title = SetupTitle) {
        return session.WaitForView(
            title, [&](const WaylandView& v) { return Dialog(v) && v.focused && v.id != other; },
            timeoutMs);
    }
    // VokProgMan as the bus starts it for the installer.
    void PutProgramManager() {
        QDir().mkpath(setup.Host("data/dbus-1/services"));
        QFile service(setup.Host("data/dbus-1/services/org.vokand.dde.progman.service"));
        ASSERT_TRUE(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.vokand.dde.progman\nExec=" VOKPROGMAN_EXE "\n");
    }
};

// The compositor's windows, for a failure's message.
std::string Described(WaylandSession& session) {
    QString all;
    for (const WaylandView& v : session.Views())
        all += QString("\n  %1 \"%2\" %3 %4 %5x%6%7")
                   .arg(v.type, v.name, v.shell)
                   .arg(v.id)
                   .arg(v.rect.width())
                   .arg(v.rect.height())
                   .arg(v.focused ? " focused" : "");
    return all.toStdString();
}

int DarkPixels(const QImage& output, const QRect& logical, int scale) {
    const QImage inside = output.copy(QRect(logical.topLeft() * scale, logical.size() * scale));
    int dark = 0;
    for (int y = 0; y < inside.height(); y += 2)
        for (int x = 0; x < inside.width(); x += 2)
            dark += QColor(inside.pixel(x, y)).lightness() < 60;
    return dark;
}

// The window on the output's picture (grim) once the compositor shows what it
// painted: not blank, with the forms' black text on it.
void ExpectPainted(WaylandSession& session, const QRect& logical, int scale) {
    int dark = 0;
    RealDisplay::WaitUntil(
        [&] {
            dark = DarkPixels(session.Picture(), logical, scale);
            return dark > 50;
        },
        5000);
    EXPECT_GT(dark, 50) << "no text on the window";
}

// Continue in the path dialog, OK in Choose Files by keys (the list has the
// focus, Tab goes to OK, the blank presses it): the install ends 0.
void InstallByKeys(OnSway& s, int scale = 1) {
    s.setup.PutMedia("C-MAN.CHC", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    s.setup.Start();
    const auto dialog = s.WaitForFocusedDialog();
    ASSERT_TRUE(dialog) << "no path dialog in the focus";
    ExpectPainted(s.session, dialog->rect, scale);
    ASSERT_TRUE(s.session.Key("alt+c"));
    const auto choose =
        s.session.WaitForView("Choose Files", [](const WaylandView& v) { return v.focused; });
    ASSERT_TRUE(choose) << "Choose Files did not take the focus";
    QThread::msleep(300);
    ExpectPainted(s.session, choose->rect, scale);
    ASSERT_TRUE(s.session.Key("Tab"));
    ASSERT_TRUE(s.session.Key("space"));
    EXPECT_EQ(s.setup.WaitForEnd(), 0);
    EXPECT_TRUE(QFileInfo::exists(s.setup.Host("prefix/drive_c/VOKANDW/VOKANDW.EXE")));
}

// The file events of a run, in order.
QStringList FileEvents(const InstallerOnDisplay& setup) {
    QStringList events;
    for (const QJsonObject& e : setup.Events("file"))
        events << e.value("op").toString() + " " + e.value("path").toString();
    return events;
}

TEST(SwayDesktop, APersonsInstallByKeysThroughXwayland) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::DesktopEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    InstallByKeys(s);
}

TEST(SwayDesktop, EveryWindowIsAnXwaylandOneVokProgMansToo) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::DesktopEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    s.PutProgramManager();
    s.setup.Start();
    const auto dialog = s.WaitForFocusedDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->shell, "xwayland");
    const auto main = s.session.WaitForView(SetupTitle, MainWindow);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->shell, "xwayland");
    ASSERT_TRUE(s.session.Key("alt+c"));
    const auto progman = s.session.WaitForView("Program Manager");
    ASSERT_TRUE(progman) << "VokProgMan showed no window";
    EXPECT_EQ(progman->shell, "xwayland");
    EXPECT_EQ(s.setup.WaitForEnd(), 0);
}

// Without an X server in the session the installer draws natively.
TEST(SwayWithoutX, TheInstallerGoesNative) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    WaylandSession session(WaylandSession::Sway, 1, WaylandSession::WithoutXwayland);
    ASSERT_TRUE(session.Started()) << session.Problem().toStdString();
    InstallerOnDisplay setup(nullptr, session.DesktopEnvironment());
    setup.Start();
    const auto dialog = session.WaitForView(
        SetupTitle, [](const WaylandView& v) { return Dialog(v) && v.focused; });
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->shell, "xdg_shell");
    ASSERT_TRUE(session.Key("alt+c"));
    EXPECT_EQ(setup.WaitForEnd(), 0);
}

TEST(SwayNative, APersonsInstallByKeysLogsWhatTheXwaylandOneDoes) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    QStringList native, xwayland;
    {
        OnSway s(&WaylandSession::NativeEnvironment);
        ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
        InstallByKeys(s);
        native = FileEvents(s.setup);
    }
    {
        OnSway s(&WaylandSession::XwaylandEnvironment);
        ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
        InstallByKeys(s);
        xwayland = FileEvents(s.setup);
    }
    EXPECT_FALSE(native.isEmpty());
    EXPECT_EQ(native, xwayland);
}

TEST(SwayNative, AClickOnTheBlockedMainWindowLeavesTheKeysWithTheDialog) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::NativeEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    s.setup.Start();
    const auto dialog = s.WaitForFocusedDialog();
    ASSERT_TRUE(dialog);
    const auto main = s.session.WaitForView(SetupTitle, MainWindow);
    ASSERT_TRUE(main);
    // Below the dialog, on the main window.
    ASSERT_TRUE(s.session.Click(QPoint(main->rect.left() + 40, main->rect.bottom() - 40)));
    QThread::msleep(500);
    // The dialog handed afresh to the compositor is a new window of its tree.
    const auto again = s.WaitForFocusedDialog(0, 5000);
    ASSERT_TRUE(again) << "the keyboard stayed on the blocked main window";
    ASSERT_TRUE(s.session.Key("alt+e"));
    const auto box = s.WaitForFocusedDialog(again->id, 5000);
    ASSERT_TRUE(box) << "Exit Setup's box did not come";
    ASSERT_TRUE(s.session.Key("Return"));
    EXPECT_EQ(s.setup.WaitForEnd(), 1);
}

TEST(SwayNative, ACancelAndAnErrorBoxAnsweredByKeys) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::NativeEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    s.setup.Start();
    const auto dialog = s.WaitForFocusedDialog();
    ASSERT_TRUE(dialog);
    // A path the dialog refuses: its box, then the dialog again.
    ASSERT_TRUE(s.session.Key("ctrl+a"));
    ASSERT_TRUE(s.session.Type("C:\\A+B"));
    ASSERT_TRUE(s.session.Key("alt+c"));
    const auto error = s.WaitForFocusedDialog(dialog->id);
    ASSERT_TRUE(error) << "no error box in the focus";
    ExpectPainted(s.session, error->rect, 1);
    ASSERT_TRUE(s.session.Key("Return"));
    ASSERT_TRUE(s.session.WaitForFocus(dialog->id)) << "the dialog did not get the keys back";
    ASSERT_TRUE(s.session.Key("alt+e"));
    const auto exit = s.WaitForFocusedDialog(dialog->id);
    ASSERT_TRUE(exit);
    ASSERT_TRUE(s.session.Key("Return"));
    EXPECT_EQ(s.setup.WaitForEnd(), 1);
    EXPECT_TRUE(FileEvents(s.setup).isEmpty());
}

// "Creating Program Manager Icon..." while a slow Program Manager keeps the
// conversation waiting: shown and painted, natively and through Xwayland.
TEST(SwayNotice, IsShownAndPaintedWhileTheProgramManagerWaits) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    for (auto environment :
         {&WaylandSession::NativeEnvironment, &WaylandSession::DesktopEnvironment}) {
        OnSway s(environment);
        ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
        s.setup.PutSlowProgramManager(3);
        s.setup.Start();
        ASSERT_TRUE(s.WaitForFocusedDialog());
        ASSERT_TRUE(s.session.Key("alt+c"));
        const auto notice = s.session.WaitForView(SetupTitle, [](const WaylandView& v) {
            return v.rect.width() < 700 && v.rect.height() < 150;
        });
        ASSERT_TRUE(notice) << "no notice" << Described(s.session);
        QThread::msleep(800);
        ExpectPainted(s.session, notice->rect, 1);
        EXPECT_TRUE(s.setup.Running()) << "the conversation did not wait";
        EXPECT_EQ(s.setup.WaitForEnd(), 0);
    }
}

// The two-disk set on sway as a person goes through it: Continue in the path
// dialog, then for each disk OK in Choose Files (`pressOk`), Enter in the
// "Insert Next Disk" box for the second disk, Escape after it; the run ends 0
// with both disks' files installed.
void InstallTheDiskSet(OnSway& s, const std::function<void(const WaylandView&)>& pressOk) {
    const QString media = s.setup.Host("set");
    ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
    s.setup.Start({"--drive", "A:=" + media + "/disk1", "--next-disk", "A:=" + media + "/disk2"},
                  {"A:\\", "C:\\VOKANDW"});
    ASSERT_TRUE(s.WaitForFocusedDialog(0, 20000));
    ASSERT_TRUE(s.session.Key("alt+c"));
    for (int disk = 1; disk <= 2; ++disk) {
        SCOPED_TRACE(disk);
        const auto choose = s.session.WaitForView(
            "Choose Files", [](const WaylandView& v) { return v.focused; }, 20000);
        ASSERT_TRUE(choose) << Described(s.session);
        // Where the window stands once it stays there.
        std::optional<WaylandView> placed = choose;
        ASSERT_TRUE(RealDisplay::WaitUntil(
            [&] {
                QThread::msleep(300);
                const auto now = s.session.WaitForView(
                    "Choose Files", [](const WaylandView& v) { return v.focused; }, 1000);
                const bool still = now && placed && now->rect == placed->rect;
                placed = now;
                return still;
            },
            10000));
        ExpectPainted(s.session, placed->rect, 1);
        pressOk(*placed);
        const auto box = s.session.WaitForView(
            "VokSetup", [](const WaylandView& v) { return v.focused; }, 20000);
        ASSERT_TRUE(box) << "no next-disk box in the focus" << Described(s.session);
        ASSERT_TRUE(s.session.Key(disk == 1 ? "Return" : "Escape"));
        ASSERT_TRUE(RealDisplay::WaitUntil(
            [&] {
                int answered = 0;
                for (const QJsonObject& e : s.setup.Events("box"))
                    answered += e["text"].toString().startsWith("Insert Next Disk");
                return answered == disk;
            },
            20000));
    }
    EXPECT_EQ(s.setup.WaitForEnd(60000), 0);
    for (const char* name : {"VOKANDW.EXE", "HOBELW.EXE", "KD.EXE", "SCANIA.DAT"})
        EXPECT_TRUE(QFileInfo(s.setup.Host("prefix/drive_c/VOKANDW/") + name).isFile()) << name;
}

// Natively, OK clicked: 8040, 4680 twips into the window, 1815 x 1095 twips
// large.
TEST(SwayDiskSet, APersonInstallsTheWholeSetWithTheNextDiskBox) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::NativeEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    InstallTheDiskSet(s, [&](const WaylandView& choose) {
        ASSERT_TRUE(s.session.Click(choose.rect.topLeft() + QPoint(536 + 60, 312 + 36)));
    });
}

// Through Xwayland, the session's default, by the guide's keys: Choose Files
// opens with the focus in the maker list, Tab reaches OK, Enter presses it.
TEST(SwayDiskSet, APersonInstallsTheWholeSetByKeysThroughXwayland) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::DesktopEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    InstallTheDiskSet(s, [&](const WaylandView& choose) {
        EXPECT_EQ(choose.shell, "xwayland");
        ASSERT_TRUE(s.session.Key("Tab"));
        ASSERT_TRUE(s.session.Key("Return"));
    });
}

// The install the person then takes away: unattended, on the same session.
void InstallUnattended(OnSway& s) {
    s.PutProgramManager();
    s.setup.Start({"--unattended", "--quiet"});
    ASSERT_EQ(s.setup.WaitForEnd(60000), 0);
}

void UninstallAboveProgramManager(OnSway& s) {
    InstallUnattended(s);
    s.setup.Start({"--uninstall"}, {"C:\\VOKANDW"});
    const auto question = s.WaitForFocusedDialog();
    ASSERT_TRUE(question) << "no question box in the focus";
    ASSERT_TRUE(s.session.Key("y"));
    // VokProgMan starts for the removal of the group and shows its window;
    // the result box comes with the keys and above it.
    const auto progman = s.session.WaitForView("Program Manager");
    ASSERT_TRUE(progman) << "VokProgMan showed no window";
    const auto result = s.session.WaitForView(
        SetupTitle, [&](const WaylandView& v) { return Dialog(v) && v.id != question->id; });
    ASSERT_TRUE(result) << "no result box";
    QThread::msleep(800); // VokProgMan's window has had its time to take the keys
    // The box (handed afresh to the compositor where it lost the keys) in the
    // focus, floating above the tiled windows.
    const auto focused = s.WaitForFocusedDialog(question->id, 5000);
    ASSERT_TRUE(focused) << "the result box does not have the keys" << Described(s.session);
    EXPECT_EQ(focused->type, "floating_con");
    ASSERT_TRUE(s.session.Key("Return"));
    EXPECT_EQ(s.setup.WaitForEnd(), 0);
    EXPECT_FALSE(QFileInfo::exists(s.setup.Host("prefix/drive_c/VOKANDW")));
}

TEST(SwayNative, TheUninstallsResultBoxHasTheKeysOverVokProgMansWindow) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::NativeEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    UninstallAboveProgramManager(s);
}

TEST(SwayDesktop, TheUninstallsResultBoxHasTheKeysOverVokProgMansWindow) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    OnSway s(&WaylandSession::DesktopEnvironment);
    ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
    UninstallAboveProgramManager(s);
}

TEST(SwayScale2, APersonsInstallByKeysNativelyAndThroughXwayland) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    for (auto environment :
         {&WaylandSession::NativeEnvironment, &WaylandSession::DesktopEnvironment}) {
        OnSway s(environment, 2);
        ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
        InstallByKeys(s, 2);
    }
}

// With VOK_SCREENSHOTS set, the picture of that window is kept there.
void Keep(WaylandSession& session, const WaylandView& view, int scale, const QString& name) {
    const QString folder = qEnvironmentVariable("VOK_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    const QImage output = session.Picture();
    output.copy(QRect(view.Outer().topLeft() * scale, view.Outer().size() * scale))
        .save(folder + "/" + name);
}

// The path dialog, its "Not a valid path." box and Choose Files, natively, as
// sway draws them (its title bars): the user guide's Wayland row.
TEST(SwayPictures, ThePathDialogItsBoxAndChooseFilesNativelyAtScale1And2) {
    REQUIRE_COMPOSITOR(WaylandSession::Sway);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QString suffix = scale == 1 ? "-wayland.png" : "-wayland-scale2.png";
        OnSway s(&WaylandSession::NativeEnvironment, scale);
        ASSERT_TRUE(s.session.Started()) << s.session.Problem().toStdString();
        s.setup.PutMedia("C-MAN.CHC", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        s.setup.Start();
        const auto dialog = s.WaitForFocusedDialog();
        ASSERT_TRUE(dialog);
        QThread::msleep(300);
        ExpectPainted(s.session, dialog->rect, scale);
        Keep(s.session, *dialog, scale, "path-dialog" + suffix);
        ASSERT_TRUE(s.session.Key("Tab"));
        ASSERT_TRUE(s.session.Key("ctrl+a"));
        ASSERT_TRUE(s.session.Type("C:\\KD+"));
        ASSERT_TRUE(s.session.Key("alt+c"));
        // "Not a valid path." under the path as it was checked.
        const auto box = s.WaitForFocusedDialog(0, 15000, "C:\\KD+\\");
        ASSERT_TRUE(box) << Described(s.session);
        QThread::msleep(300);
        ExpectPainted(s.session, box->rect, scale);
        Keep(s.session, *box, scale, "message-box" + suffix);
        ASSERT_TRUE(s.session.Key("Return"));
        ASSERT_TRUE(s.WaitForFocusedDialog(box->id));
        ASSERT_TRUE(s.session.Key("ctrl+a"));
        ASSERT_TRUE(s.session.Type("C:\\KD2"));
        ASSERT_TRUE(s.session.Key("alt+c"));
        const auto choose =
            s.session.WaitForView("Choose Files", [](const WaylandView& v) { return v.focused; });
        ASSERT_TRUE(choose);
        QThread::msleep(300);
        ExpectPainted(s.session, choose->rect, scale);
        Keep(s.session, *choose, scale, "choose-files" + suffix);
        ASSERT_TRUE(s.session.Key("Tab"));
        ASSERT_TRUE(s.session.Key("space"));
        EXPECT_EQ(s.setup.WaitForEnd(), 0);
    }
}

// ---- mutter, GNOME's compositor: through Xwayland, keys through XTEST ----------

TEST(MutterDesktop, APersonsInstallGoesThroughXwaylandByKeys) {
    REQUIRE_COMPOSITOR(WaylandSession::Mutter);
    WaylandSession session(WaylandSession::Mutter);
    ASSERT_TRUE(session.Started()) << session.Problem().toStdString();
    qputenv("XAUTHORITY", session.XAuthority().toLocal8Bit()); // for XTEST's keys too
    RealDisplay x = RealDisplay::Existing(session.XDisplay());
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(&x, session.DesktopEnvironment());
    setup.PutMedia("C-MAN.CHC", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    setup.Start();
    const auto dialog = setup.WaitForDialog();
    ASSERT_TRUE(dialog) << "the path dialog is no X window";
    ASSERT_TRUE(setup.WaitForFocusIn(*dialog));
    x.Key("alt+c");
    const auto choose = x.WaitForWindow("Choose Files");
    ASSERT_TRUE(choose);
    ASSERT_TRUE(setup.WaitForFocusIn(*choose));
    x.Key("Tab");
    x.Key("space");
    EXPECT_EQ(setup.WaitForEnd(), 0);
    EXPECT_TRUE(QFileInfo::exists(setup.Host("prefix/drive_c/VOKANDW/VOKANDW.EXE")));
}

TEST(MutterDesktop, TheUninstallsResultBoxHasTheKeysOverVokProgMansWindow) {
    REQUIRE_COMPOSITOR(WaylandSession::Mutter);
    WaylandSession session(WaylandSession::Mutter);
    ASSERT_TRUE(session.Started()) << session.Problem().toStdString();
    qputenv("XAUTHORITY", session.XAuthority().toLocal8Bit()); // for XTEST's keys too
    RealDisplay x = RealDisplay::Existing(session.XDisplay());
    ASSERT_TRUE(x.Started()) << x.Problem().toStdString();
    InstallerOnDisplay setup(&x, session.DesktopEnvironment());
    QDir().mkpath(setup.Host("data/dbus-1/services"));
    QFile service(setup.Host("data/dbus-1/services/org.vokand.dde.progman.service"));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write("[D-BUS Service]\nName=org.vokand.dde.progman\nExec=" VOKPROGMAN_EXE "\n");
    service.close();
    setup.Start({"--unattended", "--quiet"});
    ASSERT_EQ(setup.WaitForEnd(60000), 0);
    setup.Start({"--uninstall"}, {"C:\\VOKANDW"});
    const auto question = setup.WaitForDialog();
    ASSERT_TRUE(question);
    ASSERT_TRUE(setup.WaitForFocusIn(*question));
    x.Key("y");
    ASSERT_TRUE(x.WaitForWindow("Program Manager")) << "VokProgMan showed no X window";
    const auto result = x.WaitForWindow(SetupTitle, [&](const XWindow& w) {
        return w.id != question->id && w.width < 700 && w.height < 500;
    });
    ASSERT_TRUE(result);
    QThread::msleep(800);
    ASSERT_TRUE(setup.WaitForFocusIn(*result)) << "the result box does not have the keys";
    x.Key("Return");
    EXPECT_EQ(setup.WaitForEnd(), 0);
}

// Natively on mutter (GNOME's compositor draws no title bars: Qt draws its
// own), keys through mutter's RemoteDesktop API: the uninstall's result box,
// which VokProgMan's window would cover as it opens, has the keys. Nothing on
// native mutter tells where a window stands or which has the focus: the run
// ending on the typed Enter is the proof.
TEST(MutterNative, TheUninstallsResultBoxHasTheKeysOverVokProgMansWindow) {
    REQUIRE_COMPOSITOR(WaylandSession::Mutter);
    WaylandSession session(WaylandSession::Mutter);
    ASSERT_TRUE(session.Started()) << session.Problem().toStdString();
    InstallerOnDisplay setup(nullptr, session.NativeEnvironment());
    QDir().mkpath(setup.Host("data/dbus-1/services"));
    QFile service(setup.Host("data/dbus-1/services/org.vokand.dde.progman.service"));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write("[D-BUS Service]\nName=org.vokand.dde.progman\nExec=" VOKPROGMAN_EXE "\n");
    service.close();
    setup.Start({"--unattended", "--quiet"});
    ASSERT_EQ(setup.WaitForEnd(60000), 0);
    setup.Start({"--uninstall"}, {"C:\\VOKANDW"});
    // "y" until the question is answered (its showing cannot be seen here).
    ASSERT_TRUE(RealDisplay::WaitUntil(
        [&] {
            session.Key("y");
            QThread::msleep(300);
            return !setup.Events("box").empty();
        },
        15000))
        << "the question box never had the keys";
    EXPECT_EQ(setup.Events("box").front().value("answer").toString(), "Yes");
    QThread::msleep(1500); // VokProgMan's window has had its time to take the keys
    ASSERT_TRUE(RealDisplay::WaitUntil(
        [&] {
            session.Key("Return");
            return setup.WaitForEnd(500) == 0;
        },
        10000))
        << "the result box does not have the keys";
    EXPECT_FALSE(QFileInfo::exists(setup.Host("prefix/drive_c/VOKANDW")));
}

// Each time the keyboard of the installer's Wayland log (WAYLAND_DEBUG) went
// to `main` and from there on to another window.
int BackFromMain(const QString& log) {
    static const QRegularExpression enter(R"(wl_keyboard@\d+\.enter\(\d+, wl_surface@(\d+))");
    QStringList surfaces;
    for (auto m = enter.globalMatch(log); m.hasNext();)
        surfaces << m.next().captured(1);
    int back = 0;
    for (qsizetype i = 1; i < surfaces.size(); ++i)
        back += surfaces[i - 1] == surfaces.value(1) && surfaces[i] != surfaces[i - 1];
    return back;
}

// Natively on mutter (Qt draws the title bars), the path dialog and the exit
// question each minimised by mutter's own minimise key (Super+H): mutter gives
// the keys to the blocked main window, the modal window comes straight back
// with them, and the run ends on the typed keys. The client's Wayland log
// shows where the keys went: untouched, they pass through the main window
// once (as the question opens); here once more for each minimise.
TEST(MutterNative, ThePathDialogAndItsBoxComeBackFromAMinimise) {
    REQUIRE_COMPOSITOR(WaylandSession::Mutter);
    WaylandSession session(WaylandSession::Mutter);
    ASSERT_TRUE(session.Started()) << session.Problem().toStdString();
    QProcessEnvironment environment = session.NativeEnvironment();
    environment.insert("WAYLAND_DEBUG", "client");
    InstallerOnDisplay setup(nullptr, environment);
    // The installer's error channel is this process's: a file while it starts.
    QTemporaryFile log;
    ASSERT_TRUE(log.open());
    const int standardError = dup(STDERR_FILENO);
    dup2(log.handle(), STDERR_FILENO);
    setup.Start();
    dup2(standardError, STDERR_FILENO);
    close(standardError);
    QThread::msleep(3000); // the path dialog shows (its showing cannot be seen here)
    ASSERT_TRUE(session.Key("super+h"));
    QThread::msleep(800);
    ASSERT_TRUE(session.Key("alt+e"));
    QThread::msleep(1500); // the exit question shows
    ASSERT_TRUE(session.Key("super+h"));
    QThread::msleep(800);
    ASSERT_TRUE(session.Key("Return"));
    EXPECT_EQ(setup.WaitForEnd(10000), 1) << "a minimised window kept the keys away";
    ASSERT_FALSE(setup.Events("box").empty());
    EXPECT_EQ(setup.Events("box").front().value("answer").toString(), "OK");
    ASSERT_TRUE(log.seek(0));
    EXPECT_EQ(BackFromMain(QString::fromLatin1(log.readAll())), 3)
        << "the minimise key did not take the keys from the modal window";
}

} // namespace
