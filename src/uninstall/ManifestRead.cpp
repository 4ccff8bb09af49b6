// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/beneath/Beneath.h"
#include "uninstall/Manifest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

// Reading a manifest file back into its records.
namespace manifest {

namespace {

constexpr int NewestVersion = 2;
// Far above any install's manifest (some hundred bytes a file); a bigger file
// is no manifest of this program and is not read whole into memory.
constexpr qint64 SizeCap = 256LL * 1024 * 1024;

// One member's value: what record lines hold (text, whole numbers, true and
// false, a list of texts, an object of texts).
struct Value {
    enum class Type { Missing, Text, Number, Bool, Texts, Object, Other };
    Type type = Type::Missing;
    QString text;
    // A text of ASCII bytes read by the line's own parser is kept as its bytes
    // in the line (escapes and all) and made a QString only when it is asked
    // for: most members of a record line are never asked for as text.
    QByteArrayView ascii;
    bool inAscii = false;
    bool escaped = false;
    qint64 number = 0;
    bool flag = false;
    QStringList texts;
    std::vector<std::pair<QString, QString>> object;
};

// One line's members. Record lines are many (one a file) and small, so they
// are read by a parser of their own shape; a line it does not take (an escape
// it leaves to Qt, a fraction) is read through QJsonDocument.
class Line {
  public:
    bool Parse(QByteArrayView bytes) {
        p_ = bytes.constData();
        end_ = p_ + bytes.size();
        used_ = 0;
        Skip();
        if (!Take('{'))
            return false;
        Skip();
        if (Take('}'))
            return AtEnd();
        for (;;) {
            QByteArrayView key;
            Skip();
            if (!Key(key) || (Skip(), !Take(':')))
                return false;
            Skip();
            Value& value = Next(key);
            if (!ValueOf(value))
                return false;
            Skip();
            if (Take('}'))
                return AtEnd();
            if (!Take(','))
                return false;
        }
    }
    void From(const QJsonObject& o) {
        used_ = 0;
        keys_.clear();
        for (auto it = o.begin(); it != o.end(); ++it)
            keys_.push_back(it.key().toUtf8());
        qsizetype i = 0;
        for (auto it = o.begin(); it != o.end(); ++it, ++i)
            Next(keys_[i]) = FromJson(it.value());
    }
    const Value& Get(QLatin1StringView key) const {
        for (size_t i = 0; i < used_; ++i) {
            const QByteArrayView name = members_[i].first;
            if (name.size() == key.size() && std::memcmp(name.data(), key.data(), name.size()) == 0)
                return members_[i].second;
        }
        static const Value missing;
        return missing;
    }
    bool Has(QLatin1StringView key) const { return Get(key).type != Value::Type::Missing; }
    // A text member that is there and not empty.
    bool HasText(QLatin1StringView key) const {
        const Value& v = Get(key);
        return v.type == Value::Type::Text && !(v.inAscii ? v.ascii.isEmpty() : v.text.isEmpty());
    }
    QString TextOf(QLatin1StringView key) const {
        const Value& v = Get(key);
        return v.inAscii ? FromAscii(v.ascii, v.escaped) : v.text;
    }
    bool TextIs(QLatin1StringView key, QLatin1StringView word) const {
        const Value& v = Get(key);
        if (v.type != Value::Type::Text)
            return false;
        if (v.inAscii && !v.escaped)
            return v.ascii == QByteArrayView(word.data(), word.size());
        return TextOf(key) == word;
    }
    // A text member's bytes as Latin-1 (an ASCII member's straight from the line).
    QByteArray LatinOf(QLatin1StringView key) const {
        const Value& v = Get(key);
        if (v.inAscii && !v.escaped)
            return v.ascii.toByteArray();
        return TextOf(key).toLatin1();
    }

  private:
    static Value FromJson(const QJsonValue& j) {
        Value v;
        if (j.isString()) {
            v.type = Value::Type::Text;
            v.text = j.toString();
        } else if (j.isDouble()) {
            v.type = Value::Type::Number;
            v.number = j.toInteger();
        } else if (j.isBool()) {
            v.type = Value::Type::Bool;
            v.flag = j.toBool();
        } else if (j.isArray()) {
            v.type = Value::Type::Texts;
            for (const QJsonValue& item : j.toArray())
                v.texts << item.toString();
        } else if (j.isObject()) {
            v.type = Value::Type::Object;
            const QJsonObject o = j.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                v.object.emplace_back(it.key(), it.value().toString());
        } else {
            v.type = Value::Type::Other;
        }
        return v;
    }
    // The next member's value, emptied; members are reused from line to line.
    Value& Next(QByteArrayView key) {
        if (used_ == members_.size())
            members_.emplace_back();
        auto& [name, value] = members_[used_++];
        name = key;
        value.type = Value::Type::Missing;
        value.text.clear();
        value.inAscii = false;
        value.texts.clear();
        value.object.clear();
        return value;
    }
    void Skip() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r'))
            ++p_;
    }
    bool Take(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        Skip();
        return p_ == end_;
    }
    // A string without escapes other than \\ and \" (anything else: false,
    // and the line goes to Qt's parser): its raw bytes, and whether it had one.
    bool Raw(QByteArrayView& raw, bool& escaped) {
        if (!Take('"'))
            return false;
        const char* start = p_;
        escaped = false;
        while (p_ < end_ && *p_ != '"') {
            if (static_cast<unsigned char>(*p_) < 0x20)
                return false;
            if (*p_ == '\\') {
                if (p_ + 1 >= end_ || (p_[1] != '\\' && p_[1] != '"'))
                    return false;
                escaped = true;
                ++p_;
            }
            ++p_;
        }
        raw = QByteArrayView(start, p_ - start);
        return Take('"');
    }
    bool Key(QByteArrayView& key) {
        bool escaped = false;
        return Raw(key, escaped) && !escaped;
    }
    static bool IsAscii(QByteArrayView raw) {
        for (const char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        return true;
    }
    // The text of ASCII bytes with their escapes (only \\ and \" are left).
    static QString FromAscii(QByteArrayView raw, bool escaped) {
        if (!escaped)
            return QString::fromLatin1(raw);
        QString out(raw.size(), Qt::Uninitialized);
        char16_t* to = reinterpret_cast<char16_t*>(out.data());
        qsizetype n = 0;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\')
                ++i;
            to[n++] = static_cast<unsigned char>(raw[i]);
        }
        out.truncate(n);
        return out;
    }
    bool Text(QString& out) {
        QByteArrayView raw;
        bool escaped = false;
        if (!Raw(raw, escaped))
            return false;
        if (IsAscii(raw)) {
            out = FromAscii(raw, escaped);
            return true;
        }
        if (escaped) {
            buffer_.clear();
            for (qsizetype i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\')
                    ++i;
                buffer_ += raw[i];
            }
            raw = buffer_;
        }
        out = QString::fromUtf8(raw);
        return !out.contains(QChar::ReplacementCharacter);
    }
    // A member's text: ASCII kept as its bytes, anything else decoded (and
    // refused where it is no UTF-8) at once.
    bool TextValue(Value& v) {
        const char* start = p_;
        QByteArrayView raw;
        bool escaped = false;
        if (!Raw(raw, escaped))
            return false;
        if (IsAscii(raw)) {
            v.ascii = raw;
            v.escaped = escaped;
            v.inAscii = true;
            return true;
        }
        p_ = start;
        return Text(v.text);
    }
    // Digits with an optional minus; up to 18 digits read here, more by Qt
    // (which tells an overflow).
    static bool WholeNumber(QByteArrayView digits, qint64& number) {
        const bool negative = digits.startsWith('-');
        const QByteArrayView body = negative ? digits.sliced(1) : digits;
        if (body.isEmpty() || body.size() > 18) {
            bool ok = false;
            number = digits.toLongLong(&ok);
            return ok;
        }
        qint64 value = 0;
        for (const char c : body)
            value = value * 10 + (c - '0');
        number = negative ? -value : value;
        return true;
    }
    bool ValueOf(Value& v) {
        if (p_ >= end_)
            return false;
        if (*p_ == '"') {
            v.type = Value::Type::Text;
            return TextValue(v);
        }
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
            const char* start = p_;
            if (*p_ == '-')
                ++p_;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
            if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'))
                return false;
            v.type = Value::Type::Number;
            return WholeNumber(QByteArrayView(start, p_ - start), v.number);
        }
        for (const auto& [word, flag] : {std::pair{"true", true}, std::pair{"false", false}}) {
            const qsizetype n = qstrlen(word);
            if (end_ - p_ >= n && std::memcmp(p_, word, n) == 0) {
                p_ += n;
                v.type = Value::Type::Bool;
                v.flag = flag;
                return true;
            }
        }
        if (Take('[')) {
            v.type = Value::Type::Texts;
            Skip();
            if (Take(']'))
                return true;
            for (;;) {
                QString item;
                Skip();
                if (!Text(item))
                    return false;
                v.texts << item;
                Skip();
                if (Take(']'))
                    return true;
                if (!Take(','))
                    return false;
            }
        }
        if (Take('{')) {
            v.type = Value::Type::Object;
            Skip();
            if (Take('}'))
                return true;
            for (;;) {
                QString key, text;
                Skip();
                if (!Text(key) || (Skip(), !Take(':')) || (Skip(), !Text(text)))
                    return false;
                v.object.emplace_back(std::move(key), std::move(text));
                Skip();
                if (Take('}'))
                    return true;
                if (!Take(','))
                    return false;
            }
        }
        return false;
    }

    const char* p_ = nullptr;
    const char* end_ = nullptr;
    QByteArray buffer_;
    std::vector<std::pair<QByteArrayView, Value>> members_;
    size_t used_ = 0;
    std::vector<QByteArray> keys_; // the keys of a line Qt's parser read
};

// The line's members; false when it is no JSON object.
bool ParseLine(QByteArrayView bytes, Line& line) {
    if (line.Parse(bytes))
        return true;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.toByteArray(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    line.From(doc.object());
    return true;
}

FileRecord::Kind KindOf(const Line& o) {
    if (o.TextIs("kind"_L1, "settings"_L1))
        return FileRecord::Kind::Settings;
    if (o.TextIs("kind"_L1, "update-list"_L1))
        return FileRecord::Kind::UpdateList;
    return FileRecord::Kind::Installed;
}

bool FileOf(const Line& o, FileRecord& r) {
    if (!o.HasText("file"_L1) || o.Get("size"_L1).type != Value::Type::Number ||
        o.Get("modified"_L1).type != Value::Type::Number)
        return false;
    r.kind = KindOf(o);
    r.path = o.TextOf("file"_L1);
    r.size = o.Get("size"_L1).number;
    r.modified = o.Get("modified"_L1).number;
    r.replaced = o.Get("replaced"_L1).flag;
    r.lines = o.Get("lines"_L1).texts;
    if (o.Has("xxh128"_L1)) {
        r.xxh128 = o.LatinOf("xxh128"_L1);
        if (r.xxh128.size() != 32)
            return false;
    }
    return true;
}

void NoteDrive(Manifest& m, const QString& letter, const QString& host) {
    if (letter.size() == 1 && letter[0].isLetter() && !host.isEmpty())
        m.drives.insert(letter[0].toUpper(), host);
}

void NoteOnce(QStringList& list, const QString& path) {
    for (const QString& known : list)
        if (SamePath(known, path))
            return;
    list << path;
}

// An intent line: the operation a run was about to make. A later line of the
// same path or title confirms it.
bool TakeIntent(const Line& o, Manifest& m) {
    const QString what = o.TextOf("intent"_L1);
    if (what == "file" && o.HasText("path"_L1)) {
        FileRecord r;
        r.path = o.TextOf("path"_L1);
        r.kind = KindOf(o);
        r.replaced = o.Get("replaced"_L1).flag;
        r.confirmed = false;
        m.NoteFile(std::move(r));
    } else if (what == "folder" && o.HasText("path"_L1)) {
        m.NoteFolder(o.TextOf("path"_L1));
    } else if (what == "group" && o.HasText("group"_L1)) {
        m.NoteGroup(o.TextOf("group"_L1), o.TextOf("groupFile"_L1));
    } else if (what == "item" && o.HasText("item"_L1) && o.HasText("in"_L1)) {
        m.NoteItem(o.TextOf("in"_L1), {o.TextOf("item"_L1), o.TextOf("command"_L1)});
    } else {
        return false;
    }
    return true;
}

// One record line into the manifest; false for a line that is not one.
bool TakeLine(const Line& o, Manifest& m) {
    if (o.Has("file"_L1)) {
        FileRecord r;
        if (!FileOf(o, r))
            return false;
        m.NoteFile(std::move(r));
    } else if (o.Has("intent"_L1)) {
        return TakeIntent(o, m);
    } else if (o.HasText("gone"_L1)) {
        m.DropFile(o.TextOf("gone"_L1));
    } else if (o.HasText("folder"_L1)) {
        m.NoteFolder(o.TextOf("folder"_L1));
    } else if (o.HasText("group"_L1)) {
        m.NoteGroup(o.TextOf("group"_L1), o.TextOf("groupFile"_L1));
    } else if (o.HasText("item"_L1) && o.Get("in"_L1).type == Value::Type::Text) {
        m.NoteItem(o.TextOf("in"_L1), {o.TextOf("item"_L1), o.TextOf("command"_L1)});
    } else if (o.HasText("root"_L1)) {
        NoteOnce(m.roots, o.TextOf("root"_L1));
    } else if (o.HasText("settingsFile"_L1)) {
        NoteOnce(m.settingsFiles, o.TextOf("settingsFile"_L1));
    } else if (o.HasText("drive"_L1) && o.HasText("host"_L1)) {
        NoteDrive(m, o.TextOf("drive"_L1), o.TextOf("host"_L1));
    } else {
        return false;
    }
    return true;
}

bool TakeHeader(const Line& o, Manifest& m, QString& error) {
    const Value& version = o.Get("manifest"_L1);
    if (version.type != Value::Type::Number || version.number < 1 || !o.HasText("programDir"_L1)) {
        error = "its first line is no manifest header";
        return false;
    }
    if (version.number > NewestVersion) {
        error = QStringLiteral("it is of a newer format (version %1) than this VokSetup reads (%2)")
                    .arg(version.number)
                    .arg(NewestVersion);
        return false;
    }
    m.version = static_cast<int>(version.number);
    m.programDir = o.TextOf("programDir"_L1);
    for (const auto& [letter, host] : o.Get("drives"_L1).object)
        NoteDrive(m, letter, host);
    return true;
}

// The file's bytes, read without following a link, without waiting on a FIFO
// and only up to the cap.
bool ReadBytes(const QString& file, QByteArray& bytes, QString& error) {
    const QFileInfo info(file);
    int code = 0;
    const beneath::FolderPtr folder = beneath::OpenAnchor(info.path(), code);
    if (!folder ||
        !beneath::ReadFile(*folder, QFile::encodeName(info.fileName()), SizeCap, bytes, code)) {
        error = code == EINVAL  ? QStringLiteral("it is no regular file")
                : code == ELOOP ? QStringLiteral("it is a symbolic link")
                : code == EFBIG ? QStringLiteral("it is larger than any manifest")
                                : beneath::ErrorText(code);
        return false;
    }
    return true;
}

} // namespace

bool ReadManifest(const QString& file, Manifest& manifest, QString* error) {
    manifest = Manifest();
    QString why;
    QByteArray bytes;
    if (!ReadBytes(file, bytes, why)) {
        if (error)
            *error = why;
        return false;
    }
    bool headerSeen = false;
    manifest.ReserveFiles(static_cast<size_t>(std::count(bytes.cbegin(), bytes.cend(), '\n')));
    Line parsed;
    qsizetype start = 0;
    for (int number = 1; start < bytes.size(); ++number) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0; // no line feed after it: cut short by a kill
        if (last)
            end = bytes.size();
        const QByteArrayView line(bytes.constData() + start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        const bool isObject = ParseLine(line, parsed);
        if (!headerSeen) {
            if (!isObject || !TakeHeader(parsed, manifest, why)) {
                if (error)
                    *error =
                        isObject ? why : QStringLiteral("its first line is no manifest header");
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (!isObject && last)
            continue; // the record a kill cut short; its intent line came before it
        if (!isObject || !TakeLine(parsed, manifest))
            manifest.badLines.emplace_back(
                number, QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 200))));
    }
    if (!headerSeen && error)
        *error = "it has no manifest header";
    return headerSeen;
}

} // namespace manifest
