// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files of the installer's own (the manifest) written so that a failure or a
// kill never leaves them cut or empty: a whole file is written beside its
// name and put in its place only once every write, the flush to the disk and
// the close have succeeded; lines added to a file go in one piece or not at all.
#include <QByteArray>
#include <QString>

namespace files {

// Writes data to a temporary beside path (path + ".XXXXXX", six characters
// of the system's choosing) and renames it over path; a link at path is
// replaced, never written through. On failure the file at path is as it was,
// the temporary is gone, and error says why.
bool WriteWhole(const QString& path, const QByteArray& data, QString* error = nullptr);

// Whether a file name has the form of WriteWhole's temporaries: a name, a dot
// and six letters or digits ("manifest-C--VOKANDW-5e0b9f2a.jsonl.Ab12Cd").
bool IsTemporaryName(const QString& name);

// A regular file added to at its end.
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens an existing regular file (never through a link, never waiting on
    // a pipe).
    bool Open(const QString& path, QString* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes data at the end in one piece; a write the disk takes only in
    // part is taken back, so the file ends where it ended before.
    bool Append(const QByteArray& data, QString* error = nullptr);
    bool Close(QString* error = nullptr);

  private:
    int fd_ = -1;
    long long size_ = 0;
};

} // namespace files
