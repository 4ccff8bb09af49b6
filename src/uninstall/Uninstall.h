#pragma once
// Taking an install away again, and checking it, over the manifest of its
// program directory: plain procedures over one UninstallRun.
#include "uninstall/Manifest.h"
#include <QString>
#include <QStringList>
#include <functional>

namespace dos {
class Dos;
}
namespace answers {
class Answers;
}
namespace installlog {
class InstallLog;
}

namespace manifest {

// What an uninstall or a verify stands on, and what it found and did.
struct UninstallRun {
    dos::Dos& dos;
    answers::Answers& answers;
    installlog::InstallLog& log;
    QString prefix; // host folder
    // Lets window events run (ten times after the Program Manager link opens).
    std::function<void()> pumpEvents;

    QString manifestFile;
    Manifest manifest;
    QStringList removed;       // files and folders removed, DOS paths
    QStringList kept;          // "C:\X\A.TXT (changed since it was installed)"
    QStringList failed;        // "C:\X\A.TXT: Permission denied"
    QStringList groupsDeleted; // group titles
};

// The program directories that have a manifest in the prefix.
QStringList InstalledProgramDirs(const QString& prefix);

// Finds the manifest of programDir ("" : the only one there is). False with a
// message for the user (naming the ones there are) when there is none to take.
bool ChooseManifest(UninstallRun& run, const QString& programDir, QString& message);

// Removes what the manifest names that is still as the installs left it, deletes
// its Program Manager groups and, once all is done, the manifest. Run again after
// a kill, it finishes the job.
void RemoveInstalled(UninstallRun& run);

// The one question before anything is removed: Yes goes on. Titled as the
// install's own boxes; unattended, it takes Yes.
bool AskToRemove(UninstallRun& run);
// What was removed and what kept, in a box (information, OK).
void ShowRemoved(UninstallRun& run);
// Each kept file or folder and each failure, as log events ("kept", and the
// failed file lines written as they happened).
void LogKept(UninstallRun& run);
// The summary line: what was removed and what kept, then the exit code and
// what it means.
QString UninstallSummary(const UninstallRun& run, int exitCode, const QString& meaning);

// The installed files that are missing or changed since they were installed,
// each as "missing C:\X\A.TXT" or "changed C:\X\A.TXT".
QStringList VerifyInstalled(UninstallRun& run);

// Whether the file still is as the installs left it.
enum class FileState { AsInstalled, Missing, Changed };
FileState StateOf(dos::Dos& dos, const FileRecord& record);

} // namespace manifest
