#include "platform/beneath/Beneath.h"
#include "uninstall/Manifest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Reading a manifest file back into its records.
namespace manifest {

namespace {

constexpr int NewestVersion = 2;
// Far above any install's manifest (some hundred bytes a file); a bigger file
// is no manifest of this program and is not read whole into memory.
constexpr qint64 SizeCap = 256LL * 1024 * 1024;

FileRecord::Kind KindOf(const QString& name) {
    if (name == "settings")
        return FileRecord::Kind::Settings;
    if (name == "update-list")
        return FileRecord::Kind::UpdateList;
    return FileRecord::Kind::Installed;
}

bool IsText(const QJsonObject& o, const char* key) {
    return o.value(key).isString() && !o.value(key).toString().isEmpty();
}

bool FileOf(const QJsonObject& o, FileRecord& r) {
    if (!IsText(o, "file") || !o.value("size").isDouble() || !o.value("modified").isDouble())
        return false;
    r.kind = KindOf(o.value("kind").toString());
    r.path = o.value("file").toString();
    r.size = o.value("size").toInteger();
    r.modified = o.value("modified").toInteger();
    r.replaced = o.value("replaced").toBool();
    for (const QJsonValue& line : o.value("lines").toArray())
        r.lines << line.toString();
    if (o.contains("xxh128")) {
        r.xxh128 = o.value("xxh128").toString().toLatin1();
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
bool TakeIntent(const QJsonObject& o, Manifest& m) {
    const QString what = o.value("intent").toString();
    if (what == "file" && IsText(o, "path")) {
        FileRecord r;
        r.path = o.value("path").toString();
        r.kind = KindOf(o.value("kind").toString());
        r.replaced = o.value("replaced").toBool();
        r.confirmed = false;
        m.NoteFile(r);
    } else if (what == "folder" && IsText(o, "path")) {
        m.NoteFolder(o.value("path").toString());
    } else if (what == "group" && IsText(o, "group")) {
        m.NoteGroup(o.value("group").toString(), o.value("groupFile").toString());
    } else if (what == "item" && IsText(o, "item") && IsText(o, "in")) {
        m.NoteItem(o.value("in").toString(),
                   {o.value("item").toString(), o.value("command").toString()});
    } else {
        return false;
    }
    return true;
}

// One record line into the manifest; false for a line that is not one.
bool TakeLine(const QJsonObject& o, Manifest& m) {
    if (o.contains("file")) {
        FileRecord r;
        if (!FileOf(o, r))
            return false;
        m.NoteFile(r);
    } else if (o.contains("intent")) {
        return TakeIntent(o, m);
    } else if (IsText(o, "gone")) {
        m.DropFile(o.value("gone").toString());
    } else if (IsText(o, "folder")) {
        m.NoteFolder(o.value("folder").toString());
    } else if (IsText(o, "group")) {
        m.NoteGroup(o.value("group").toString(), o.value("groupFile").toString());
    } else if (IsText(o, "item") && o.value("in").isString()) {
        m.NoteItem(o.value("in").toString(),
                   {o.value("item").toString(), o.value("command").toString()});
    } else if (IsText(o, "root")) {
        NoteOnce(m.roots, o.value("root").toString());
    } else if (IsText(o, "settingsFile")) {
        NoteOnce(m.settingsFiles, o.value("settingsFile").toString());
    } else if (IsText(o, "drive") && IsText(o, "host")) {
        NoteDrive(m, o.value("drive").toString(), o.value("host").toString());
    } else {
        return false;
    }
    return true;
}

bool TakeHeader(const QJsonObject& o, Manifest& m, QString& error) {
    const QJsonValue version = o.value("manifest");
    if (!version.isDouble() || version.toInt() < 1 || !IsText(o, "programDir")) {
        error = "its first line is no manifest header";
        return false;
    }
    if (version.toInt() > NewestVersion) {
        error = QStringLiteral("it is of a newer format (version %1) than this VokSetup reads (%2)")
                    .arg(version.toInt())
                    .arg(NewestVersion);
        return false;
    }
    m.version = version.toInt();
    m.programDir = o.value("programDir").toString();
    const QJsonObject drives = o.value("drives").toObject();
    for (auto it = drives.begin(); it != drives.end(); ++it)
        NoteDrive(m, it.key(), it.value().toString());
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
    const QList<QByteArray> lines = bytes.split('\n');
    bool headerSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const bool last = i + 1 == lines.size(); // no line feed after it: cut short by a kill
        if (line.isEmpty())
            continue;
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
        const bool isObject = parse.error == QJsonParseError::NoError && doc.isObject();
        if (!headerSeen) {
            if (!isObject || !TakeHeader(doc.object(), manifest, why)) {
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
        if (!isObject || !TakeLine(doc.object(), manifest))
            manifest.badLines.emplace_back(static_cast<int>(i + 1),
                                           QString::fromUtf8(line.left(200)));
    }
    if (!headerSeen && error)
        *error = "it has no manifest header";
    return headerSeen;
}

} // namespace manifest
