#pragma once
// Shows each group as a freedesktop submenu: a .desktop file per item, a
// .directory file per group and one merge file listing a menu per group.
#include "GroupStore.h"
#include <QString>

namespace progman {

class DesktopMenu {
  public:
    // dataHome and configHome stand for $XDG_DATA_HOME and $XDG_CONFIG_HOME.
    DesktopMenu(QString dataHome, QString configHome);
    static DesktopMenu ForUser();

    // Writes the files for these groups and removes the ones of groups and
    // items that are gone. Without groups the merge file is removed too.
    bool Write(const QList<Group>& groups, QString* error = nullptr) const;

    QString ApplicationsDir() const;
    QString DirectoriesDir() const;
    QString MergeFile() const;

    // The file contents, for one group or item.
    static QString ItemEntry(const Group& group, int groupIndex, const Item& item);
    static QString DirectoryEntry(const Group& group);
    static QString MergeMenu(const QList<Group>& groups);

  private:
    QString dataHome_;
    QString configHome_;
};

// A name made of letters and digits: every other UTF-8 byte becomes _XX.
// Cut to at most maxLength characters at an escape boundary.
QString SafeName(const QString& text, int maxLength = 60);
// A value of type string or localestring in a desktop entry.
QString EscapeDesktopValue(const QString& text);
// One argument of an Exec key, in double quotes, before the value escaping.
QString QuoteExecArgument(const QString& text);
// The Exec key that starts a program given by its DOS command line through Wine.
QString WineExec(const QString& commandLine);

} // namespace progman
