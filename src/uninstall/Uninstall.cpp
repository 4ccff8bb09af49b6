#include "uninstall/Uninstall.h"
#include "log/InstallLog.h"
#include "platform/answers/Answers.h"
#include "platform/dde/Link.h"
#include "platform/dos/Dos.h"
#include "uninstall/UninstallGroups.h"

#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace manifest {

namespace {

constexpr const char* Caption = "VokandConsultation  Setup";
constexpr const char* LineBreak = "\n\r";
constexpr int NamedInBox = 12; // more kept files are counted, not named

int FilesRemoved(const UninstallRun& run) {
    int count = 0;
    for (const QString& path : run.removed)
        if (run.manifest.FindFile(path))
            ++count;
    return count;
}

QString Named(const QString& path, const QString& why) {
    return path + " (" + why + ")";
}

// The lines of a settings file as they stand; false when it cannot be read.
bool LinesOf(dos::Dos& dos, const QString& path, QStringList& lines) {
    try {
        auto file = dos.Open(path, dos::OpenMode::Input);
        while (!file->AtEnd())
            lines << file->ReadLine();
        file->Close();
        return true;
    } catch (const dos::DosError&) {
        return false;
    }
}

// Deletes one file through the DOS layer, a plainly read-only one too.
bool DeleteFile(UninstallRun& run, const QString& path) {
    try {
        const uint16_t attributes = run.dos.GetAttr(path);
        if (attributes == dos::ReadOnly || attributes == (dos::ReadOnly | dos::Archive))
            run.dos.SetAttr(path, dos::Normal);
        run.dos.Kill(path);
        run.log.File("delete", path);
        run.removed << path;
        return true;
    } catch (const dos::DosError& e) {
        run.log.File("delete", path, QString(), e.number());
        run.failed << path + ": " + dos::ErrorText(e.number());
        return false;
    }
}

bool Present(dos::Dos& dos, const QString& path) {
    try {
        dos.GetAttr(path);
        return true;
    } catch (const dos::DosError&) {
        return false;
    }
}

// The files that the manifests of the prefix's other program directories name.
QSet<QString> FilesOfOtherInstalls(const UninstallRun& run) {
    QSet<QString> paths;
    for (const QString& file : ManifestFiles(run.prefix)) {
        Manifest other;
        if (file != run.manifestFile && ReadManifest(file, other))
            for (const FileRecord& f : other.files)
                paths.insert(f.path.toUpper());
    }
    return paths;
}

void RemoveFile(UninstallRun& run, const FileRecord& record, const QSet<QString>& othersFiles) {
    const FileState state = StateOf(run.dos, record);
    if (state == FileState::Missing)
        return; // removed already (a run killed before), or by the user
    // A settings file tells by its lines whose it is; any other file that an
    // install into another program directory put there too stays for that one.
    if (record.kind != FileRecord::Kind::Settings && othersFiles.contains(record.path.toUpper())) {
        run.kept << Named(record.path, "another program directory's install has it too");
        return;
    }
    if (record.replaced) {
        run.kept << Named(record.path, "it replaced a file that was there before");
        return;
    }
    if (record.kind != FileRecord::Kind::UpdateList && state == FileState::Changed) {
        run.kept << Named(record.path, "changed since it was installed");
        return;
    }
    DeleteFile(run, record.path);
}

bool FolderEmpty(dos::Dos& dos, const QString& path) {
    try {
        for (const QString& name :
             dos.List(path + "\\*.*", dos::Directory | dos::Hidden | dos::System))
            if (name != "." && name != "..")
                return false;
        return true;
    } catch (const dos::DosError&) {
        return false;
    }
}

// A folder kept for the files an install into another program directory put
// in it becomes that install's, so that its uninstall takes it away at last.
void HandOverFolder(UninstallRun& run, const QString& folder) {
    const QString below = folder.toUpper() + "\\";
    for (const QString& file : ManifestFiles(run.prefix)) {
        Manifest other;
        if (file == run.manifestFile || !ReadManifest(file, other))
            continue;
        const bool holds =
            std::any_of(other.files.begin(), other.files.end(),
                        [&](const FileRecord& f) { return f.path.toUpper().startsWith(below); });
        if (!holds)
            continue;
        other.NoteFolder(folder);
        WriteManifest(file, other);
        return;
    }
}

void RemoveFolders(UninstallRun& run) {
    QStringList folders = run.manifest.folders;
    // The deepest first, so that a folder made inside another goes before it.
    std::stable_sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count('\\') > b.count('\\');
    });
    for (const QString& folder : folders) {
        if (!Present(run.dos, folder))
            continue;
        if (!FolderEmpty(run.dos, folder)) {
            run.kept << Named(folder, "a folder that still holds files");
            HandOverFolder(run, folder);
            continue;
        }
        try {
            run.dos.RmDir(folder);
            run.log.File("rmdir", folder);
            run.removed << folder;
        } catch (const dos::DosError& e) {
            run.log.File("rmdir", folder, QString(), e.number());
            run.failed << folder + ": " + dos::ErrorText(e.number());
        }
    }
}

} // namespace

FileState StateOf(dos::Dos& dos, const FileRecord& record) {
    qint64 size = 0, modified = 0;
    try {
        const dos::Dos::FileFacts facts = dos.Facts(record.path);
        size = facts.size;
        modified = facts.modifiedMs;
    } catch (const dos::DosError&) {
        return FileState::Missing;
    }
    if (size != record.size)
        return FileState::Changed;
    if (record.kind == FileRecord::Kind::Settings) {
        QStringList lines;
        return LinesOf(dos, record.path, lines) && lines == record.lines ? FileState::AsInstalled
                                                                         : FileState::Changed;
    }
    return modified == record.modified ? FileState::AsInstalled : FileState::Changed;
}

QStringList InstalledProgramDirs(const QString& prefix) {
    QStringList dirs;
    for (const QString& file : ManifestFiles(prefix)) {
        Manifest m;
        if (ReadManifest(file, m))
            dirs << m.programDir;
    }
    return dirs;
}

bool ChooseManifest(UninstallRun& run, const QString& programDir, QString& message) {
    QString wanted = programDir.trimmed();
    while (wanted.size() > 3 && wanted.endsWith('\\'))
        wanted.chop(1);
    QStringList known;
    QString only;
    for (const QString& file : ManifestFiles(run.prefix)) {
        Manifest m;
        if (!ReadManifest(file, m))
            continue;
        known << m.programDir;
        if (!wanted.isEmpty() && SamePath(m.programDir, wanted)) {
            run.manifestFile = file;
            run.manifest = m;
            return true;
        }
        only = file;
    }
    if (wanted.isEmpty() && known.size() == 1) {
        run.manifestFile = only;
        ReadManifest(only, run.manifest);
        return true;
    }
    if (known.isEmpty())
        message = "nothing installed by VokSetup is recorded in the prefix " + run.prefix;
    else if (wanted.isEmpty())
        message = "more than one program directory is installed in the prefix " + run.prefix +
                  "; name one of them: " + known.join(", ");
    else
        message =
            "nothing is recorded as installed in " + wanted + "; installed: " + known.join(", ");
    return false;
}

void RemoveInstalled(UninstallRun& run) {
    const QSet<QString> othersFiles = FilesOfOtherInstalls(run);
    for (const FileRecord& record : run.manifest.files)
        RemoveFile(run, record, othersFiles);
    RemoveFolders(run);
    DeleteGroups(run);
    if (run.failed.isEmpty()) {
        QString error;
        if (!RemoveManifest(run.manifestFile, &error))
            run.failed << error;
    }
}

bool AskToRemove(UninstallRun& run) {
    QStringList groups;
    for (const GroupRecord& g : run.manifest.groups)
        groups << g.title;
    QString text = "Remove the programs and data that Setup installed in " +
                   run.manifest.programDir + " ?" + LineBreak + LineBreak +
                   QString::number(run.manifest.files.size()) + " files";
    if (!groups.isEmpty())
        text += ", the Program Manager group" + QString(groups.size() > 1 ? "s " : " ") +
                groups.join(", ");
    text += QString(".") + LineBreak + "Files changed since they were installed are kept.";
    return run.answers.MessageBox(text, forms::Buttons::YesNo, forms::Icon::Question, Caption,
                                  "Uninstall") == forms::Answer::Yes;
}

void ShowRemoved(UninstallRun& run) {
    QString text =
        run.manifest.programDir + ": " + QString::number(FilesRemoved(run)) + " files removed.";
    const QStringList notRemoved = run.kept + run.failed;
    if (!notRemoved.isEmpty()) {
        text += QString(LineBreak) + LineBreak + "Kept:";
        for (int i = 0; i < notRemoved.size() && i < NamedInBox; ++i)
            text += QString(LineBreak) + notRemoved[i];
        if (notRemoved.size() > NamedInBox)
            text += QString(LineBreak) + "and " + QString::number(notRemoved.size() - NamedInBox) +
                    " more (see the log)";
    }
    run.answers.MessageBox(text, forms::Buttons::OK, forms::Icon::Information, Caption,
                           "UninstallDone");
}

void LogKept(UninstallRun& run) {
    for (const QString& kept : run.kept) {
        const qsizetype open = kept.lastIndexOf(" (");
        run.log.Add(installlog::KeptEvent{kept.left(open), kept.mid(open + 2).chopped(1)});
    }
}

QString UninstallSummary(const UninstallRun& run, int exitCode, const QString& meaning) {
    QString line = "uninstall " + run.manifest.programDir + " in prefix " + run.prefix + ": " +
                   QString::number(FilesRemoved(run)) + " files and " +
                   QString::number(run.removed.size() - FilesRemoved(run)) +
                   " folders removed, groups deleted: " +
                   (run.groupsDeleted.isEmpty() ? QString("none") : run.groupsDeleted.join(", "));
    if (!run.kept.isEmpty())
        line += "; kept: " + run.kept.join("; ");
    if (!run.failed.isEmpty())
        line += "; not removed: " + run.failed.join("; ");
    return line + "; exit code " + QString::number(exitCode) + ": " + meaning;
}

QStringList VerifyInstalled(UninstallRun& run) {
    QStringList findings;
    for (const FileRecord& record : run.manifest.files) {
        switch (StateOf(run.dos, record)) {
        case FileState::Missing:
            findings << "missing " + record.path;
            break;
        case FileState::Changed:
            findings << "changed " + record.path;
            break;
        case FileState::AsInstalled:
            break;
        }
    }
    return findings;
}

} // namespace manifest
