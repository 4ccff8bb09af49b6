// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drive whose medium is a disk image (image::Volume): listings, attributes,
// times and look-ups through the volume's index, and copies out of it into the
// same crash-safe files as a folder's copies. Nothing here writes to an image:
// the DOS layer refuses every write to an image drive (70) before it gets here.
#include "platform/dos/Dos.h"
#include "platform/dos/HostFs.h"
#include "platform/image/Volume.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dos {

class ImageDrive {
  public:
    // Null with the reason (naming the image) when it cannot be opened.
    static std::shared_ptr<ImageDrive> Open(const QString& file, const image::OpenOptions& options,
                                            QString* error);

    const QString& File() const { return file_; }
    // The image's path inside the volume for the first count DOS components.
    static QString InnerPath(const QStringList& parts, int count);

    // The entry the components name: false when the last one is missing; 76
    // when a folder on the way is missing or is a file.
    bool Lookup(const QStringList& parts, image::Entry& entry, const QString& typed) const;
    // The same, 53 for a missing last component.
    image::Entry EntryOrRaise(const QStringList& parts, const QString& typed) const;
    // The entries of a folder (76 when it is missing, 57 when it is damaged).
    std::vector<image::Entry> Entries(const QStringList& parts, const QString& typed) const;
    // The path spelled as the image spells it, from the drive's root ("\A\B").
    QString Spelled(const QStringList& parts) const;

    // Why an entry is never listed (a name a DOS name cannot hold, a damaged
    // folder); empty when it is listed. A damaged file is listed: its copy fails.
    static QString WhyLeftOut(const image::Entry& entry);

    // The identity of an entry, unique among the drives' entries.
    Dos::Identity IdentityOf(const image::Entry& entry) const;

    // Copies a file of the image to target (a host path whose folder exists)
    // through a host::PendingFile: its bytes, time, read-only state and hidden
    // and system attributes. 0, or the error number with the reason;
    // contentHash, where given, receives the copy's content hash.
    int16_t CopyTo(const QString& inner, const std::string& target, QString* reason,
                   const std::function<void(const std::string&)>& afterData,
                   std::string* contentHash = nullptr) const;
    // The first half of that for a copy made ahead: copy.source is the inner
    // path (UTF-8), copy.folder the target folder; the file stays unnamed.
    void Prepare(host::PreparedCopy& copy) const;
    // The whole of a file, for a text file read or an archive unpacked from it.
    QByteArray ReadAll(const QString& inner, const QString& typed) const;

    // Whether the image file is no longer the one opened (another file in its
    // name, or its size or times changed).
    bool ImageChanged() const;
    qint64 ImageSize() const { return static_cast<qint64>(opened_.st_size); }

  private:
    int16_t WriteInto(const QString& inner, host::PendingFile& out, image::Entry& entry,
                      QString* reason,
                      const std::function<void(const std::string&)>& afterData) const;

    QString file_;
    struct stat opened_ {};
    std::unique_ptr<image::Volume> volume_;
    mutable std::mutex mutex_; // the volume is read by one thread at a time
};

// A text file of an image opened for Input.
std::unique_ptr<TextFile> OpenImageTextFile(QByteArray contents, const QString& codePage,
                                            const QString& dosPath);

} // namespace dos
