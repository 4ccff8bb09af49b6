#pragma once
// The Program Manager's groups and their items, kept between runs in one JSON
// file that is always written whole beside the old one and renamed over it.
#include "platform/prefix/Prefix.h"
#include <QList>
#include <QString>

namespace progman {

struct Item {
    QString title;
    QString commandLine; // the program and its arguments, as AddItem gave them
    QString iconPath;    // AddItem's icon file; empty: the program's own icon
    int iconIndex = 0;
    QString workingDir; // AddItem's default directory; empty: the program's folder
    QString prefix;     // the Wine prefix the item was installed into (a host folder)
};

struct Group {
    QString name;
    QString file;
    QList<Item> items;
};

class GroupStore {
  public:
    // An empty path keeps the groups in memory only.
    explicit GroupStore(QString path = QString());

    // The default file: vokprogman/groups.json in the user's data directory.
    static QString DefaultPath();

    // Reads the file; a missing file is an empty store. A file that cannot be
    // read as groups is moved aside to <path>.damaged, so that the next save
    // does not destroy what may still be recovered by hand.
    bool Load(QString* error = nullptr);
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
    const QString& path() const { return path_; }

  private:
    bool RemoveFile(QString* error) const;

    QString path_;
    QList<Group> groups_;
};

// Index of the first item of that title, without regard to case; -1 if none.
int FindItem(const Group& group, const QString& title);

} // namespace progman
