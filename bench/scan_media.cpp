// SPDX-License-Identifier: GPL-3.0-or-later
// Times the media scan over a generated medium of 50,000 entries in 2,000
// directories, beside `find DIR | wc -l` over the same tree in the same run;
// and the scan's DOS part alone (the same walk through the DOS layer's Dir$,
// the directory bit and the listings read ahead, without the event pump and the
// main window).
#include "log/InstallLog.h"
#include "media/ChassisFiles.h"
#include "media/ScanMedia.h"
#include "platform/answers/Answers.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Runtime.h"
#include "setup/SetupState.h"
#include "setup/VokSetup1.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int TopDirectories = 40;
constexpr int SubdirectoriesEach = 49; // 40 + 40 x 49 = 2,000 directories
constexpr int Directories = TopDirectories + TopDirectories * SubdirectoriesEach;
constexpr int Entries = 50000;

// Files spread evenly over the directories; a few chassis data files and
// product names among them, as on a real medium.
int GenerateMedium(const QString& root) {
    QStringList folders;
    for (int t = 0; t < TopDirectories; ++t) {
        const QString top = QString("%1/DIR%2").arg(root).arg(t, 2, 10, QChar('0'));
        folders << top;
        for (int s = 0; s < SubdirectoriesEach; ++s)
            folders << QString("%1/SUB%2").arg(top).arg(s, 2, 10, QChar('0'));
    }
    for (const QString& folder : folders)
        QDir().mkpath(folder);
    const int files = Entries - Directories;
    for (int i = 0; i < files; ++i) {
        const QString folder = folders[i % folders.size()];
        QString name;
        if (i % 997 == 0)
            name = QString("C-M%1.CHC").arg(i);
        else if (i == 5)
            name = "VOKANDW.EXE";
        else
            name = QString("F%1.DAT").arg(i);
        QFile f(folder + "/" + name);
        f.open(QIODevice::WriteOnly);
    }
    // A medium is old when it is scanned: no folder changed in the last
    // moments, when a listing read ahead could miss a change (the cache reads
    // such a folder afresh).
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const QString& folder : folders + QStringList{root})
        ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), anHourAgo, 0);
    return Directories + files;
}

// Takes a copy, so the caller's samples keep their order. An even count gives the upper middle
// value, index 2 of 4; v must not be empty, which main ensures with at least one run.
double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Builds a new DOS layer, runtime and state for each run, so no run inherits list lines or chassis
// files from the one before. The setup stays outside the timed part.
double TimeScan(const QString& root, int& listed, int16_t& chassisLast) {
    dos::Dos dos;
    dos.MapDrive('A', root);
    forms::Runtime runtime{QString(), QStringLiteral("A:\\")};
    installlog::InstallLog log;
    answers::Answers answers{runtime, log, dos};
    answers.UseUnattended();
    SetupState state(Platform{dos, runtime, answers, log});
    // The root's line is put in before the scan, which is why main expects one line more than
    // there are directories.
    state.main().List1.AddItem("A:\\");
    ClearChassisFileList(state);
    state.ProgressPos = 1;
    state.ProgressRowOffset = 0;
    state.ProgressStep = 1;
    QElapsedTimer timer;
    timer.start();
    ScanMedia(state, "A:\\");
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    listed = state.main().List1.ListCount();
    // This is the index of the last chassis file, not a count, so main adds 1 when printing.
    chassisLast = state.ChassisFileLast;
    return ms;
}

// The walk ScanMedia makes, through the DOS layer only: the listing of each
// folder, the directory bit and identity of each name, the listings of the
// next folders read ahead.
int WalkThroughDos(dos::Dos& dos, const QString& path) {
    int entries = 0;
    QStringList subdirectories;
    for (QString name = dos.Dir(path, dos::Directory); !name.isEmpty(); name = dos.Dir()) {
        if (name == "." || name == "..")
            continue;
        ++entries;
        if (dos.DirIsFolder() && dos.DirIdentity().folder)
            subdirectories.push_back(name);
    }
    dos.PrefetchListings(path, subdirectories);
    for (const QString& name : subdirectories)
        entries += WalkThroughDos(dos, path + name + "\\");
    return entries;
}

double TimeDosWalk(const QString& root, int& walked) {
    dos::Dos dos;
    dos.MapDrive('A', root);
    QElapsedTimer timer;
    timer.start();
    walked = WalkThroughDos(dos, "A:\\");
    dos.StopPrefetch();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The time covers starting the shell, find and wc as well as the walk itself.
double TimeFind(const QString& root, int& counted) {
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    // The root is handed over as $1 (the second "sh" fills $0), so blanks or quotes in the path
    // need no escaping.
    find.start("sh", {"-c", "find \"$1\" | wc -l", "sh", root});
    find.waitForFinished(-1);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    counted = find.readAllStandardOutput().trimmed().toInt();
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is built, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("VokSetup");
    // Text that is not a number gives 0 from atoi and is raised to 1 run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    QTemporaryDir dir;
    const QString root = dir.path() + "/medium";
    const int generated = GenerateMedium(root);

    int counted = 0, listed = 0;
    int16_t chassisLast = 0;
    TimeFind(root, counted); // warms the cache for both
    int walked = 0;
    std::vector<double> scans, finds, walks;
    // The three measurements alternate, so a slow spell of the machine falls on all of them rather
    // than on one.
    for (int i = 0; i < runs; ++i) {
        scans.push_back(TimeScan(root, listed, chassisLast));
        finds.push_back(TimeFind(root, counted));
        walks.push_back(TimeDosWalk(root, walked));
    }
    const double scan = MedianOf(scans), find = MedianOf(finds), walk = MedianOf(walks);
    std::printf("medium: %d entries in %d directories (find counts %d with the root)\n", generated,
                Directories, counted);
    std::printf("ScanMedia: List1 %d lines, %d chassis files\n", listed, chassisLast + 1);
    std::printf("median of %d runs: ScanMedia %.1f ms, find | wc -l %.1f ms, ratio %.1f\n", runs,
                scan, find, scan / find);
    std::printf("the DOS part alone (%d entries): %.1f ms, ratio to find %.1f\n", walked, walk,
                walk / find);
    // The exit status checks the scan: 2,000 directories and the root must give 2,001 lines.
    return listed == Directories + 1 ? 0 : 1;
}
