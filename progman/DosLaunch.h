// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a menu entry starts a DOS program: in DOSBox, with the prefix's drives
// mounted, in the item's folder by its short name, the command line's own
// argument text handed to the program, and DOSBox ended when it ends.
#include "GroupStore.h"
#include <QString>
#include <QStringList>

namespace progman {

// A DOS program: "MZ" at 0, at least 64 bytes, and at e_lfanew (the 32-bit
// value at 3Ch) no "PE", "NE" or "LX" header (0 or past the end: none); or a
// .COM file that does not begin with "MZ".
bool IsDosProgram(const QString& hostFile);

// The 8.3 name DOSBox takes for a host name: a name that is a DOS name already,
// in capitals; any other as Wine shortens it (the first four characters, a
// tilde, a hash of the whole name, the extension's first three characters),
// taken over the host's bytes. For an ASCII name that is the name
// `winepath -s` gives.
QString DosShortName(const QString& hostName);

// DOSBox runs at most this many -c commands and drops the rest silently.
constexpr int MaxDosBoxCommands = 11;
// A DOS command tail holds at most 126 characters after the program name.
constexpr int MaxDosTail = 126;

struct DosBoxStart {
    QStringList commands; // the -c commands, "exit" last; empty when refused
    QString refusal;      // why the item cannot start in DOSBox
};

// The commands that start the item's DOS program in DOSBox, each as DOSBox
// reads it (a line of a batch file: '%' doubled).
DosBoxStart DosBoxCommands(const Item& item);
// The words of the Exec key: dosbox -conf /dev/null -c ... -c exit.
QStringList DosBoxWords(const DosBoxStart& start);

} // namespace progman
