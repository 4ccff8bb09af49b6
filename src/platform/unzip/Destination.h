// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The destination folder of an unpack: where each member goes on the host, found
// through the DOS layer (case-insensitive), and the checks made before anything
// is written there.
#include "platform/unzip/ZipArchive.h"
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace dos {
class Dos;
}

namespace unzip {

class Destination {
  public:
    Destination(dos::Dos& dos, const QString& dosFolder); // dosFolder ends with "\"

    Refusal Prepare(); // the folder must exist
    // Every member would land below the folder: no symbolic link on the way or
    // at the target, no file where a folder goes, no folder or read-only file
    // where a file goes.
    Refusal CheckMembers(const std::vector<Member>& members);
    Refusal CheckSpace(const std::vector<Member>& members) const;

    QString DosPathOf(const QStringList& parts, qsizetype count) const;
    // The folder's host path, once prepared.
    const QString& HostFolder() const { return hostFolder_; }
    // A member's folder: its host path, the DOS error number when it could not
    // be made (0 when it stands), and the folders made for it (outermost first).
    struct FolderResult {
        QString host;
        int error = 0;
        QStringList made;
    };
    // Host folder for the first count parts, created level by level through the
    // DOS layer. When that fails it removes the folders it made itself, so a
    // failed member leaves no folder chain behind.
    FolderResult EnsureFolder(const QStringList& parts, qsizetype count);
    // The member's folders stay: each is reported as made.
    void KeepFolders(const QStringList& made);
    // The member failed: the folders made for it go again (those still empty).
    void RemoveFolders(const QStringList& made);
    // Whether a member's whole host path fits the host's limit on path length.
    bool FitsOnHost(const QStringList& parts) const;
    // Host path of a file in a host folder: an existing entry of that name in any
    // case (exact spelling first), else the name as given.
    QString FileIn(const QString& hostFolder, const QString& name);

    std::function<void(const QString& dosPath, int error)> onFolderMade;

  private:
    enum class Kind { Missing, Folder, File, ReadOnlyFile };
    Refusal Inspect(const QStringList& parts, qsizetype count, bool leafFile, Kind& kind,
                    QString& host);
    struct FolderIndex {
        QSet<QString> exact;
        QHash<QString, QString> byUpper;
        void Add(const QString& name);
        void Remove(const QString& name);
    };
    FolderIndex& IndexOf(const QString& hostFolder);
    bool Exists(const QString& hostFolder, const QString& name);

    dos::Dos& dos_;
    QString dosFolder_;
    QString hostFolder_;
    QHash<QString, std::pair<Kind, QString>> inspected_; // upper relative path
    QHash<QString, QString> folders_;                    // upper relative path -> host
    QHash<QString, FolderIndex> indexes_;                // by host folder
    QStringList lastFolderParts_;
    qsizetype lastFolderDepth_ = -1;
    QString lastFolderHost_;
};

} // namespace unzip
