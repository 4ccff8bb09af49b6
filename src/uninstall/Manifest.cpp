// SPDX-License-Identifier: GPL-3.0-or-later
#include "uninstall/Manifest.h"
#include "platform/files/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace manifest {

namespace {

// The version the header names: version 2 has drives, roots, settings files,
// intents and content hashes.
constexpr int FormatVersion = 2;

// Compact output has no line breaks, and a line feed inside a string is escaped, so each record
// stays on one line of the file.
QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The lines written once or twice a file are made by hand: the same compact
// JSON as QJsonDocument's (members in name order, strings in UTF-8 with
// quotes, backslashes and control characters escaped), at a fraction of
// the cost.
class LineText {
  public:
    // Nothing here sorts the members: callers must chain them in name order themselves, as
    // FileLine does with file, kind, modified, replaced, size, xxh128.
    LineText& Text(const char* name, const QString& value) {
        Name(name);
        Quoted(value.toUtf8());
        return *this;
    }
    // The bytes go out as they are, so value must already be ASCII or UTF-8.
    LineText& Latin(const char* name, const char* value) {
        Name(name);
        Quoted(QByteArray(value));
        return *this;
    }
    LineText& Number(const char* name, qint64 value) {
        Name(name);
        text_ += QByteArray::number(value);
        return *this;
    }
    LineText& Flag(const char* name, bool value) {
        Name(name);
        text_ += value ? "true" : "false";
        return *this;
    }
    QByteArray Done() { return text_ + '}'; }

  private:
    // A size of 1 means that only the opening brace is there, so the first member gets no comma.
    // Names are not escaped and must be plain literals.
    void Name(const char* name) {
        text_ += text_.size() == 1 ? "\"" : ",\"";
        text_ += name;
        text_ += "\":";
    }
    void Quoted(const QByteArray& utf8) {
        static const char hex[] = "0123456789abcdef";
        text_ += '"';
        for (const char c : utf8) {
            // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and
            // would be taken for control characters below.
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '"' || byte == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (byte >= 0x20) {
                text_ += c;
            } else if (byte == '\n') {
                text_ += "\\n";
            } else if (byte == '\r') {
                text_ += "\\r";
            } else if (byte == '\t') {
                text_ += "\\t";
            } else if (byte == '\b') {
                text_ += "\\b";
            } else if (byte == '\f') {
                text_ += "\\f";
            } else {
                text_ += "\\u00";
                text_ += hex[byte >> 4];
                text_ += hex[byte & 15];
            }
        }
        text_ += '"';
    }

    QByteArray text_ = "{";
};

// KindOf in ManifestRead.cpp compares against these same words and takes an unknown one as
// Installed, so a change here needs the same change there.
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

// "C:\VOKANDW" becomes "C--VOKANDW". Different directories can give the same name, through
// replaced characters or the cut at 40; the hash that ManifestFile adds tells them apart.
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

// Rebuilds the index when its size differs from that of files, as after records were added to the
// vector directly. Only the counts are compared, so a path must not be changed in place, and files
// must not hold two paths that differ only in case.
const QHash<QString, size_t>& Manifest::ByPath() const {
    if (byPath_.size() != static_cast<qsizetype>(files.size())) {
        byPath_.clear();
        for (size_t i = 0; i < files.size(); ++i)
            byPath_.insert(files[i].path.toUpper(), i);
    }
    return byPath_;
}

// The pointer leads into the files vector: adding or dropping a record can make it invalid.
FileRecord* Manifest::FindFile(const QString& path) {
    const auto found = ByPath().constFind(path.toUpper());
    return found == ByPath().constEnd() ? nullptr : &files[*found];
}

const FileRecord* Manifest::FindFile(const QString& path) const {
    // The cast is sound because the other overload changes nothing but the mutable index.
    return const_cast<Manifest*>(this)->FindFile(path);
}

FileRecord& Manifest::NoteFile(const FileRecord& record) {
    return NoteFile(FileRecord(record));
}

FileRecord& Manifest::NoteFile(FileRecord&& record) {
    // Taken before the record is moved from, since its path may be empty afterwards.
    QString key = record.path.toUpper();
    const QHash<QString, size_t>& byPath = ByPath();
    if (const auto found = byPath.constFind(key); found != byPath.constEnd()) {
        FileRecord& known = files[*found];
        // The upper-cased path is the same, so the index entry still fits even if the new record
        // spells the path in another case.
        known = std::move(record);
        return known;
    }
    files.push_back(std::move(record));
    // Adding the key along with the record keeps both counts equal, so the next ByPath does not
    // rebuild the index.
    byPath_.insert(std::move(key), files.size() - 1);
    return files.back();
}

void Manifest::ReserveFiles(size_t count) {
    files.reserve(count);
    byPath_.reserve(static_cast<qsizetype>(count));
}

// The index stays: the records after the dropped one move up by one.
void Manifest::DropFile(const QString& path) {
    const auto found = ByPath().constFind(path.toUpper());
    if (found == byPath_.constEnd())
        return;
    // Copied out first, because erasing the entry ends the iterator.
    const size_t at = *found;
    byPath_.erase(found);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(at));
    // With five files and at = 2, the entries 3 and 4 become 2 and 3.
    for (auto it = byPath_.begin(); it != byPath_.end(); ++it)
        if (*it > at)
            --*it;
}

// An archive's member may sit a thousand folders deep: each folder is looked
// up by its upper-cased path, not compared with every folder before it.
void Manifest::NoteFolder(const QString& path) {
    // The set is only a lookup aid; folders keeps the order of making. A differing count means
    // folders was changed without it, so the keys are made again.
    if (folderKeys_.size() != folders.size()) {
        folderKeys_.clear();
        for (const QString& known : folders)
            folderKeys_.insert(known.toUpper());
    }
    const QString key = path.toUpper();
    if (folderKeys_.contains(key))
        return;
    folderKeys_.insert(key);
    folders << path;
}

// A known title wins: its record comes back unchanged and groupFile is ignored. The reference
// holds only until another group is added.
GroupRecord& Manifest::NoteGroup(const QString& title, const QString& groupFile) {
    for (GroupRecord& g : groups)
        if (g.title.compare(title, Qt::CaseInsensitive) == 0)
            return g;
    groups.push_back({title, groupFile, {}});
    return groups.back();
}

void Manifest::NoteItem(const QString& group, const ItemRecord& item) {
    // An item whose group is not known yet creates that group with an empty group file.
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
    // Eight hex digits are the first four bytes of the SHA-1. Upper-casing first gives one file
    // for every spelling of the directory's case, but a trailing backslash would lead to another
    // file.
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
    QJsonObject drives;
    for (auto it = m.drives.cbegin(); it != m.drives.cend(); ++it)
        drives.insert(QString(it.key()), it.value());
    // The version written is FormatVersion, not m.version, so a manifest read as version 1 is
    // written back as version 2.
    return Line({{"manifest", FormatVersion}, {"programDir", m.programDir}, {"drives", drives}});
}

QByteArray FileLine(const FileRecord& r) {
    // Settings records carry a list of lines, which LineText cannot write, so they go through
    // QJsonObject below.
    if (r.kind != FileRecord::Kind::Settings) {
        LineText line;
        line.Text("file", r.path)
            .Latin("kind", KindName(r.kind))
            .Number("modified", r.modified)
            .Flag("replaced", r.replaced)
            .Number("size", r.size);
        // An empty hash is left out entirely, because the reader refuses a record whose xxh128 is
        // not 32 characters long.
        if (!r.xxh128.isEmpty())
            line.Latin("xxh128", r.xxh128.constData());
        return line.Done();
    }
    QJsonObject o{{"file", r.path},
                  {"kind", KindName(r.kind)},
                  {"size", r.size},
                  {"modified", r.modified},
                  {"replaced", r.replaced}};
    if (r.kind == FileRecord::Kind::Settings)
        o.insert("lines", QJsonArray::fromStringList(r.lines));
    if (!r.xxh128.isEmpty())
        o.insert("xxh128", QString::fromLatin1(r.xxh128));
    return Line(o);
}

QByteArray DriveLine(QChar letter, const QString& hostFolder) {
    return Line({{"drive", QString(letter)}, {"host", hostFolder}});
}

QByteArray RootLine(const QString& folder) {
    return Line({{"root", folder}});
}

QByteArray SettingsFileLine(const QString& path) {
    return Line({{"settingsFile", path}});
}

// No kind is written, so the record reads back as Installed until the file's own line replaces it.
QByteArray FileIntentLine(const QString& path, bool replaced) {
    return LineText().Latin("intent", "file").Text("path", path).Flag("replaced", replaced).Done();
}

QByteArray FolderIntentLine(const QString& path) {
    return LineText().Latin("intent", "folder").Text("path", path).Done();
}

// The line also has a "group" member; the reader tests for "intent" first and so does not take it
// for a GroupLine.
QByteArray GroupIntentLine(const QString& group, const QString& groupFile) {
    return Line({{"intent", "group"}, {"group", group}, {"groupFile", groupFile}});
}

QByteArray ItemIntentLine(const QString& group, const ItemRecord& item) {
    return Line(
        {{"intent", "item"}, {"item", item.title}, {"in", group}, {"command", item.command}});
}

// On reading, this drops the file record noted so far for the path; a later file line can bring it
// back.
QByteArray GoneLine(const QString& path) {
    return LineText().Text("gone", path).Done();
}

QByteArray FolderLine(const QString& path) {
    return LineText().Text("folder", path).Done();
}

QByteArray GroupLine(const GroupRecord& g) {
    return Line({{"group", g.title}, {"groupFile", g.groupFile}});
}

QByteArray ItemLine(const QString& group, const ItemRecord& item) {
    return Line({{"item", item.title}, {"in", group}, {"command", item.command}});
}

namespace {

// Folded: one line a path. A file whose writing was under way when a run was
// killed keeps its intent line, so that it stays the installs' own.
QByteArray WholeText(const Manifest& m) {
    // The header has to come first, as the reader refuses a file that starts with anything else.
    // Lines kept in badLines are not written, so a rewrite leaves them out.
    QByteArray text = HeaderLine(m) + '\n';
    for (const QString& root : m.roots)
        text += RootLine(root) + '\n';
    for (const QString& settings : m.settingsFiles)
        text += SettingsFileLine(settings) + '\n';
    for (const QString& folder : m.folders)
        text += FolderLine(folder) + '\n';
    for (const FileRecord& f : m.files)
        text += (f.confirmed ? FileLine(f) : FileIntentLine(f.path, f.replaced)) + '\n';
    // Each group goes before its items: read the other way round, the item would create the group
    // without its group file.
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
    return files::WriteWhole(file, WholeText(manifest), error);
}

bool RemoveManifest(const QString& file, QString* error) {
    // A file that is already gone counts as removed.
    if (QFile::exists(file) && !QFile::remove(file)) {
        if (error)
            *error = "cannot remove " + file;
        return false;
    }
    QDir().rmdir(QFileInfo(file).absolutePath()); // only when empty
    return true;
}

// Defined here and not in the header, where AppendFile is only declared: unique_ptr needs the
// complete type to delete it.
ManifestWriter::ManifestWriter() = default;
ManifestWriter::~ManifestWriter() = default;

bool ManifestWriter::Open(const QString& file, const Manifest& manifest, QString* error) {
    // The earlier file is let go before anything is written, since it may be the very one about to
    // be replaced. If a later step fails, the writer stays closed and File() still gives the
    // earlier path.
    Close();
    if (!WriteManifest(file, manifest, error))
        return false;
    file_ = std::make_unique<files::AppendFile>();
    if (!file_->Open(file, error)) {
        // Without this a writer that failed to open would keep a useless object; now Add reports
        // that the manifest is not open.
        file_.reset();
        return false;
    }
    path_ = file;
    return true;
}

bool ManifestWriter::IsOpen() const {
    return file_ && file_->IsOpen();
}

// The line end is added here, so line must come without one, as the line functions above return
// it.
bool ManifestWriter::Add(const QByteArray& line, QString* error) {
    if (!IsOpen()) {
        if (error)
            *error = "the manifest is not open";
        return false;
    }
    return file_->Append(line + '\n', error);
}

// path_ is kept, so File() still names the last manifest opened.
void ManifestWriter::Close() {
    file_.reset();
}

} // namespace manifest
