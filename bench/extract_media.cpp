// SPDX-License-Identifier: GPL-3.0-or-later
// The installer's own work on bench media, for side-by-side timing against
// unzip and cp (bench/extract_compare.sh):
//   bench_extract_media extract ARCHIVE DEST   ExtractArchive of ARCHIVE into DEST
//   bench_extract_media copy SOURCE DEST       CopyMediaPass of the medium SOURCE into DEST
// Host folders; the archive's folder becomes E:, SOURCE A:, DEST C:.
#include "copy/CopyMediaPass.h"
#include "media/ExtractArchive.h"
#include "platform/answers/Answers.h"
#include "log/InstallLog.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Runtime.h"
#include "setup/VokSetup1.h"
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <cstdio>

namespace {

struct BenchPlatform {
    dos::Dos dos;
    forms::Runtime forms{QString(), QStringLiteral("C:\\")};
    installlog::InstallLog log;
    answers::Answers answers{forms, log, dos};
    std::unique_ptr<SetupState> state;

    explicit BenchPlatform(const QString& dest) {
        dos.MapDrive('C', dest);
        dos.ChDrive("C:");
        answers.UseUnattended();
        forms.SetPumpHook([this](const QString& name) { answers.EventPumped(name); });
        state = std::make_unique<SetupState>(Platform{dos, forms, answers, log});
    }
};

int Extract(const QString& archive, const QString& dest) {
    BenchPlatform p(dest);
    p.dos.MapDrive('E', QFileInfo(archive).absolutePath());
    ExtractArchive(*p.state, "E:\\" + QFileInfo(archive).fileName(), "C:\\", "*.*");
    return p.state->main().Duzocx1.GetProperty(24).toInt() == 0 ? 0 : 1;
}

// The medium's directories as the media scan lists them: the root first, then
// every directory below it.
void ListDirectories(SetupState& state, const QString& source) {
    state.main().List1.AddItem("A:\\");
    QDirIterator it(source, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList dirs;
    while (it.hasNext())
        dirs << "A:\\" + QDir(source).relativeFilePath(it.next()).replace('/', '\\');
    dirs.sort();
    for (const QString& d : dirs)
        state.main().List1.AddItem(d);
}

int Copy(const QString& source, const QString& dest) {
    BenchPlatform p(dest);
    p.dos.MapDrive('A', source);
    SetupState& s = *p.state;
    s.SourcePath = "A:\\";
    s.DestPath = "C:\\";
    s.ChassisDataPath = "C:\\CHASSIS\\";
    s.DestDrive = "C";
    s.LineBreak = QString(QChar(10)) + QChar(13);
    s.ProgressStep = 1;
    ListDirectories(s, source);
    CopyMediaPass(s);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench_extract_media extract|copy FROM DEST\n");
        return 2;
    }
    const QString from = QFileInfo(args[2]).absoluteFilePath();
    const QString dest = QFileInfo(args[3]).absoluteFilePath();
    try {
        if (args[1] == "extract")
            return Extract(from, dest);
        if (args[1] == "copy")
            return Copy(from, dest);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 2;
}
