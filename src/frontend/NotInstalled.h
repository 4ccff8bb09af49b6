// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files a run did not install: every file operation of the install log
// that failed or left a file out, deletions aside, unless a later copy or
// unpack of the same path succeeded (the same disk offered again). A run that
// would end normally ends with code 6 instead when there are any, naming each.
#include "log/InstallLog.h"
#include <QString>
#include <QStringList>
#include <functional>

namespace frontend {

// Whether a logged event says that a file was not installed.
bool IsNotInstalledEvent(const installlog::LogEvent& event);
// "the disk DIR in A: was not installed (it cannot be read: REASON)"
QString DiskNotInstalled(const installlog::DiskEvent& disk);

class NotInstalledFiles {
  public:
    void Watch(installlog::InstallLog& log);
    void Count(const installlog::LogEvent& event);
    // Entries left out of a medium count too where onDamagedMedium says their
    // medium holds nothing but damage to leave out (a disk image).
    void CountLeftOutOn(std::function<bool(const QString& path)> onDamagedMedium) {
        onDamagedMedium_ = std::move(onDamagedMedium);
    }
    const QStringList& paths() const { return paths_; }
    // The disks of a set that could not be read: "the disk DIR in A:".
    const QStringList& disks() const { return disks_; }
    bool any() const { return !paths_.isEmpty() || !disks_.isEmpty(); }
    qsizetype size() const { return paths_.size(); }
    // The normal end (0) becomes 6 when files were not installed; other codes stay.
    int FinalCode(int code) const;
    // "the run ended, but 2 files were not installed: C:\A, C:\B"; a disk
    // first: "the run ended, but the disk DIR in A: was not installed (it
    // cannot be read: Disk not ready)".
    QString Line() const;

  private:
    QStringList paths_;
    QStringList disks_;
    std::function<bool(const QString&)> onDamagedMedium_;
};

} // namespace frontend
