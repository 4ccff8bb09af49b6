// SPDX-License-Identifier: GPL-3.0-or-later
// An uninstall killed before each of its file operations in turn (the
// preloaded KillAt library counts them: every removal, every write and every
// rename in the prefix), then run again: the prefix is left as it was before
// the install, every time.
#include "HandInstall.h"
#include "support/PreloadedShim.h"
#include <QTextStream>

namespace {

using namespace handinstall;

// An install of a few files in three folders, a settings file in the Windows
// directory, and a temporary a killed run left.
void MakeInstall(HandInstall& h) {
    h.Folder("C:\\VOKANDW\\DATA");
    h.Folder("C:\\VOKANDW\\HELP");
    h.File("C:\\VOKANDW\\VOKANDW.EXE", "program\r\n");
    h.File("C:\\VOKANDW\\README.TXT", "read me\r\n");
    h.File("C:\\VOKANDW\\DATA\\PARTS.DAT", "parts\r\n");
    h.File("C:\\VOKANDW\\DATA\\SCANIA.DAT", "chassis\r\n");
    h.File("C:\\VOKANDW\\HELP\\INDEX.TXT", "index\r\n");
    h.File("C:\\VOKANDW\\UDList.txt", "update list\r\n", "update-list");
    h.Add({{"settingsFile", "C:\\windows\\VokandW.ini"}});
    h.File("C:\\windows\\VokandW.ini", "VokandWIN\r\n", "settings");
    h.WriteManifest();
    Put(h.Host("C:\\VOKANDW\\DATA\\.~vok-77.tmp"), "half");
}

// How many operations of the kind on paths in the prefix one whole run makes.
int Operations(const QString& trace, const QString& kind, const QString& match) {
    QFile f(trace);
    f.open(QIODevice::ReadOnly);
    int count = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 2 && fields[0] == kind.toLatin1() &&
            QString::fromUtf8(fields[1]).contains(match))
            ++count;
    }
    return count;
}

TEST(UninstallKillSweep, KilledBeforeAnyOperationARerunLeavesThePrefixAsBefore) {
    HandInstall h;
    const Tree beforeInstall{{"drive_c", "/"}, {"drive_c/windows", "/"}};
    MakeInstall(h);
    const QString aside = h.dir.path() + "/installed";
    ASSERT_EQ(QProcess::execute("cp", {"-a", h.prefix, aside}), 0);
    auto putBack = [&] {
        QDir(h.prefix).removeRecursively();
        ASSERT_EQ(QProcess::execute("cp", {"-a", aside, h.prefix}), 0);
    };
    // One whole run, traced, to count the moments.
    QProcessEnvironment traced;
    traced.insert("LD_PRELOAD", KILLAT_LIBRARY);
    SanitizersForPreloadedShim(traced);
    traced.insert("KILLAT_TRACE", h.dir.path() + "/trace");
    const Result whole = h.Uninstall({}, traced);
    ASSERT_EQ(whole.code, 0) << whole.Said();
    ASSERT_EQ(Differences(beforeInstall, Snapshot(h.prefix)), "");
    int moments = 0;
    for (const QString& kind : QStringList{"remove", "write", "rename"}) {
        const int count = Operations(h.dir.path() + "/trace", kind, h.prefix);
        if (kind == "remove") {
            EXPECT_GE(count, 12); // 8 files, 3 folders, the temporary, the manifest
        }
        for (int at = 1; at <= count; ++at) {
            SCOPED_TRACE(kind.toStdString() + " #" + std::to_string(at));
            putBack();
            QProcessEnvironment kill = traced;
            kill.remove("KILLAT_TRACE");
            kill.insert("KILLAT_OP", kind);
            kill.insert("KILLAT_MATCH", h.prefix);
            kill.insert("KILLAT_AT", QString::number(at));
            const Result killed = h.Uninstall({}, kill);
            EXPECT_NE(killed.code, 0) << killed.Said();
            // Killed after the manifest went, the rerun finds nothing recorded any more.
            const Result again = h.Uninstall();
            EXPECT_TRUE(again.code == 0 ||
                        (again.code == 3 && again.err.contains("nothing installed by VokSetup")))
                << again.Said();
            EXPECT_EQ(Differences(beforeInstall, Snapshot(h.prefix)), "");
            ++moments;
        }
    }
    EXPECT_GE(moments, 13);
}

} // namespace
