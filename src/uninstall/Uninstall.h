// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Taking an install away again, and checking it, over the manifest of its
// program directory: plain procedures over one UninstallRun. Every path a
// record names is bounded to the folders that install wrote in and reached by
// folder handles from its drive's folder as recorded, never through a link.
#include "uninstall/Manifest.h"
#include "uninstall/ManifestStore.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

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

// What became of one record of the manifest.
enum class Outcome {
    Removed,     // taken away by this run
    Kept,        // left on purpose (changed, replaced, another install's, a user's file in it)
    Failed,      // could not be removed or read: the manifest stays
    Unreachable, // a link the install never made stands on its way
    Refused,     // the record names a place that install never wrote in
};

struct Result {
    QString path; // DOS path as the manifest names it
    Outcome outcome = Outcome::Removed;
    QString reason; // why kept, failed, unreachable or refused
    bool folder = false;
};

// What an uninstall or a verify stands on, and what it found and did.
struct UninstallRun {
    dos::Dos& dos;
    answers::Answers& answers;
    installlog::InstallLog& log;
    QString prefix; // host folder
    // Lets window events run (ten times after the Program Manager link opens).
    std::function<void()> pumpEvents;

    // The prefix's manifests, read once.
    std::shared_ptr<ManifestStore> store;
    QString manifestFile;
    Manifest manifest;
    // The host folder of every drive the records may use, as the install had it.
    QHash<QChar, QString> driveHosts;

    std::vector<Result> results;
    // The Program Manager's part, said as text: "the Program Manager group T (why)".
    QStringList kept;
    QStringList failed;
    QStringList groupsDeleted; // group titles
    // Set when this run took away the last manifest of the prefix.
    bool lastInstallRemoved = false;

    int Count(Outcome outcome, bool folders) const;
    // Anything that keeps the manifest: failures, unreachable or refused
    // records, damaged lines, the Program Manager's refusals.
    bool SomethingFailed() const;
};

// The program directories that have a manifest in the prefix.
QStringList InstalledProgramDirs(const QString& prefix);

// Finds the manifest of programDir ("" : the only one there is). False with a
// message for the user (naming the ones there are, or the manifest that cannot
// be read) when there is none to take.
bool ChooseManifest(UninstallRun& run, const QString& programDir, QString& message);

// Maps the drives the manifest recorded that the command line left unmapped;
// false with a message naming the drive when one is mapped elsewhere or its
// folder is gone.
bool MapRecordedDrives(UninstallRun& run, QString& message);

// Removes what the manifest names that is still as the installs left it, deletes
// its Program Manager groups and, once all is done, the manifest; otherwise the
// manifest is written again without what went. Run again after a kill, it
// finishes the job.
void RemoveInstalled(UninstallRun& run);

// The one question before anything is removed: Yes goes on. Titled as the
// install's own boxes; unattended, it takes Yes.
bool AskToRemove(UninstallRun& run);
// What was removed and what kept, in a box (information, OK).
void ShowRemoved(UninstallRun& run);
// Each kept, failed, unreachable or refused record, as log events ("kept", and
// the failed file lines written as they happened).
void LogKept(UninstallRun& run);
// The summary line: what was removed and what kept, then the exit code and
// what it means.
QString UninstallSummary(const UninstallRun& run, int exitCode, const QString& meaning);
// The damaged lines of the manifest, one message each, for standard error.
QStringList DamagedLines(const UninstallRun& run);
// After the last uninstall: that the prefix stays, and how to remove it.
QString PrefixStaysNote(const UninstallRun& run);

// The installed files that are missing or changed since they were installed,
// each as "missing C:\X\A.TXT" or "changed C:\X\A.TXT" (and "refused" or
// "unreachable" for records that cannot be checked).
QStringList VerifyInstalled(UninstallRun& run);

} // namespace manifest
