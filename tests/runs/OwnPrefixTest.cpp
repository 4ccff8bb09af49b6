// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's own prefix (no --prefix, no $WINEPREFIX, no ~/.wine): when a
// run makes it and Wine is installed, Wine's own set-up step (wineboot -i) runs
// first, quietly, so the first program started in it starts at once; a later
// run, or a machine without Wine, does without it. A wineboot of the test's own
// on PATH records how it was started and lays the prefix out as Wine does.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RunEnd {
    int code = -1;
    QString err;
};

class OwnPrefix : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString home = dir.path() + "/home";
    QString media = dir.path() + "/media";
    QString bin = dir.path() + "/bin";
    QString calls = dir.path() + "/wineboot-calls.txt";
    QString own = home + "/.local/share/voksetup/prefix";

    void SetUp() override {
        ASSERT_EQ(QProcess::execute(VOK_SOURCE_DIR "/tools/make-sample-media.sh", {media}), 0);
        QDir().mkpath(home);
        QDir().mkpath(bin);
    }
    void InstallWineBoot() const {
        QFile script(bin + "/wineboot");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "echo \"$* prefix=$WINEPREFIX dlls=$WINEDLLOVERRIDES debug=$WINEDEBUG\" >>'" +
                     calls.toUtf8() +
                     "'\n"
                     // As Wine, it makes the prefix's folder where it is
                     // missing (a run has made it for its lock), not the
                     // ones above.
                     "[ -d \"$WINEPREFIX\" ] || /bin/mkdir \"$WINEPREFIX\" || exit 1\n"
                     "/bin/mkdir -p \"$WINEPREFIX/dosdevices\" \"$WINEPREFIX/drive_c/windows\"\n"
                     "/bin/ln -s ../drive_c \"$WINEPREFIX/dosdevices/c:\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    RunEnd Install() const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WINEPREFIX", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        env.insert("HOME", home);
        env.insert("PATH", bin);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(VOKSETUP_EXE,
                      {"--drive", "A:=" + media + "/disk1", "--unattended", "A:\\", "C:\\VOKANDW"});
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
    }
    QStringList Calls() const {
        QFile file(calls);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(OwnPrefix, IsSetUpByWineWhenTheRunMakesIt) {
    InstallWineBoot();
    const RunEnd first = Install();
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(Calls(), QStringList({"-i prefix=" + own + " dlls=mscoree,mshtml= debug=-all"}));
    EXPECT_TRUE(
        first.err.startsWith("voksetup: setting up the Wine prefix " + own + " (wineboot)\n"))
        << first.err.toStdString();
    // Installed through the drives Wine laid out.
    EXPECT_TRUE(QFileInfo(own + "/dosdevices/c:").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(own + "/drive_c/VOKANDW/VOKANDW.EXE"));

    const RunEnd second = Install();
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(Calls().size(), 1);
    EXPECT_FALSE(second.err.contains("wineboot")) << second.err.toStdString();
}

TEST_F(OwnPrefix, IsMadeWithoutAWordWhereWineIsNotInstalled) {
    const RunEnd run = Install();
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("wineboot")) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(own + "/drive_c/VOKANDW/VOKANDW.EXE"));
    EXPECT_FALSE(QFileInfo::exists(own + "/dosdevices"));
}

} // namespace
