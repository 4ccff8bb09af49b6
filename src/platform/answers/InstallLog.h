#pragma once
// The install log: one JSON object a line, flushed as it goes.
#include <QJsonObject>
#include <QJsonValue>
#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;

namespace answers {

class InstallLog {
  public:
    InstallLog();
    ~InstallLog();
    // False when it cannot be created; error then says why. "-" is standard output.
    bool Open(const QString& hostFile, QString* error = nullptr);
    // The first line, {"event":"start","version"}: written at once, so that a log
    // that cannot take a line (a full disk, /dev/full) is known before the run.
    bool Start(const QString& version, QString* error = nullptr);
    // Called once, with the reason, when a line cannot be written; the log
    // writes nothing more after that.
    void OnWriteFailure(std::function<void(const QString& reason)> handler) {
        onWriteFailure_ = std::move(handler);
    }
    bool WriteFailed() const { return writeFailed_; }
    // Every event, as the object written (also without a file).
    void Watch(std::function<void(const QJsonObject& event)> watcher) {
        watchers_.push_back(std::move(watcher));
    }
    // With --trace: trace notes go into the log and to standard error.
    void SetTrace(bool on) { traceToStderr_ = on; }
    bool TraceOn() const { return traceToStderr_; }

    void Box(const QString& title, const QString& text, const QString& icon, const QString& buttons,
             const QString& answer);
    void PathDialog(const QString& caption, const QString& first,
                    const std::optional<QString>& second, const QString& button);
    void ChooseDialog(const QStringList& lines, const QString& button);
    // op: copy, unpack, delete, mkdir, write; error 0 when it worked.
    void File(const QString& op, const QString& path, const QString& from = QString(),
              int error = 0, const QString& reason = QString());
    // An entry of a medium that is not installed, and why (a link back into
    // its own folder, a named pipe...).
    void LeftOut(const QString& path, const QString& reason);
    void Dde(const QString& execute, const QString& result);
    void Trace(const QString& value); // nothing without --trace
    void End(int code);
    void Write(const QJsonObject& event); // any other event

  private:
    using Field = std::pair<const char*, QJsonValue>;
    void Emit(const std::vector<Field>& fields);
    bool WriteLine(const QByteArray& line, QString* error);

    std::unique_ptr<QFile> file_;
    bool traceToStderr_ = false;
    bool writeFailed_ = false;
    qint64 written_ = 0; // bytes of whole lines in the file
    std::function<void(const QString&)> onWriteFailure_;
    std::vector<std::function<void(const QJsonObject&)>> watchers_;
};

} // namespace answers
