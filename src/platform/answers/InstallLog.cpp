/*
 * Turns install events into JSON lines and hands the same events to watchers. The event methods
 * build a list of fields and pass it to Emit, which writes it as text through EventLine and
 * WriteLine and then calls the watchers with a QJsonObject. The text is built by hand since
 * QJsonObject sorts its keys, while a line keeps the order of its fields. A failed write ends the
 * file until Open is called again, but watchers go on receiving events.
 */
#include "platform/answers/InstallLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <utility>
#include <vector>

namespace answers {

namespace {

using Field = std::pair<const char*, QJsonValue>;

void AppendHex4(QByteArray& out, char16_t unit) {
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(unit >> shift) & 0xF];
}

// A JSON string. Other characters go out as UTF-8; a lone surrogate (a 16-bit
// text can hold one) is written as its \u escape, so the text stays exact.
void AppendString(QByteArray& out, const QString& s) {
    out += '"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (u < 0x20) {
            AppendHex4(out, u);
        } else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            // Both halves are converted together, as neither alone is valid UTF-8; ++i then skips
            // the second.
            out += s.mid(i, 2).toUtf8();
            ++i;
        } else if (c.isSurrogate()) {
            AppendHex4(out, u);
        } else {
            out += QString(c).toUtf8();
        }
    }
    out += '"';
}

void AppendValue(QByteArray& out, const QJsonValue& v);

void AppendNumber(QByteArray& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Below 2^53 a whole double converts exactly, so 3.0 prints as 3. Other values get 17
    // significant digits, enough to read back the same double; 0.1 becomes 0.10000000000000001.
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
        out += QByteArray::number(static_cast<qint64>(d));
    else
        out += QByteArray::number(d, 'g', 17);
}

void AppendArray(QByteArray& out, const QJsonArray& a) {
    out += '[';
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendValue(out, a.at(i));
    }
    out += ']';
}

void AppendObject(QByteArray& out, const QJsonObject& o) {
    out += '{';
    bool first = true;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!first)
            out += ',';
        first = false;
        AppendString(out, it.key());
        out += ':';
        AppendValue(out, it.value());
    }
    out += '}';
}

void AppendValue(QByteArray& out, const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        out += v.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        AppendNumber(out, v.toDouble());
        break;
    case QJsonValue::String:
        AppendString(out, v.toString());
        break;
    case QJsonValue::Array:
        AppendArray(out, v.toArray());
        break;
    case QJsonValue::Object:
        AppendObject(out, v.toObject());
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    }
}

// Line breaks inside values are escaped, so the final newline is the only one and an event stays
// on one line.
QByteArray EventLine(const std::vector<Field>& fields) {
    QByteArray line = "{";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        AppendString(line, QString::fromUtf8(fields[i].first));
        line += ':';
        AppendValue(line, fields[i].second);
    }
    line += "}\n";
    return line;
}

// The watchers' form of the event: field order is lost, and a repeated name keeps its last value.
QJsonObject EventObject(const std::vector<Field>& fields) {
    QJsonObject event;
    for (const Field& field : fields)
        event.insert(QString::fromUtf8(field.first), field.second);
    return event;
}

} // namespace

InstallLog::InstallLog() = default;
// Defined here because the header only declares QFile, and unique_ptr needs the full type to
// delete it.
InstallLog::~InstallLog() = default;

// The new file replaces the current one only once it is open, so a failed call leaves the present
// log as it was. Success clears an earlier write failure.
bool InstallLog::Open(const QString& hostFile, QString* error) {
    auto file = std::make_unique<QFile>();
    bool opened = false;
    if (hostFile == QStringLiteral("-")) {
        opened = file->open(1, QIODevice::WriteOnly | QIODevice::Unbuffered);
    } else {
        file->setFileName(hostFile);
        opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    if (!opened) {
        if (error)
            *error = file->errorString();
        return false;
    }
    file_ = std::move(file);
    writeFailed_ = false;
    written_ = 0;
    return true;
}

// Bypasses Emit, so watchers do not see this event and a failure comes back to the caller instead
// of going to the handler.
bool InstallLog::Start(const QString& version, QString* error) {
    const std::vector<Field> fields{{"event", "start"}, {"version", version}};
    return WriteLine(EventLine(fields), error);
}

// A line that cannot be written stops the log: what follows it would be a log
// with a hole, which reads as a run that did less than it did. A line cut off
// by the failure is taken back, so that every line left is whole.
bool InstallLog::WriteLine(const QByteArray& line, QString* error) {
    // No file at all counts as success. After a failure it returns false with error untouched,
    // which is how Emit tells an old failure from a new one.
    if (!file_ || writeFailed_)
        return !writeFailed_;
    // Cleared so that a value found after the write comes from it and not from an earlier call.
    errno = 0;
    if (file_->write(line) == line.size() && file_->flush()) {
        written_ += line.size();
        return true;
    }
    const int cause = errno;
    writeFailed_ = true;
    QString reason = cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : file_->errorString();
    if (reason.isEmpty())
        reason = QStringLiteral("the write failed");
    // written_ ends at the last whole line: with 120 bytes there and 30 of a 50-byte line landed,
    // the file is cut from 150 back to 120. A pipe cannot be cut.
    if (!file_->isSequential())
        file_->resize(written_);
    file_.reset();
    if (error)
        *error = reason;
    return false;
}

void InstallLog::Emit(const std::vector<Field>& fields) {
    QString reason;
    // A reason is set only by the write that fails, so the handler runs once and not again for
    // later events.
    if (!WriteLine(EventLine(fields), &reason) && !reason.isEmpty() && onWriteFailure_)
        onWriteFailure_(reason);
    if (watchers_.empty())
        return;
    const QJsonObject event = EventObject(fields);
    // A watcher must not add another one from here: growing the vector would invalidate this loop.
    for (const auto& watcher : watchers_)
        watcher(event);
}

void InstallLog::Box(const QString& title, const QString& text, const QString& icon,
                     const QString& buttons, const QString& answer) {
    Emit({{"event", "box"},
          {"title", title},
          {"text", text},
          {"icon", icon},
          {"buttons", buttons},
          {"answer", answer}});
}

void InstallLog::PathDialog(const QString& caption, const QString& first,
                            const std::optional<QString>& second, const QString& button) {
    Emit({{"event", "dialog"},
          {"form", "PathDlg"},
          {"caption", caption},
          {"first", first},
          {"second", second ? QJsonValue(*second) : QJsonValue(QJsonValue::Null)},
          {"button", button}});
}

void InstallLog::ChooseDialog(const QStringList& lines, const QString& button) {
    Emit({{"event", "dialog"},
          {"form", "StpChooF"},
          {"lines", QJsonArray::fromStringList(lines)},
          {"button", button}});
}

void InstallLog::File(const QString& op, const QString& path, const QString& from, int error,
                      const QString& reason) {
    // from, error and reason are left out when empty or 0. IsNotInstalledEvent depends on this, as
    // it tests whether error or reason is present.
    std::vector<Field> fields{{"event", "file"}, {"op", op}, {"path", path}};
    if (!from.isEmpty())
        fields.push_back({"from", from});
    if (error != 0)
        fields.push_back({"error", error});
    if (!reason.isEmpty())
        fields.push_back({"reason", reason});
    Emit(fields);
}

void InstallLog::LeftOut(const QString& path, const QString& reason) {
    Emit({{"event", "left-out"}, {"path", path}, {"reason", reason}});
}

void InstallLog::Dde(const QString& execute, const QString& result) {
    Emit({{"event", "dde"}, {"execute", execute}, {"result", result}});
}

// Without tracing, neither the log nor the watchers get the note.
void InstallLog::Trace(const QString& value) {
    if (!traceToStderr_)
        return;
    const QByteArray line = value.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    Emit({{"event", "trace"}, {"value", value}});
}

void InstallLog::End(int code) {
    Emit({{"event", "end"}, {"code", code}});
}

void InstallLog::Write(const QJsonObject& event) {
    // "event" first, the other members after it in the object's own order.
    std::vector<Field> fields;
    if (event.contains(QStringLiteral("event")))
        fields.push_back({"event", event.value(QStringLiteral("event"))});
    // Field keeps a bare pointer, so the UTF-8 names must live here until Emit returns; pointers
    // into a temporary would dangle.
    std::vector<QByteArray> keys;
    for (auto it = event.begin(); it != event.end(); ++it) {
        if (it.key() != QStringLiteral("event"))
            keys.push_back(it.key().toUtf8());
    }
    for (const QByteArray& key : keys)
        fields.push_back({key.constData(), event.value(QString::fromUtf8(key))});
    Emit(fields);
}

} // namespace answers
