// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The install log: one JSON object a line, flushed as it goes. The parts of the
// run hand it typed events (LogEvents.h); watchers in the process get the same
// values, and only the file writer knows their JSON.
#include "log/LogEvents.h"
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

class QFile;

namespace installlog {

// The event's line in the file, line break included.
QByteArray LineOf(const LogEvent& event);

class InstallLog {
  public:
    InstallLog();
    ~InstallLog();
    // False when it cannot be created; error then says why. "-" is standard output.
    bool Open(const QString& hostFile, QString* error = nullptr);
    // The first line, a StartEvent: written at once, so that a log that cannot
    // take a line (a full disk, /dev/full) is known before the run.
    bool Start(const QString& version, QString* error = nullptr);
    // Called once, with the reason, when a line cannot be written; the log
    // writes nothing more after that.
    void OnWriteFailure(std::function<void(const QString& reason)> handler) {
        onWriteFailure_ = std::move(handler);
    }
    bool WriteFailed() const { return writeFailed_; }
    // Every event, as it is written (also without a file).
    void Watch(std::function<void(const LogEvent& event)> watcher) {
        watchers_.push_back(std::move(watcher));
    }
    // A Program Manager request about to be sent (no line of the log: its
    // DdeEvent follows once it went): the manifest names a group or an item
    // before the Program Manager makes it.
    void WatchRequests(std::function<void(const DdeRequest& request)> watcher) {
        requestWatchers_.push_back(std::move(watcher));
    }
    void Requesting(const DdeRequest& request) {
        for (const auto& watcher : requestWatchers_)
            watcher(request);
    }
    // With --trace: trace notes go into the log and to standard error.
    void SetTrace(bool on) { traceToStderr_ = on; }
    bool TraceOn() const { return traceToStderr_; }

    void Add(const LogEvent& event);

    void Box(const QString& title, const QString& text, const QString& icon, const QString& buttons,
             const QString& answer) {
        Add(BoxEvent{title, text, icon, buttons, answer});
    }
    // op: copy, unpack, delete, mkdir, write; error 0 when it worked.
    void File(const QString& op, const QString& path, const QString& from = QString(),
              int error = 0, const QString& reason = QString()) {
        Add(FileEvent{op, path, from, error, reason});
    }
    void LeftOut(const QString& path, const QString& reason) { Add(LeftOutEvent{path, reason}); }
    void Trace(const QString& value); // nothing without --trace
    void End(int code) { Add(EndEvent{code}); }

  private:
    bool WriteLine(const QByteArray& line, QString* error);

    std::unique_ptr<QFile> file_;
    bool traceToStderr_ = false;
    bool writeFailed_ = false;
    qint64 written_ = 0; // bytes of whole lines in the file
    std::function<void(const QString&)> onWriteFailure_;
    std::vector<std::function<void(const LogEvent&)>> watchers_;
    std::vector<std::function<void(const DdeRequest&)>> requestWatchers_;
};

} // namespace installlog
