#pragma once
// What the parts of the DOS layer share: the drive table, the parsed form of a
// DOS path and its resolution onto the host.
#include "platform/dos/DirCache.h"
#include "platform/dos/Dos.h"

#include <memory>
#include <string>

namespace dos {

// A DOS path taken apart: the drive, the components from the drive's root
// ("." dropped, ".." applied, never above the root), and whether it names a
// folder by its form ("C:", "C:\KD\", "C:\KD\..").
struct DosPath {
    QChar drive;
    bool share = false;
    QStringList parts;
    bool namesFolder = false;
    QString typed; // the text as given, for messages
};

// Where a DOS path lands on the host.
struct Resolved {
    std::string host;
    std::string parentHost; // empty at a drive root
    std::string hostName;   // the last component's host spelling
    bool lastFound = false; // the last component was met in its folder
    bool isRoot() const { return parentHost.empty(); }
};

struct Dos::Impl {
    std::array<Drive, 26> drives;
    QChar currentDrive; // null: the default (C: if mapped, else the first mapped)
    std::map<QChar, DiskFreeSpace> freeSpaceAnswers;
    QString codePage = QStringLiteral("windows-1252");
    QString windowsDir = QStringLiteral("C:\\windows");
    int versionMajor = 3;
    int versionMinor = 10;
    std::shared_ptr<DirCache> cache = std::make_shared<DirCache>();
    QStringList dirNames;
    qsizetype dirNext = 0;

    Drive* DriveOf(QChar letter);
    const Drive* DriveOf(QChar letter) const;
    QChar EffectiveCurrentDrive() const;

    DosPath Parse(const QString& text, bool wildcardsInLast) const;
    std::string MappedRoot(QChar letter, const QString& typed) const; // 68
    std::string HostRoot(QChar letter, const QString& typed) const;   // 68 / 71
    Resolved Resolve(const DosPath& path) const;                      // 76 on the way
    Resolved ResolveFolder(const DosPath& path, int count) const;
    static QString DosText(const DosPath& path);
};

bool HasWildcards(const QString& text);

} // namespace dos
