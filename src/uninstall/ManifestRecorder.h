// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the manifest of an install as it goes, each record before the write it
// names: the DOS layer tells of every file it is about to write and every
// folder it is about to make, the install log of every Program Manager request
// about to be sent, and an intent line goes to the manifest first; the log's
// event for it (file copied, unpacked, written, folder made, request taken)
// then confirms it with what is on the disk (size, time, content hash).
// A write the manifest cannot record first is not made: the run is ended.
#include "log/LogEvents.h"
#include "uninstall/Manifest.h"
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace dos {
class Dos;
}

namespace manifest {

class ManifestRecorder {
  public:
    // programDir gives the run's program directory as it stands ("C:\VOKANDW\"),
    // empty until the run knows it; nothing is recorded before. roots gives the
    // folders the install writes in (the program and chassis data directories),
    // each empty while not known.
    ManifestRecorder(dos::Dos& dos, QString prefix, std::function<QString()> programDir,
                     std::function<QStringList()> roots = {});
    ~ManifestRecorder();

    // Called with the exit code when the run must end at once: 3 when the
    // manifest there cannot be read (it is never written over), 5 when a
    // record cannot be written. After that, every write the DOS layer is
    // about to make fails.
    void OnStop(std::function<void(int code)> stop) { stop_ = std::move(stop); }

    // Registers itself with the DOS layer; call Event for every log event and
    // Requesting for every Program Manager request about to be sent.
    void Start();
    void Event(const installlog::LogEvent& event);
    void Requesting(const installlog::DdeRequest& request);
    // The end of the run: the manifest is written whole once more.
    void Finish();

    // Why the manifest could not be kept (empty while all is well), and the
    // exit code that failure gives the run (3 or 5).
    const QString& Failure() const { return failure_; }
    int FailureCode() const { return failureCode_; }
    const QString& File() const { return writer_.File(); }

  private:
    bool Ready();
    bool RefusesKnownManifest(const QString& file);
    void Fail(const QString& why, int code);
    void StopBeforeTheWrite(const QString& path);
    void OnFileWrite(const QString& host, bool existed, bool again);
    void OnFolderMake(const QString& host);
    void OnFileEvent(const installlog::FileEvent& event);
    void OnDdeEvent(const installlog::DdeEvent& event);
    void NoteInstalled(const QString& path, FileRecord::Kind kind,
                       const std::optional<installlog::FileEvent::Written>& written = {});
    void NoteUpdateRecordBeside(const QString& listPath);
    void TakeBack(const QString& path);
    FileRecord Measure(const QString& path, FileRecord::Kind kind,
                       const std::optional<installlog::FileEvent::Written>& written);
    bool Replaced(const QString& path) const;
    bool ReplacedOver(const FileRecord* known, const QString& upper) const;
    void NameDriveOf(const QString& path);
    void NameRoots();
    bool InsideRoots(const QString& path) const;
    bool Add(const QByteArray& line);
    void Queue(const QByteArray& line);

    dos::Dos& dos_;
    QString prefix_;
    std::function<QString()> programDir_;
    std::function<QStringList()> roots_;
    QStringList givenRoots_; // as roots_ gave them when their lines were written
    std::function<void(int)> stop_;
    Manifest manifest_;
    ManifestWriter writer_;
    QByteArray waiting_; // confirmations not written yet, each with its line end
    QString failure_;
    int failureCode_ = 0;
    QString currentGroup_;
    QSet<QString>
        existedBefore_;     // upper-cased DOS paths where a file stood before this run wrote one
    QSet<QString> written_; // host paths this run wrote
    QSet<QString> othersFiles_; // upper-cased DOS paths other manifests of the prefix name
    // The record a path had before this run's intent for it, by upper-cased
    // path (none: the path had none), until the write is confirmed or failed.
    QHash<QString, std::optional<FileRecord>> beforeIntent_;
};

} // namespace manifest
