// SPDX-License-Identifier: GPL-3.0-or-later
#include "GroupStore.h"
#include "DesktopMenu.h"
#include "WholeFile.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

namespace progman {

namespace {

// Keeps the groups in memory and in one JSON file, and finds them by name and prefix. Load parses
// the file into a separate list, sorts groups without a prefix into one group for each prefix,
// gives missing keys and only then fills the store. Save writes the whole list back, or removes
// the file when no group is left. A writer calls BeginChange first, changes the groups and saves
// while the returned lock lives; the lock is taken before the file is read, so the changes build
// on the newest contents.
constexpr int FormatVersion = 3;

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QJsonObject ToJson(const Group& group) {
    QJsonArray items;
    for (const Item& item : group.items)
        items.append(QJsonObject{{"title", item.title},
                                 {"commandLine", item.commandLine},
                                 {"iconPath", item.iconPath},
                                 {"iconIndex", item.iconIndex},
                                 {"workingDir", item.workingDir},
                                 {"prefix", item.prefix}});
    return QJsonObject{{"name", group.name},
                       {"file", group.file},
                       {"prefix", group.prefix},
                       {"key", group.key},
                       {"items", items}};
}

// Only a group's name and items and an item's title and command line are required. Other missing
// fields read as empty or 0, which is how files of earlier formats get through; the version number
// is not consulted.
bool FromJson(const QJsonObject& object, Group& group) {
    if (!object.value("name").isString() || !object.value("items").isArray())
        return false;
    group.name = object.value("name").toString();
    group.file = object.value("file").toString();
    group.prefix = object.value("prefix").toString();
    group.key = object.value("key").toString();
    for (const QJsonValue& value : object.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        if (!item.value("title").isString() || !item.value("commandLine").isString())
            return false;
        // Files of the first format have the title and the command line alone.
        group.items.append({item.value("title").toString(), item.value("commandLine").toString(),
                            item.value("iconPath").toString(), item.value("iconIndex").toInt(),
                            item.value("workingDir").toString(), item.value("prefix").toString()});
    }
    return true;
}

// One bad group or item rejects the whole file. The list may then hold the groups read so far, so
// the caller must drop it on false.
bool ParseGroups(const QByteArray& bytes, QList<Group>& groups) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue list = document.object().value("groups");
    if (!list.isArray())
        return false;
    for (const QJsonValue& value : list.toArray()) {
        Group group;
        if (!value.isObject() || !FromJson(value.toObject(), group))
            return false;
        groups.append(group);
    }
    return true;
}

// Groups of the earlier formats name no prefix; their items may (the second
// format): each group goes to the prefix of its items, a group holding items
// of several prefixes is one group for each.
QList<Group> GroupsByPrefix(const QList<Group>& loaded, const QString& defaultPrefix) {
    QList<Group> groups;
    for (Group group : loaded) {
        // Items get their prefix first, because the split below sorts by it and an item without
        // one would form a group of its own.
        for (Item& item : group.items) {
            if (item.prefix.isEmpty())
                item.prefix = group.prefix.isEmpty() ? defaultPrefix : group.prefix;
        }
        if (!group.prefix.isEmpty()) {
            groups.append(group);
            continue;
        }
        QStringList prefixes;
        for (const Item& item : group.items) {
            if (!prefixes.contains(item.prefix))
                prefixes << item.prefix;
        }
        if (prefixes.isEmpty())
            prefixes << defaultPrefix;
        // A group without a prefix holding A of /p1, B of /p2 and C of none, with /p1 the default,
        // becomes one group with A and C for /p1 and one with B for /p2, in order of first
        // appearance. An empty group goes to the default prefix. The parts carry no key; Load has
        // AssignKeys give them theirs.
        for (const QString& prefix : prefixes) {
            Group part{group.name, group.file, {}, prefix};
            for (const Item& item : group.items) {
                if (item.prefix == prefix)
                    part.items.append(item);
            }
            groups.append(part);
        }
    }
    return groups;
}

// QFile::rename does not overwrite, so an earlier damaged file must go first; only the latest one
// is kept.
void MoveAside(const QString& path) {
    const QString aside = path + ".damaged";
    QFile::remove(aside);
    QFile::rename(path, aside);
}

} // namespace

GroupStore::GroupStore(QString path) : path_(std::move(path)) {}

QString GroupStore::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/vokprogman/groups.json";
}

bool GroupStore::Load(QString* error, Damaged damaged) {
    // Emptied before anything can fail, so after a false result the store holds no groups. A
    // caller that wants to keep the old ones must save them first, as BeginChange does.
    groups_.clear();
    if (path_.isEmpty() || !QFileInfo::exists(path_))
        return true;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        SetError(error, path_ + ": " + file.errorString());
        return false;
    }
    QList<Group> loaded;
    if (!ParseGroups(file.readAll(), loaded)) {
        // Closed before MoveAside, since some platforms refuse to rename an open file.
        file.close();
        if (damaged == Damaged::Leave) {
            SetError(error, path_ + ": not a group file");
            return false;
        }
        MoveAside(path_);
        SetError(error, path_ + ": not a group file; moved to " + path_ + ".damaged");
        return false;
    }
    groups_ = GroupsByPrefix(loaded, defaultPrefix_);
    AssignKeys(groups_);
    return true;
}

bool GroupStore::Save(QString* error) const {
    if (path_.isEmpty())
        return true;
    // An empty list is never written as a file; a missing file means the same to Load.
    if (groups_.isEmpty())
        return RemoveFile(error);
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        SetError(error, QFileInfo(path_).absolutePath() + ": cannot create the directory");
        return false;
    }
    QJsonArray list;
    for (const Group& group : groups_)
        list.append(ToJson(group));
    const QJsonObject root{{"version", FormatVersion}, {"groups", list}};
    return WriteWholeFile(path_, QJsonDocument(root).toJson(), error);
}

// The call names the namespace because the member of the same name would hide the free function.
void GroupStore::RemoveTemporaries() const {
    if (!path_.isEmpty())
        progman::RemoveTemporaries(
            QFileInfo(path_).absolutePath(),
            {QFileInfo(path_).fileName(), QFileInfo(path_).fileName() + "*"});
}

// Indices, pointers and references into groups() taken before this call must not be used after it,
// as loading rebuilds the list. An empty path needs no lock: the result is then not held and error
// stays untouched.
prefix::FileLock GroupStore::BeginChange(QString* error) {
    if (path_.isEmpty())
        return {};
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) {
        SetError(error, QFileInfo(path_).absolutePath() + ": cannot create the directory");
        return {};
    }
    prefix::FileLock lock =
        prefix::FileLock::Wait(LockPath(), QStringLiteral("changing the groups"));
    if (!lock.held()) {
        SetError(error, lock.error());
        return lock;
    }
    // Load empties the list even when it fails. Putting the copy back keeps a damaged file from
    // turning into an empty store, which the next save would take as a reason to remove the file.
    const QList<Group> known = groups_;
    if (!Load(error))
        groups_ = known;
    return lock;
}

// The last group gone (DeleteGroup): nothing of the store is left behind, its
// folder neither where nothing else is in it.
bool GroupStore::RemoveFile(QString* error) const {
    if (QFile::exists(path_) && !QFile::remove(path_)) {
        SetError(error, path_ + ": cannot be removed");
        return false;
    }
    // The lock file goes too: a writer that waited on it finds it is no longer
    // the file at its path and takes the lock afresh.
    QFile::remove(LockPath());
    // rmdir fails on a folder that still holds something, such as a .damaged file; that is
    // expected and not reported.
    QDir().rmdir(QFileInfo(path_).absolutePath());
    return true;
}

int GroupStore::FindGroup(const QString& name) const {
    for (int i = 0; i < groups_.size(); ++i) {
        if (groups_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The name matches without regard to case, but the prefix must match exactly, so callers pass it
// cleaned in the same way as the stored one.
int GroupStore::FindGroup(const QString& name, const QString& prefix) const {
    for (int i = 0; i < groups_.size(); ++i) {
        if (groups_[i].prefix == prefix && groups_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Keys already given are collected from the whole list first, so a new group cannot take the key
// of one that stands later. For two groups named Games without keys, the first gets the name's key
// and the second the prefix's key, a hyphen and the name's key. Existing keys are never changed,
// as the menu files are named after them.
void AssignKeys(QList<Group>& groups) {
    QSet<QString> taken;
    for (const Group& group : groups) {
        if (!group.key.isEmpty())
            taken << group.key;
    }
    for (Group& group : groups) {
        if (!group.key.isEmpty())
            continue;
        group.key = NameKey(group.name);
        if (taken.contains(group.key))
            group.key = PrefixKey(group.prefix) + "-" + NameKey(group.name);
        taken << group.key;
    }
}

// The titles stand in the order of the groups, one for each. Which group keeps the plain name
// depends on that order: of Games in /p1 and GAMES in /p2, the second becomes "GAMES (/p2)"; with
// the first gone, it is plain GAMES.
QStringList GroupTitles(const QList<Group>& groups) {
    QStringList titles;
    for (int i = 0; i < groups.size(); ++i) {
        bool earlier = false;
        for (int j = 0; j < i && !earlier; ++j)
            earlier = groups[j].name.compare(groups[i].name, Qt::CaseInsensitive) == 0;
        titles << (earlier ? groups[i].name + " (" + groups[i].prefix + ")" : groups[i].name);
    }
    return titles;
}

// Titles may repeat within a group; a later item of the same title is out of reach here, which is
// why DeleteItem can also compare command lines.
int FindItem(const Group& group, const QString& title) {
    for (int i = 0; i < group.items.size(); ++i) {
        if (group.items[i].title.compare(title, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace progman
