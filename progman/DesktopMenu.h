// SPDX-License-Identifier: GPL-3.0-or-later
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
    // items that are gone. Without groups the merge file is removed too, and
    // the folders the menu was written into where they are left empty.
    bool Write(const QList<Group>& groups, QString* error = nullptr) const;

    QString ApplicationsDir() const;
    QString DirectoriesDir() const;
    QString MergeFile() const;
    // Every merge file written: MergeFile(), and one in the merge folder of each
    // menu prefix (the desktops' <prefix>applications.menu files read
    // menus/<prefix>applications-merged/, not menus/applications-merged/).
    QStringList MergeFiles() const;
    QString IconThemeDir() const; // the hicolor theme in the data folder

    // The desktop-file names of a group's items, in their order: made of the
    // group's and the item's names, so that they stay when other items or
    // groups come and go; a second item of the same title gets "-2", and so on.
    static QStringList ItemFileNames(const Group& group);
    // The file contents, for one group or item; iconName empty: the theme icon
    // of the item's kind.
    static QString ItemEntry(const Group& group, const Item& item, const QString& iconName);
    // title: the group's name in the menu (GroupTitles); empty: its name.
    static QString DirectoryEntry(const Group& group, const QString& title = QString());
    static QString MergeMenu(const QList<Group>& groups);

    // Removes the temporaries a killed run left in the menu's folders.
    void RemoveTemporaries() const;

  private:
    bool RemoveAll() const;

    QString dataHome_;
    QString configHome_;
};

// A name made of letters and digits: every other UTF-8 byte becomes _XX.
// Cut to at most maxLength characters at an escape boundary.
QString SafeName(const QString& text, int maxLength = 60);
// SafeName of a group or item name; a name cut short ends in a hash of the
// whole name, so that two long names that begin alike stay apart.
QString NameKey(const QString& text);
// The part of the names of a prefix's menu files that names the prefix: its
// folder's name and a hash of its path. Empty for no prefix.
QString PrefixKey(const QString& prefix);
// A value of type string or localestring in a desktop entry.
QString EscapeDesktopValue(const QString& text);
// One argument of an Exec key, in double quotes, before the value escaping.
QString QuoteExecArgument(const QString& text);
// The Exec key that starts the item through Wine in its prefix.
QString WineExec(const Item& item);

// How an item's menu entry starts it: through Wine, or in DOSBox for a DOS program.
struct EntryStart {
    QString exec;      // the Exec value, escaped
    QString tryExec;   // the program a desktop looks for before it shows the entry
    QString themeIcon; // the icon of the item's kind, where it has none of its own
    QString refusal;   // why the item cannot be started from a menu entry
};
EntryStart EntryStartOf(const Item& item);
// The categories every entry carries before its group's own: a registered main
// category and the additional one that fits the family's programs.
constexpr const char* MainCategories = "Science;Engineering;";

} // namespace progman
