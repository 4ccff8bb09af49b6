#include "platform/answers/InstallLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace answers {

namespace {

// One JSON member, written in the order the event lists its fields.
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

void WriteLine(QFile* file, const QByteArray& line) {
    if (!file)
        return;
    file->write(line);
    file->flush();
}

} // namespace

InstallLog::InstallLog() = default;
InstallLog::~InstallLog() = default;

bool InstallLog::Open(const QString& hostFile) {
    auto file = std::make_unique<QFile>(hostFile);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file_ = std::move(file);
    return true;
}

void InstallLog::Box(const QString& title, const QString& text, const QString& icon,
                     const QString& buttons, const QString& answer) {
    WriteLine(file_.get(), EventLine({{"event", "box"},
                                      {"title", title},
                                      {"text", text},
                                      {"icon", icon},
                                      {"buttons", buttons},
                                      {"answer", answer}}));
}

void InstallLog::PathDialog(const QString& caption, const QString& first,
                            const std::optional<QString>& second, const QString& button) {
    WriteLine(file_.get(),
              EventLine({{"event", "dialog"},
                         {"form", "PathDlg"},
                         {"caption", caption},
                         {"first", first},
                         {"second", second ? QJsonValue(*second) : QJsonValue(QJsonValue::Null)},
                         {"button", button}}));
}

void InstallLog::ChooseDialog(const QStringList& lines, const QString& button) {
    WriteLine(file_.get(), EventLine({{"event", "dialog"},
                                      {"form", "StpChooF"},
                                      {"lines", QJsonArray::fromStringList(lines)},
                                      {"button", button}}));
}

void InstallLog::File(const QString& op, const QString& path, const QString& from, int error,
                      const QString& reason) {
    std::vector<Field> fields{{"event", "file"}, {"op", op}, {"path", path}};
    if (!from.isEmpty())
        fields.push_back({"from", from});
    if (error != 0)
        fields.push_back({"error", error});
    if (!reason.isEmpty())
        fields.push_back({"reason", reason});
    WriteLine(file_.get(), EventLine(fields));
}

void InstallLog::Dde(const QString& execute, const QString& result) {
    WriteLine(file_.get(), EventLine({{"event", "dde"}, {"execute", execute}, {"result", result}}));
}

void InstallLog::Trace(const QString& value) {
    if (!traceToStderr_)
        return;
    const QByteArray line = value.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    WriteLine(file_.get(), EventLine({{"event", "trace"}, {"value", value}}));
}

void InstallLog::End(int code) {
    WriteLine(file_.get(), EventLine({{"event", "end"}, {"code", code}}));
}

void InstallLog::Write(const QJsonObject& event) {
    // "event" first, the other members after it in the object's own order.
    std::vector<Field> fields;
    if (event.contains(QStringLiteral("event")))
        fields.push_back({"event", event.value(QStringLiteral("event"))});
    std::vector<QByteArray> keys;
    for (auto it = event.begin(); it != event.end(); ++it) {
        if (it.key() != QStringLiteral("event"))
            keys.push_back(it.key().toUtf8());
    }
    for (const QByteArray& key : keys)
        fields.push_back({key.constData(), event.value(QString::fromUtf8(key))});
    WriteLine(file_.get(), EventLine(fields));
}

} // namespace answers
