// SPDX-License-Identifier: GPL-3.0-or-later
#include "GroupCommands.h"
#include "DesktopMenu.h"
#include "WineLaunch.h"
#include <QDir>
#include <QFileInfo>

namespace progman {

namespace {

// Runs a client's command string against the group store. Execute fixes the client's prefix,
// parses the whole string before touching anything, takes the store's lock (which reads the groups
// afresh) and hands each command to its handler through Run. Handlers look groups up by name and
// prefix, and set changed_ when they alter the store; only then does Publish save it and rewrite
// the menu, still under the lock. The current group of each prefix and the place freed by
// ReplaceItem outlive a call, so an installer may spread its commands over several strings.
Outcome Refused(const QString& message) {
    return {false, message};
}

QString Arg(const QStringList& args, int i) {
    return i < args.size() ? args[i] : QString();
}

// Program Manager names an item without a title after its program.
QString DefaultTitle(const QString& prefix, const QString& commandLine) {
    const QString program = ResolveCommandLine(prefix, commandLine).program;
    return QFileInfo(QString(program).replace('\\', '/')).completeBaseName();
}

// AddItem(CmdLine, Name, IconPath, IconIndex, XPos, YPos, DefDir, HotKey, fMinimize)
enum AddItemArgument { CmdLine, Name, IconPath, IconIndex, DefDir = 6 };

} // namespace

// Loading uses the default prefix, so it has to be set before the store is read; groups read
// earlier without a prefix keep an empty one until the next load.
GroupCommands::GroupCommands(GroupStore& store, DesktopMenu* menu) : store_(store), menu_(menu) {
    // Groups of a store that names no prefix belong to the prefix a client
    // that names none gets.
    store_.SetDefaultPrefix(QDir::cleanPath(WineDefaultPrefix()));
}

Outcome GroupCommands::Execute(const QString& commands, const QString& clientPrefix) {
    if (!clientPrefix.isEmpty() && !QDir::isAbsolutePath(clientPrefix))
        return Refused("the Wine prefix " + clientPrefix + " is not an absolute path");
    // Prefixes are compared as plain text, here and in FindGroup. Cleaning makes /home/me/wine/
    // and /home/me/wine the same prefix, so both spellings reach the same groups and the same
    // current group.
    clientPrefix_ = QDir::cleanPath(clientPrefix.isEmpty() ? WineDefaultPrefix() : clientPrefix);
    int where = 0;
    const std::optional<QList<Command>> parsed = ParseCommands(commands, &where);
    if (!parsed)
        return Refused(QString("not a command string (at character %1)").arg(where + 1));
    changed_ = false;
    QString lockError;
    // Held until this function returns, so that no other writer gets between the fresh read and
    // the save. A store kept in memory only gives no lock and no error, and goes on; an error with
    // the lock held means the file could not be read and the known groups are used.
    const prefix::FileLock writing = store_.BeginChange(&lockError);
    if (!lockError.isEmpty() && !writing.held())
        return Refused("the groups cannot be saved: " + lockError);
    Outcome outcome;
    for (const Command& command : *parsed) {
        outcome = Run(command);
        if (!outcome.done)
            break;
    }
    // Taking the lock has already made the folder and the lock file. Saving an empty store removes
    // both again, the folder only if nothing else is in it.
    if (!changed_) {
        // A request that met no group (DeleteGroup once more) leaves nothing of
        // the store behind either.
        if (store_.groups().isEmpty())
            store_.Save(nullptr);
        return outcome;
    }
    // Changes made before a refused command stay and are published too; the client is then told of
    // the refusal.
    const Outcome published = Publish();
    return outcome.done ? published : outcome;
}

Outcome GroupCommands::Run(const Command& command) {
    using Handler = Outcome (GroupCommands::*)(const QStringList&);
    static const struct {
        const char* name;
        Handler handler;
    } commands[] = {
        {"CreateGroup", &GroupCommands::CreateGroup}, {"ShowGroup", &GroupCommands::ShowGroup},
        {"AddItem", &GroupCommands::AddItem},         {"ReplaceItem", &GroupCommands::ReplaceItem},
        {"DeleteItem", &GroupCommands::DeleteItem},   {"DeleteGroup", &GroupCommands::DeleteGroup},
    };
    for (const auto& entry : commands) {
        if (command.name.compare(entry.name, Qt::CaseInsensitive) == 0)
            return (this->*entry.handler)(command.args);
    }
    return Refused("unknown command " + command.name);
}

Outcome GroupCommands::CreateGroup(const QStringList& args) {
    const QString name = Arg(args, 0);
    if (name.isEmpty())
        return Refused("CreateGroup needs a group name");
    const int found = store_.FindGroup(name, clientPrefix_);
    // Creating a group that exists only makes it current: its file argument is ignored and nothing
    // is written. The stored spelling is remembered, not the client's.
    if (found >= 0) {
        current_[clientPrefix_] = store_.groups()[found].name;
        return {};
    }
    store_.groups().append({name, Arg(args, 1), {}, clientPrefix_, QString()});
    AssignKeys(store_.groups());
    current_[clientPrefix_] = name;
    changed_ = true;
    return {};
}

Outcome GroupCommands::ShowGroup(const QStringList& args) {
    const int found = store_.FindGroup(Arg(args, 0), clientPrefix_);
    if (found < 0)
        return Refused("no group named " + Arg(args, 0));
    current_[clientPrefix_] = store_.groups()[found].name;
    return {};
}

Outcome GroupCommands::AddItem(const QStringList& args) {
    Group* group = Current();
    if (!group)
        return Refused("no group has been created or shown");
    const QString commandLine = Arg(args, CmdLine);
    if (commandLine.isEmpty())
        return Refused("AddItem needs a command line");
    const QString title =
        Arg(args, Name).isEmpty() ? DefaultTitle(clientPrefix_, commandLine) : Arg(args, Name);
    // toInt reports failure for an empty text as well, so a missing index has to be let through by
    // the test below and counts as 0. "3" gives 3; "-1" and "x" are refused.
    bool numeric = true;
    const int iconIndex = Arg(args, IconIndex).toInt(&numeric);
    if (!Arg(args, IconIndex).isEmpty() && (!numeric || iconIndex < 0))
        return Refused("AddItem's icon index " + Arg(args, IconIndex) + " is not a number");
    const Item item{title,     commandLine,       Arg(args, IconPath),
                    iconIndex, Arg(args, DefDir), clientPrefix_};
    // Checked before the insert, so a refused item leaves the group and the place freed by
    // ReplaceItem as they were.
    if (const QString refusal = EntryStartOf(item).refusal; !refusal.isEmpty())
        return Refused("the item " + title + " is not added: " + refusal);
    // New items go to the end unless ReplaceItem freed a place in this very group. With five
    // items, replacing the one at 2 leaves four, and the new one goes in at 2 instead of 4. The
    // range test matters because the group may have been read again, shorter, since then.
    int place = group->items.size();
    if (IsReplacedGroup(*group) && replacedIndex_ <= place)
        place = replacedIndex_;
    group->items.insert(place, item);
    // The freed place serves one AddItem only, even if that item went into another group.
    replacedGroup_.clear();
    replacedIndex_ = -1;
    changed_ = true;
    return {};
}

// The item a command names in the current group; a refusal when there is none.
Outcome GroupCommands::ItemOfCurrent(const QStringList& args, Group*& group, int& found) {
    group = Current();
    if (!group)
        return Refused("no group has been created or shown");
    found = FindItem(*group, Arg(args, 0));
    if (found < 0)
        return Refused("no item titled " + Arg(args, 0) + " in group " + group->name);
    return {};
}

Outcome GroupCommands::ReplaceItem(const QStringList& args) {
    Group* group = nullptr;
    int found = -1;
    if (Outcome missing = ItemOfCurrent(args, group, found); !missing.done)
        return missing;
    group->items.removeAt(found);
    replacedGroup_ = group->name;
    replacedPrefix_ = group->prefix;
    replacedIndex_ = found;
    changed_ = true;
    return {};
}

// DeleteItem(title[,commandLine]): with a command line, the first item of that
// title that starts it, so that an uninstall takes its own item and not
// another install's of the same title.
Outcome GroupCommands::DeleteItem(const QStringList& args) {
    Group* group = nullptr;
    int found = -1;
    if (Outcome missing = ItemOfCurrent(args, group, found); !missing.done)
        return missing;
    // The title alone may have found another install's item, so the search starts again with both
    // texts. No match is a refusal, never a fall back to the title.
    if (args.size() > 1) {
        found = -1;
        for (int i = 0; i < group->items.size() && found < 0; ++i) {
            const Item& item = group->items[i];
            if (item.title.compare(args[0], Qt::CaseInsensitive) == 0 &&
                item.commandLine.compare(args[1], Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (found < 0)
            return Refused("no item titled " + args[0] + " starting " + args[1] + " in group " +
                           group->name);
    }
    group->items.removeAt(found);
    // An item removed before the freed place moves that place down by one: with 3 freed, deleting
    // item 1 makes it 2. Deleting the item at 3 itself leaves it, as the next item slides there.
    if (IsReplacedGroup(*group) && found < replacedIndex_)
        --replacedIndex_;
    changed_ = true;
    return {};
}

Outcome GroupCommands::DeleteGroup(const QStringList& args) {
    const int found = store_.FindGroup(Arg(args, 0), clientPrefix_);
    if (found < 0)
        return Refused("no group named " + Arg(args, 0));
    // Otherwise a new group of the same name and prefix would take over the old one's freed place.
    if (IsReplacedGroup(store_.groups()[found]))
        replacedGroup_.clear();
    // Copied, as the group it comes from is gone after the removal.
    const QString name = store_.groups()[found].name;
    store_.groups().removeAt(found);
    if (current_.value(clientPrefix_) == name)
        current_.remove(clientPrefix_);
    changed_ = true;
    return {};
}

// Looked up by name each time, because every BeginChange may replace the list. The pointer is good
// only until the list of groups changes; null when no group is current or another writer has
// deleted it.
Group* GroupCommands::Current() {
    const QString current = current_.value(clientPrefix_);
    if (current.isEmpty())
        return nullptr;
    const int found = store_.FindGroup(current, clientPrefix_);
    return found < 0 ? nullptr : &store_.groups()[found];
}

bool GroupCommands::IsReplacedGroup(const Group& group) const {
    return !replacedGroup_.isEmpty() && replacedGroup_ == group.name &&
           replacedPrefix_ == group.prefix;
}

// The menu is written only after a successful save, so it does not show groups the file lacks.
// onChanged runs in either case, as the groups in memory have changed, and it runs while Execute
// still holds the lock.
Outcome GroupCommands::Publish() {
    QString error;
    Outcome outcome;
    if (!store_.Save(&error))
        outcome = Refused("the groups cannot be saved: " + error);
    else if (menu_ && !menu_->Write(store_.groups(), &error))
        outcome = Refused("the menu cannot be written: " + error);
    if (onChanged)
        onChanged();
    return outcome;
}

} // namespace progman
