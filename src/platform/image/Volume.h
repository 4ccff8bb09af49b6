// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A disk image read as a volume: a FAT12/16 floppy image (raw or zipped) or an
// ISO 9660 CD image (a .iso, or a raw .bin through its .cue sheet). Read-only:
// nothing here can write to an image. No widgets, no DOS rules: the DOS layer
// puts a volume behind a drive letter and applies its own rules on top.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace image {

// DOS attribute bits, as the DOS layer reports them.
enum Attribute : quint8 {
    ReadOnly = 1,
    Hidden = 2,
    System = 4,
    VolumeLabel = 8,
    Directory = 16,
    Archive = 32,
};

struct Entry {
    QString name;      // as Windows shows it: long name, Joliet or Rock Ridge name,
                       // or the 8.3 name with its lower-case bits applied
    QString shortName; // the 8.3 name where the volume keeps one (FAT), else empty
    quint8 attributes = 0;
    qint64 size = 0;
    QDateTime modified; // FAT: local wall-clock time; ISO: the recorded time
    quint64 id = 0;     // stable within the image (first cluster, extent)
    // Why this entry cannot be read or held (a looping chain, a size past the
    // image's end, a name DOS cannot hold); empty when it is sound.
    QString damage;
    bool IsDirectory() const { return attributes & Directory; }
};

// Reads one file's bytes in order. Read returns the bytes read (0 at the end),
// or -1 with Error() set where the image is damaged: never wrong bytes.
class FileReader {
  public:
    virtual ~FileReader() = default;
    virtual qint64 Read(char* buffer, qint64 max) = 0;
    virtual QString Error() const = 0;
};

class Volume {
  public:
    virtual ~Volume() = default;
    // "FAT12", "FAT16", "ISO 9660", "ISO 9660 (Joliet)", ...
    virtual QString Kind() const = 0;
    virtual QString Label() const = 0;
    // The entries of a folder, named by its path from the root with '/' between
    // names ("" for the root; names matched without regard to case). False with
    // the reason when the folder is missing or damaged.
    virtual bool List(const QString& folder, std::vector<Entry>& entries, QString* error) = 0;
    // One entry by its path (an index, not a scan); false when there is none.
    virtual bool Find(const QString& path, Entry& entry) = 0;
    // A reader of a file's bytes; null with the reason when it cannot be read.
    virtual std::unique_ptr<FileReader> Open(const QString& path, QString* error) = 0;
};

struct OpenOptions {
    QString oemCodePage = "IBM437"; // the code page of FAT 8.3 names
    qint64 maxUnpacked = 64LL << 20; // a zipped image's largest member, unpacked in memory
};

// Whether the file is an image of a kind this layer reads, by its content (a
// boot sector, volume descriptors, a cue sheet), not only by its name.
bool LooksLikeImage(const QString& file);
// Opens an image of any kind; null with a reason that names it when it cannot
// be opened at all (truncated, wrong size for its geometry, no boot sector or
// volume descriptor, a cue sheet naming a file outside its folder, ...).
std::unique_ptr<Volume> OpenImage(const QString& file, const OpenOptions& options,
                                  QString* error);

// The readers of each kind, which OpenImage picks from.
std::unique_ptr<Volume> OpenFatImage(const QString& file, const OpenOptions& options,
                                     QString* error);
std::unique_ptr<Volume> OpenZippedFatImage(const QString& file, const OpenOptions& options,
                                           QString* error);
std::unique_ptr<Volume> OpenIsoImage(const QString& file, const OpenOptions& options,
                                     QString* error);
std::unique_ptr<Volume> OpenCueImage(const QString& file, const OpenOptions& options,
                                     QString* error);

} // namespace image
