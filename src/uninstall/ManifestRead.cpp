#include "uninstall/Manifest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Reading a manifest file back into its records.
namespace manifest {

namespace {

constexpr int FormatVersion = 1;

FileRecord::Kind KindOf(const QString& name) {
    if (name == "settings")
        return FileRecord::Kind::Settings;
    if (name == "update-list")
        return FileRecord::Kind::UpdateList;
    return FileRecord::Kind::Installed;
}

FileRecord FileOf(const QJsonObject& o) {
    FileRecord r;
    r.kind = KindOf(o.value("kind").toString());
    r.path = o.value("file").toString();
    r.size = o.value("size").toInteger();
    r.modified = o.value("modified").toInteger();
    r.replaced = o.value("replaced").toBool();
    for (const QJsonValue& line : o.value("lines").toArray())
        r.lines << line.toString();
    return r;
}

// One record line into the manifest; false for a line that is not one.
bool TakeLine(const QJsonObject& o, Manifest& m) {
    if (o.contains("file"))
        m.NoteFile(FileOf(o));
    else if (o.contains("gone"))
        m.DropFile(o.value("gone").toString());
    else if (o.contains("folder"))
        m.NoteFolder(o.value("folder").toString());
    else if (o.contains("group"))
        m.NoteGroup(o.value("group").toString(), o.value("groupFile").toString());
    else if (o.contains("item"))
        m.NoteItem(o.value("in").toString(),
                   {o.value("item").toString(), o.value("command").toString()});
    else
        return false;
    return true;
}

} // namespace

bool ReadManifest(const QString& file, Manifest& manifest, QString* error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    manifest = Manifest();
    const QList<QByteArray> lines = in.readAll().split('\n');
    bool headerSeen = false;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue; // the end of the file, or a line cut short before its first byte
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
        if (parse.error != QJsonParseError::NoError || !doc.isObject())
            continue; // a last line cut short by a kill
        const QJsonObject o = doc.object();
        if (!headerSeen) {
            if (o.value("manifest").toInt() != FormatVersion) {
                if (error)
                    *error = "not a manifest of this version";
                return false;
            }
            manifest.programDir = o.value("programDir").toString();
            headerSeen = true;
            continue;
        }
        TakeLine(o, manifest);
    }
    if (!headerSeen && error)
        *error = "no manifest header";
    return headerSeen;
}

} // namespace manifest
