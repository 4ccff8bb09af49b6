#pragma once
// The install log: one JSON object a line, flushed as it goes.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QFile;

namespace answers {

class InstallLog {
  public:
    InstallLog();
    ~InstallLog();
    bool Open(const QString& hostFile); // false when it cannot be created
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
    void Dde(const QString& execute, const QString& result);
    void Trace(const QString& value); // nothing without --trace
    void End(int code);
    void Write(const QJsonObject& event); // any other event

  private:
    std::unique_ptr<QFile> file_;
    bool traceToStderr_ = false;
};

} // namespace answers
