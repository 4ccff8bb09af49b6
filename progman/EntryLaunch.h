// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting an item from VokProgMan's window exactly as its menu entry starts
// it: the Exec, Path and TryExec keys of the item's desktop entry, read back
// by the desktop-entry rules, so the window and the menu can never differ.
#include <QString>
#include <QStringList>
#include <optional>

namespace progman {

struct EntryLaunch {
    QStringList words; // the program, then its arguments
    QString folder;    // Path=; empty: the starter's own
    QString tryExec;   // TryExec=; empty: none
};

// The value of a string key with its escapes (\s \n \t \r \\) undone.
QString UnescapeDesktopValue(const QString& value);
// An unescaped Exec value split into its words: double-quoted words with
// their \" \` \$ \\ escapes undone, "%%" a percent sign, other field codes
// left out. Empty for a value the rules do not allow (an unclosed quote).
QStringList SplitExecValue(const QString& exec);
// The launch of the entry file's [Desktop Entry] group; nothing when it has
// no usable Exec key.
std::optional<EntryLaunch> ReadEntryLaunch(const QString& desktopFile);
// Starts it as a desktop does, detached; false with the reason when its
// program (or its TryExec program) is not there or does not start.
bool StartEntry(const EntryLaunch& launch, QString* error);

} // namespace progman
