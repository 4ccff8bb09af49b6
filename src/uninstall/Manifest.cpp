#include "uninstall/Manifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace manifest {

namespace {

constexpr int FormatVersion = 1; // the version this file writes

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const char* KindName(FileRecord::Kind kind) {
    switch (kind) {
    case FileRecord::Kind::Settings:
        return "settings";
    case FileRecord::Kind::UpdateList:
        return "update-list";
    case FileRecord::Kind::Installed:
        break;
    }
    return "installed";
}

QString SafeNameOf(const QString& programDir) {
    QString safe;
    for (const QChar c : programDir.toUpper())
        safe += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('-');
    return safe.left(40);
}

} // namespace

bool SamePath(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const QHash<QString, size_t>& Manifest::ByPath() const {
    if (byPath_.size() != static_cast<qsizetype>(files.size())) {
        byPath_.clear();
        for (size_t i = 0; i < files.size(); ++i)
            byPath_.insert(files[i].path.toUpper(), i);
    }
    return byPath_;
}

FileRecord* Manifest::FindFile(const QString& path) {
    const auto found = ByPath().constFind(path.toUpper());
    return found == ByPath().constEnd() ? nullptr : &files[*found];
}

const FileRecord* Manifest::FindFile(const QString& path) const {
    return const_cast<Manifest*>(this)->FindFile(path);
}

FileRecord& Manifest::NoteFile(const FileRecord& record) {
    if (FileRecord* known = FindFile(record.path)) {
        *known = record;
        return *known;
    }
    files.push_back(record);
    if (byPath_.size() + 1 == static_cast<qsizetype>(files.size()))
        byPath_.insert(record.path.toUpper(), files.size() - 1);
    return files.back();
}

void Manifest::DropFile(const QString& path) {
    std::erase_if(files, [&](const FileRecord& f) { return SamePath(f.path, path); });
    byPath_.clear();
}

void Manifest::NoteFolder(const QString& path) {
    for (const QString& known : folders) // a few dozen at most
        if (SamePath(known, path))
            return;
    folders << path;
}

GroupRecord& Manifest::NoteGroup(const QString& title, const QString& groupFile) {
    for (GroupRecord& g : groups)
        if (g.title.compare(title, Qt::CaseInsensitive) == 0)
            return g;
    groups.push_back({title, groupFile, {}});
    return groups.back();
}

void Manifest::NoteItem(const QString& group, const ItemRecord& item) {
    GroupRecord& g = NoteGroup(group, QString());
    for (ItemRecord& known : g.items)
        if (known.title.compare(item.title, Qt::CaseInsensitive) == 0) {
            known = item;
            return;
        }
    g.items.push_back(item);
}

QString ManifestFolder(const QString& prefix) {
    return QDir::cleanPath(prefix + "/voksetup");
}

QString ManifestFile(const QString& prefix, const QString& programDir) {
    const QByteArray key =
        QCryptographicHash::hash(programDir.toUpper().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(8);
    return ManifestFolder(prefix) + "/manifest-" + SafeNameOf(programDir) + "-" +
           QString::fromLatin1(key) + ".jsonl";
}

std::vector<QString> ManifestFiles(const QString& prefix) {
    std::vector<QString> found;
    const QDir folder(ManifestFolder(prefix));
    // System: a FIFO or another thing of the name is found too, and refused when read.
    for (const QString& name :
         folder.entryList({"manifest-*.jsonl"}, QDir::Files | QDir::System, QDir::Name))
        found.push_back(folder.filePath(name));
    return found;
}

QByteArray HeaderLine(const Manifest& m) {
    return Line({{"manifest", FormatVersion}, {"programDir", m.programDir}});
}

QByteArray FileLine(const FileRecord& r) {
    QJsonObject o{{"file", r.path},
                  {"kind", KindName(r.kind)},
                  {"size", r.size},
                  {"modified", r.modified},
                  {"replaced", r.replaced}};
    if (r.kind == FileRecord::Kind::Settings)
        o.insert("lines", QJsonArray::fromStringList(r.lines));
    return Line(o);
}

QByteArray GoneLine(const QString& path) {
    return Line({{"gone", path}});
}

QByteArray FolderLine(const QString& path) {
    return Line({{"folder", path}});
}

QByteArray GroupLine(const GroupRecord& g) {
    return Line({{"group", g.title}, {"groupFile", g.groupFile}});
}

QByteArray ItemLine(const QString& group, const ItemRecord& item) {
    return Line({{"item", item.title}, {"in", group}, {"command", item.command}});
}

namespace {

QByteArray WholeText(const Manifest& m) {
    QByteArray text = HeaderLine(m) + '\n';
    for (const QString& folder : m.folders)
        text += FolderLine(folder) + '\n';
    for (const FileRecord& f : m.files)
        text += FileLine(f) + '\n';
    for (const GroupRecord& g : m.groups) {
        text += GroupLine(g) + '\n';
        for (const ItemRecord& item : g.items)
            text += ItemLine(g.title, item) + '\n';
    }
    return text;
}

} // namespace

bool WriteManifest(const QString& file, const Manifest& manifest, QString* error) {
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = "cannot create the folder " + QFileInfo(file).absolutePath();
        return false;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(WholeText(manifest)) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool RemoveManifest(const QString& file, QString* error) {
    if (QFile::exists(file) && !QFile::remove(file)) {
        if (error)
            *error = "cannot remove " + file;
        return false;
    }
    QDir().rmdir(QFileInfo(file).absolutePath()); // only when empty
    return true;
}

ManifestWriter::ManifestWriter() = default;
ManifestWriter::~ManifestWriter() = default;

bool ManifestWriter::Open(const QString& file, const Manifest& manifest, QString* error) {
    Close();
    if (!WriteManifest(file, manifest, error))
        return false;
    file_ = std::make_unique<QFile>(file);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file_->errorString();
        file_.reset();
        return false;
    }
    path_ = file;
    return true;
}

bool ManifestWriter::IsOpen() const {
    return file_ && file_->isOpen();
}

bool ManifestWriter::Add(const QByteArray& line, QString* error) {
    if (!IsOpen())
        return false;
    const QByteArray whole = line + '\n';
    if (file_->write(whole) != whole.size()) {
        if (error)
            *error = file_->errorString();
        return false;
    }
    return true;
}

void ManifestWriter::Close() {
    file_.reset();
}

} // namespace manifest
