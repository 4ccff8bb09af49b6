// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The manifest of a program directory: what the installs into it put on the
// disk and in the menus. One file per program directory in the prefix's
// folder voksetup/, beside drive_c: JSON Lines, a header line, then one record
// a line; a later record of the same path takes the place of an earlier one.
// Format: docs/manifest.md.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace files {
class AppendFile;
}

namespace manifest {

// A file an install copied or unpacked, or a settings file or update list it wrote.
struct FileRecord {
    enum class Kind { Installed, Settings, UpdateList };
    Kind kind = Kind::Installed;
    QString path;          // DOS path as it stood on disk
    qint64 size = 0;       // bytes
    qint64 modified = 0;   // last-modified time, milliseconds since 1970 UTC
    bool replaced = false; // a file that no install of this manifest had put there stood there
    QStringList lines;     // settings files: the lines written
    QByteArray xxh128;     // XXH3-128 of the content as installed, 32 lower-case hex digits
    // false for an intent line not yet confirmed: the run was killed between
    // writing the record and finishing the file (its size, time and hash unknown)
    bool confirmed = true;
};

struct ItemRecord {
    QString title;
    QString command;
};

struct GroupRecord {
    QString title;
    QString groupFile;
    std::vector<ItemRecord> items;
};

struct Manifest {
    int version = 2;    // the format's version of the file read (1: no hashes, drives or roots)
    QString programDir; // "C:\VOKANDW": no trailing backslash
    // The host folder of every drive letter the records use, as it was mapped when
    // they were written ('C' -> "/home/me/.wine/drive_c"), absolute and without links.
    QHash<QChar, QString> drives;
    // The folders the installs of this manifest write in: the program directory,
    // the chassis data directory; with the settings files named in settingsFiles,
    // the only places a record may name.
    QStringList roots;
    QStringList settingsFiles; // "C:\windows\VokandW.ini"
    // Lines that were not records (a cut or damaged line), by line number from 1.
    std::vector<std::pair<int, QString>> badLines;
    std::vector<FileRecord> files;
    QStringList folders; // in the order they were made
    std::vector<GroupRecord> groups;

    FileRecord* FindFile(const QString& path);
    const FileRecord* FindFile(const QString& path) const;
    // Puts the record in, in place of one of the same path; returns it.
    FileRecord& NoteFile(const FileRecord& record);
    FileRecord& NoteFile(FileRecord&& record);
    void DropFile(const QString& path);
    // Room for about count file records (a manifest about to be read).
    void ReserveFiles(size_t count);
    void NoteFolder(const QString& path);
    GroupRecord& NoteGroup(const QString& title, const QString& groupFile);
    void NoteItem(const QString& group, const ItemRecord& item);

  private:
    // files by upper-cased path, made again whenever it does not match files
    mutable QHash<QString, size_t> byPath_;
    const QHash<QString, size_t>& ByPath() const;
    // folders by upper-cased path, made again whenever it does not match folders
    QSet<QString> folderKeys_;
};

// DOS paths compare without regard to case, as the DOS layer resolves them.
bool SamePath(const QString& a, const QString& b);

// The folder of the manifests: <prefix>/voksetup.
QString ManifestFolder(const QString& prefix);
// The manifest file of a program directory (whether or not it exists).
QString ManifestFile(const QString& prefix, const QString& programDir);

// The manifests in the prefix, by program directory, in name order.
std::vector<QString> ManifestFiles(const QString& prefix);

// Reads a manifest file. A last line cut short (a run killed while writing it)
// is left out; false (with the reason) when the file cannot be read or its
// header is not a manifest's.
bool ReadManifest(const QString& file, Manifest& manifest, QString* error = nullptr);
// Writes the whole manifest beside its file and puts it in its place.
bool WriteManifest(const QString& file, const Manifest& manifest, QString* error = nullptr);
// Removes the manifest file, and its folder when nothing else is in it.
bool RemoveManifest(const QString& file, QString* error = nullptr);

// The record lines, as the file holds them (without the line end).
QByteArray HeaderLine(const Manifest& manifest);
QByteArray FileLine(const FileRecord& record);
QByteArray GoneLine(const QString& path);
QByteArray FolderLine(const QString& path);
QByteArray GroupLine(const GroupRecord& group);
QByteArray ItemLine(const QString& group, const ItemRecord& item);
// The lines of version 2 (docs/manifest.md).
QByteArray DriveLine(QChar letter, const QString& hostFolder);
QByteArray RootLine(const QString& folder);
QByteArray SettingsFileLine(const QString& path);
QByteArray FileIntentLine(const QString& path, bool replaced);
QByteArray FolderIntentLine(const QString& path);
QByteArray GroupIntentLine(const QString& group, const QString& groupFile);
QByteArray ItemIntentLine(const QString& group, const ItemRecord& item);

// A manifest file being added to, one whole line at a time.
class ManifestWriter {
  public:
    ManifestWriter();
    ~ManifestWriter();
    // Writes the manifest whole (beside, then in place) and opens it for adding.
    bool Open(const QString& file, const Manifest& manifest, QString* error = nullptr);
    bool IsOpen() const;
    // One record line, written in one piece (a line the disk takes only in
    // part is taken back), or false with the reason.
    bool Add(const QByteArray& line, QString* error = nullptr);
    void Close();
    const QString& File() const { return path_; }

  private:
    std::unique_ptr<files::AppendFile> file_;
    QString path_;
};

} // namespace manifest
