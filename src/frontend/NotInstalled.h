#pragma once
// The files a run did not install: every file operation of the install log
// that failed or left a file out, deletions aside. A run that would end
// normally ends with code 6 instead when there are any, naming each.
#include "log/InstallLog.h"
#include <QString>
#include <QStringList>
#include <functional>

namespace frontend {

// Whether a logged event says that a file was not installed.
bool IsNotInstalledEvent(const installlog::LogEvent& event);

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
    bool any() const { return !paths_.isEmpty(); }
    // The normal end (0) becomes 6 when files were not installed; other codes stay.
    int FinalCode(int code) const;
    // "the run ended, but 2 files were not installed: C:\A, C:\B"
    QString Line() const;

  private:
    QStringList paths_;
    std::function<bool(const QString&)> onDamagedMedium_;
};

} // namespace frontend
