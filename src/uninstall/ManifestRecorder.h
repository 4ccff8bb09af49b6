#pragma once
// Keeps the manifest of an install as it goes: a watcher of the install log's
// events (files copied, unpacked, deleted and written, folders made, Program
// Manager requests that were taken) and of the DOS layer's file writes (which
// tell whether a file stood where an install puts one). Every record is added
// to the manifest file as soon as its event is known.
#include "log/LogEvents.h"
#include "uninstall/Manifest.h"
#include <QSet>
#include <QString>
#include <functional>

namespace dos {
class Dos;
}

namespace manifest {

class ManifestRecorder {
  public:
    // programDir gives the run's program directory as it stands ("C:\VOKANDW\"),
    // empty until the run knows it; nothing is recorded before.
    ManifestRecorder(dos::Dos& dos, QString prefix, std::function<QString()> programDir);
    ~ManifestRecorder();

    // Registers itself with the DOS layer; call Event for every log event.
    void Start();
    void Event(const installlog::LogEvent& event);
    // The end of the run: the manifest is written whole once more.
    void Finish();

    // Why the manifest could not be kept (empty while all is well).
    const QString& Failure() const { return failure_; }
    const QString& File() const { return writer_.File(); }

  private:
    bool Ready();
    void OnFileEvent(const installlog::FileEvent& event);
    void OnDdeEvent(const installlog::DdeEvent& event);
    void NoteInstalled(const QString& path, FileRecord::Kind kind);
    void NoteUpdateRecordBeside(const QString& listPath);
    FileRecord Measure(const QString& path, FileRecord::Kind kind);
    void Add(const QByteArray& line);

    dos::Dos& dos_;
    QString prefix_;
    std::function<QString()> programDir_;
    Manifest manifest_;
    ManifestWriter writer_;
    QString failure_;
    QString currentGroup_;
    QSet<QString>
        existedBefore_;     // upper-cased DOS paths where a file stood before this run wrote one
    QSet<QString> written_; // host paths this run wrote
    QSet<QString> othersFiles_; // upper-cased DOS paths other manifests of the prefix name
};

} // namespace manifest
