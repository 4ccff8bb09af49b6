// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Program Manager's groups and their items, kept between runs in one JSON
// file that is always written whole beside the old one and renamed over it.
#include "platform/prefix/Prefix.h"
#include <QList>
#include <QString>
#include <QStringList>

namespace progman {

struct Item {
    QString title;
    QString commandLine; // the program and its arguments, as AddItem gave them
    QString iconPath;    // AddItem's icon file; empty: the program's own icon
    int iconIndex = 0;
    QString workingDir; // AddItem's default directory; empty: the program's folder
    QString prefix;     // the Wine prefix the item was installed into (a host folder)
};

// A group belongs to the Wine prefix whose installs made it: two prefixes may
// each hold a group of one name, and neither sees or changes the other's.
struct Group {
    QString name;
    QString file;
    QList<Item> items;
    QString prefix; // the Wine prefix (a host folder); empty: a group of no prefix
    // What names the group's menu files (desktop file IDs, directory file,
    // category), given when the group is made and kept for its life: its name's
    // key, or where a group of another prefix has that key already, the
    // prefix's key and the name's. Empty: the name's key.
    QString key;
};

// Gives each group without a key its own (see Group::key).
void AssignKeys(QList<Group>& groups);

// What the menu and the window call each group: its name, and where an earlier
// group of another prefix has that name too, the name and the prefix,
// "VokandWIN (/home/me/other)".
QStringList GroupTitles(const QList<Group>& groups);

class GroupStore {
  public:
    // An empty path keeps the groups in memory only.
    explicit GroupStore(QString path = QString());

    // The default file: vokprogman/groups.json in the user's data directory.
    static QString DefaultPath();

    // Reads the file; a missing file is an empty store. A file that cannot be
    // read as groups is moved aside to <path>.damaged (unless only looked at,
    // as --list does), so that the next save does not destroy what may still be
    // recovered by hand. A store of the earlier formats, whose groups name no
    // prefix, gives each group the prefix of its items (the items of another
    // prefix form a group of their own), else defaultPrefix.
    enum class Damaged { MoveAside, Leave };
    bool Load(QString* error = nullptr, Damaged damaged = Damaged::MoveAside);
    // The prefix given to groups and items that name none, as a client that
    // names none gets it.
    void SetDefaultPrefix(const QString& prefix) { defaultPrefix_ = prefix; }
    // Removes the temporaries a killed writer left beside the store.
    void RemoveTemporaries() const;
    // Without groups the file is removed (and its folder, when empty).
    bool Save(QString* error = nullptr) const;

    // Two writers of one file (two Program Managers of one user, on two
    // sessions) never lose each other's changes: a writer holds the store's
    // lock, <path>.lock, while it changes the groups and saves them. Taking it
    // waits for another writer to finish and then reads the file again, so the
    // changes go onto what that writer saved; a file that cannot be read then
    // keeps the groups known here. The lock is held while the result lives.
    prefix::FileLock BeginChange(QString* error = nullptr);
    QString LockPath() const { return path_ + ".lock"; }

    QList<Group>& groups() { return groups_; }
    const QList<Group>& groups() const { return groups_; }
    // Index of the group of that name, without regard to case; -1 if none.
    int FindGroup(const QString& name) const;
    // The same among the groups of one prefix.
    int FindGroup(const QString& name, const QString& prefix) const;
    const QString& path() const { return path_; }

  private:
    bool RemoveFile(QString* error) const;

    QString path_;
    QList<Group> groups_;
    QString defaultPrefix_;
};

// Index of the first item of that title, without regard to case; -1 if none.
int FindItem(const Group& group, const QString& title);

} // namespace progman
