// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a menu entry starts an item under Wine, as Program Manager would start it:
// the command line split into program and arguments, the program's DOS paths
// found in the Wine prefix the item was installed into.
#include "GroupStore.h"
#include <QString>
#include <QStringList>

namespace dos {
class Dos;
}

namespace progman {

struct SplitLine {
    QString program;
    QString arguments; // the rest of the line after the blanks that end the program
};

// Program Manager's split: a command line that starts with a double quote
// names the program up to the closing quote; any other ends it at the first blank.
SplitLine SplitProgramAndArguments(const QString& commandLine);
// The program of an unquoted line as Windows finds it: the longest part of the
// line up to a blank (or the whole line) that names a file in the prefix is the
// program, the rest its arguments. Where no part names a file, the longest
// such part whose last name has a program's or a document's extension (EXE,
// COM, BAT, PIF, HLP, ...); where none has, and for a quoted line,
// SplitProgramAndArguments's split.
SplitLine ResolveCommandLine(const QString& prefix, const QString& commandLine);
// The item's program and arguments, resolved in its prefix.
SplitLine ItemProgram(const Item& item);
// The arguments as a Windows program's start-up code splits them: on blanks and
// tabs, a double-quoted run kept whole without its quotes.
QStringList SplitArguments(const QString& arguments);
// Files Windows starts itself (a name without an extension is a program whose
// .EXE Windows looks for); any other file is a document, opened through the
// program its type is associated with.
bool IsProgramFile(const QString& program);

// The prefix of a client that names none: $WINEPREFIX, else ~/.wine, as Wine
// itself chooses.
QString WineDefaultPrefix();
// A DOS path with its drive and the root's backslash ("C:\...").
bool IsFullDosPath(const QString& path);
// The prefix's drives as Wine maps them; C: alone for a prefix Wine has not
// set up yet.
void MapItemDrives(dos::Dos& dos, const QString& prefix);
// The host path of a full DOS path ("C:\VOKANDW\X.EXE") in a prefix, existing
// names matched without regard to case; empty when the prefix has no such drive
// or the path names none.
QString HostPathInPrefix(const QString& prefix, const QString& dosPath);

// The words of the Exec key: env WINEPREFIX=<prefix> wine [start] program args.
QStringList LaunchWords(const Item& item);
// The host folder the item starts in: its working directory, else its
// program's folder; empty when neither is found in the prefix.
QString LaunchFolder(const Item& item);
// The host file the item's icon comes from, and its number there.
QString IconSource(const Item& item, int* index);

} // namespace progman
