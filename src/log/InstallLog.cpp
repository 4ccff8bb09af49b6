// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/InstallLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace installlog {

namespace {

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
        // Control characters without a short escape above end up here; JSON does not allow them
        // raw inside a string.
        if (u < 0x20) {
            AppendHex4(out, u);
        } else if (u < 0x80) {
            out += static_cast<char>(u); // most of a line: no conversion, no allocation
        } else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            // Both halves of a pair are converted together, since neither has a valid UTF-8 form
            // alone. The extra step of i then keeps the low half from being handled again as a
            // lone surrogate.
            out += QStringView(s).mid(i, 2).toUtf8();
            ++i;
        } else if (c.isSurrogate()) {
            AppendHex4(out, u);
        } else {
            out += QStringView(&c, 1).toUtf8();
        }
    }
    out += '"';
}

// Declared ahead because arrays and objects call it for their elements while it calls them for
// nested containers.
void AppendValue(QByteArray& out, const QJsonValue& v);

void AppendNumber(QByteArray& out, double d) {
    // JSON has no notation for infinity or NaN, so both become null.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Whole numbers below 2^53 in size are exact in a double and are written as integers, so 3.0
    // comes out as 3. Everything else gets 17 significant digits, enough to read the same double
    // back.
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
    // An undefined value is written as null too, because the key is already out by then and a key
    // without a value would break the line.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    }
}

// A member's name: plain ASCII, nothing in it to escape.
void AppendKey(QByteArray& out, const char* name) {
    out += '"';
    out += name;
    out += "\":";
}

// One member of a line: its name and its JSON value.
using Field = std::pair<const char*, QJsonValue>;
using Fields = std::vector<Field>;

// Takes a vector of pairs and not a QJsonObject, which would sort its keys; the members come out
// in the order listed. The trailing newline makes each event one line, and AppendString escapes
// line breaks inside texts, so no event spreads over two.
QByteArray EventLine(const Fields& fields) {
    QByteArray line;
    line.reserve(256);
    line += '{';
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        AppendKey(line, fields[i].first);
        AppendValue(line, fields[i].second);
    }
    line += "}\n";
    return line;
}

// Each kind's members in the order docs/install-log.md gives them.
Fields FieldsOf(const StartEvent& e) {
    return {{"event", "start"}, {"version", e.version}};
}

Fields FieldsOf(const BoxEvent& e) {
    return {{"event", "box"}, {"title", e.title},     {"text", e.text},
            {"icon", e.icon}, {"buttons", e.buttons}, {"answer", e.answer}};
}

// The second path is optional. When it is absent the member is still written, as null, so the line
// always has the same members.
Fields FieldsOf(const PathDialogEvent& e) {
    return {{"event", "dialog"},
            {"form", "PathDlg"},
            {"caption", e.caption},
            {"first", e.first},
            {"second", e.second ? QJsonValue(*e.second) : QJsonValue(QJsonValue::Null)},
            {"button", e.button}};
}

Fields FieldsOf(const ChooseDialogEvent& e) {
    return {{"event", "dialog"},
            {"form", "StpChooF"},
            {"lines", QJsonArray::fromStringList(e.lines)},
            {"button", e.button}};
}

Fields FieldsOf(const LeftOutEvent& e) {
    return {{"event", "left-out"}, {"path", e.path}, {"reason", e.reason}};
}

Fields FieldsOf(const DdeEvent& e) {
    return {{"event", "dde"}, {"execute", e.request.Execute()}, {"result", e.result}};
}

Fields FieldsOf(const KeptEvent& e) {
    return {{"event", "kept"}, {"path", e.path}, {"reason", e.reason}};
}

// Host and hint are left out when empty, unlike the null in the path dialog's line, so a reader
// must accept lines without them.
Fields FieldsOf(const DriveEvent& e) {
    Fields fields{
        {"event", "drive"}, {"drive", e.drive}, {"problem", DriveEvent::ProblemName(e.problem)}};
    if (!e.host.isEmpty())
        fields.push_back({"host", e.host});
    if (!e.hint.isEmpty())
        fields.push_back({"hint", e.hint});
    return fields;
}

Fields FieldsOf(const DiskEvent& e) {
    return {{"event", "disk"}, {"drive", e.drive}, {"host", e.host}, {"reason", e.reason}};
}

Fields FieldsOf(const TraceEvent& e) {
    return {{"event", "trace"}, {"value", e.value}};
}

Fields FieldsOf(const EndEvent& e) {
    return {{"event", "end"}, {"code", e.code}};
}

// There is no default case, which lets a compiler warn when a new kind has no name here. The final
// return serves only values outside the enumeration.
constexpr const char* RequestName(DdeRequest::Kind kind) {
    switch (kind) {
    case DdeRequest::Kind::CreateGroup:
        return "CreateGroup";
    case DdeRequest::Kind::ReplaceItem:
        return "ReplaceItem";
    case DdeRequest::Kind::AddItem:
        return "AddItem";
    case DdeRequest::Kind::ShowGroup:
        return "ShowGroup";
    case DdeRequest::Kind::DeleteGroup:
        return "DeleteGroup";
    case DdeRequest::Kind::DeleteItem:
        return "DeleteItem";
    }
    return "";
}

} // namespace

// An AddItem with arguments a and b gives [AddItem(a,b)]; no arguments give empty parentheses. The
// arguments are joined as they are, so any quoting must already be in them. Both placeholders are
// filled in one call, so a %1 or %2 inside an argument is not replaced in turn.
QString DdeRequest::Execute() const {
    return QStringLiteral("[%1(%2)]")
        .arg(QLatin1StringView(RequestName(kind)), arguments.join(QLatin1Char(',')));
}

namespace {
// A file's line, one for each file the run copies, is written straight from its
// texts: event, op, path, and from, error and reason where they are given.
QByteArray FileEventLine(const FileEvent& e) {
    QByteArray line;
    // A UTF-16 unit takes at most three bytes in UTF-8, hence the factor. Escapes can need more,
    // and the buffer then simply grows.
    line.reserve(64 + 3 * (e.path.size() + e.from.size() + e.reason.size()));
    line += "{\"event\":\"file\",\"op\":";
    AppendString(line, e.op);
    line += ",\"path\":";
    AppendString(line, e.path);
    if (!e.from.isEmpty()) {
        line += ",\"from\":";
        AppendString(line, e.from);
    }
    // Error 0 means success and is not written, so a line without an error member records an
    // operation that worked.
    if (e.error != 0) {
        line += ",\"error\":";
        line += QByteArray::number(e.error);
    }
    if (!e.reason.isEmpty()) {
        line += ",\"reason\":";
        AppendString(line, e.reason);
    }
    line += "}\n";
    return line;
}
} // namespace

QByteArray LineOf(const LogEvent& event) {
    return std::visit(
        [](const auto& e) {
            // FileEvent has no FieldsOf overload, so the choice must be made at compile time. A
            // new event kind needs an overload of its own or this does not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, FileEvent>)
                return FileEventLine(e);
            else
                return EventLine(FieldsOf(e));
        },
        event);
}

InstallLog::InstallLog() = default;
InstallLog::~InstallLog() = default;

// The name "-" selects descriptor 1, standard output; other names are created or emptied.
// Unbuffered mode hands each line to the system at once, so lines already written survive a crash
// of the program. The members change only after a successful open, so a failed one leaves the
// present log as it was.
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

bool InstallLog::Start(const QString& version, QString* error) {
    return WriteLine(LineOf(StartEvent{version}), error);
}

// A line that cannot be written stops the log: what follows it would be a log
// with a hole, which reads as a run that did less than it did. A line cut off
// by the failure is taken back, so that every line left is whole.
bool InstallLog::WriteLine(const QByteArray& line, QString* error) {
    // With no file open the line counts as accepted and true is returned. After an earlier failure
    // the answer is false but the error text stays untouched, which Add relies on to report a
    // failure once only.
    if (!file_ || writeFailed_)
        return !writeFailed_;
    // Cleared first so that an old value is not taken for the cause, and copied right after the
    // failure because later calls may change it.
    errno = 0;
    if (file_->write(line) == line.size() && file_->flush()) {
        written_ += line.size();
        return true;
    }
    const int cause = errno;
    writeFailed_ = true;
    QString reason =
        cause != 0 ? QString::fromLocal8Bit(std::strerror(cause)) : file_->errorString();
    if (reason.isEmpty())
        reason = QStringLiteral("the write failed");
    // written_ counts the bytes of whole lines only. After lines of 40 and 50 bytes, a third cut
    // off at 10 leaves 100 bytes, and the file is cut back to 90. A pipe or terminal cannot be
    // shortened, so it is left alone.
    if (!file_->isSequential())
        file_->resize(written_);
    // Released only now, since the error text and the resize above still need the file.
    file_.reset();
    if (error)
        *error = reason;
    return false;
}

// The line is made only where a file takes it; watchers read the fields.
void InstallLog::Add(const LogEvent& event) {
    QString reason;
    // The order of the tests matters: nothing is formatted without a working file, and the
    // callback runs only for the write that failed, before the watchers see the event.
    if (file_ && !writeFailed_ && !WriteLine(LineOf(event), &reason) && !reason.isEmpty() &&
        onWriteFailure_)
        onWriteFailure_(reason);
    // Watchers get every event, even with no file open or after the log has stopped.
    for (const auto& watcher : watchers_)
        watcher(event);
}

// With tracing off the value goes nowhere, not even to the log file or the watchers. With it on,
// standard error is written and flushed first, then the value is added as an event.
void InstallLog::Trace(const QString& value) {
    if (!traceToStderr_)
        return;
    const QByteArray line = value.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    Add(TraceEvent{value});
}

} // namespace installlog
