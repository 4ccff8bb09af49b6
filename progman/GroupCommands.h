// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Program Manager's command interface: execute strings as the Windows
// Program Manager answers them. Names match without regard to case; the
// commands of one string run in order and stop at the first refusal.
#include "CommandParser.h"
#include "GroupStore.h"
#include <QHash>
#include <QString>
#include <functional>

namespace progman {

class DesktopMenu;

struct Outcome {
    bool done = true;
    QString message; // why a command was refused
};

class GroupCommands {
  public:
    // The menu may be null: the groups are then kept but not shown.
    GroupCommands(GroupStore& store, DesktopMenu* menu);

    // Runs every command of the string; after a change the groups are saved
    // and the menu is written again, also when a later command is refused.
    // Items added go to clientPrefix, the Wine prefix of the client that sent
    // the string; empty: the default prefix.
    Outcome Execute(const QString& commands, const QString& clientPrefix = QString());

    // The group that AddItem fills: the one last created or shown.
    QString CurrentGroup() const { return current_.value(clientPrefix_); }
    const GroupStore& store() const { return store_; }

    // Called after every change, once the groups are saved.
    std::function<void()> onChanged;

  private:
    Outcome Run(const Command& command);
    Outcome CreateGroup(const QStringList& args);
    Outcome ShowGroup(const QStringList& args);
    Outcome AddItem(const QStringList& args);
    Outcome ReplaceItem(const QStringList& args);
    Outcome DeleteItem(const QStringList& args);
    Outcome DeleteGroup(const QStringList& args);
    Group* Current();
    Outcome ItemOfCurrent(const QStringList& args, Group*& group, int& found);
    Outcome Publish();
    bool IsReplacedGroup(const Group& group) const;

    GroupStore& store_;
    DesktopMenu* menu_;
    // The active group of each client prefix: each prefix's installer fills its own.
    QHash<QString, QString> current_;
    // The place freed by the last ReplaceItem, taken by the next AddItem.
    QString replacedGroup_;
    QString replacedPrefix_;
    int replacedIndex_ = -1;
    bool changed_ = false;
    QString clientPrefix_;
};

} // namespace progman
