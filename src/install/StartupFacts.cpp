// SPDX-License-Identifier: GPL-3.0-or-later
#include "install/StartupFacts.h"
#include "copy/FileHelpers.h"
#include "platform/dos/Dos.h"
#include "platform/forms/Runtime.h"

// Works out what the install knows before it copies anything: edition, paths and Windows facts.
// The results build on one another through the shared state. The edition step sets the default
// target, and the command line has to be split before its words are assigned, because the
// assignment reads the words and falls back on that default.
QString MakeLineBreak() {
    return QString(QChar(10)) + QChar(13);
}

void SetEditionFromMarkers(SetupState& state) {
    // The first marker wins: with both files present the edition is 1.
    if (PathPresent(state, "D-VokDEM.CHC")) {
        state.Edition = 1;
        state.DefaultDestPath = "C:\\VOKDemo";
    } else if (PathPresent(state, "D-VokDE2.CHC")) {
        state.Edition = 2;
        state.DefaultDestPath = "C:\\VOKDemo";
    } else {
        state.Edition = 0;
        state.DefaultDestPath = state.sys.forms.Command();
    }
}

// Every blank ends a word. Words beyond slot 7 have no slot and are dropped.
void SplitCommandLine(const QString& text, std::array<QString, 8>& words) {
    if (text.isEmpty())
        return;
    for (int slot = 1; slot <= 5; ++slot)
        words[slot].clear();
    // The added blank closes the last word. "A: C:\VOK" gives slot 1 "A:" and slot 2 "C:\VOK";
    // slot 0 is never written. Two blanks in a row produce an empty word that uses up a slot.
    const QString walked = text + ' ';
    QString word;
    size_t slot = 0;
    for (const QChar c : walked) {
        if (c != ' ') {
            word += c;
            continue;
        }
        ++slot;
        if (slot < words.size())
            words[slot] = word;
        word.clear();
    }
}

void AssignCommandWords(SetupState& state) {
    state.SourcePath = state.CommandWords[1];
    state.DestPath = state.CommandWords[2];
    // Rejoins a target path that was split at its blanks: "C:\My" and "Dir" become "C:\My Dir".
    // Empty slots are skipped, so a run of blanks inside the path shrinks to one.
    for (int slot = 3; slot <= 7; ++slot) {
        if (!state.CommandWords[slot].isEmpty())
            state.DestPath = state.DestPath + " " + state.CommandWords[slot];
    }
    if (state.DestPath.isEmpty())
        state.DestPath = state.DefaultDestPath;
    else
        state.DefaultDestPath = state.DestPath;
}

// The Windows directory is used whole, whatever its length.
QString QueryWindowsDir(SetupState& state) {
    QString dir = state.sys.dos.WindowsDirectory();
    // Guarantees the trailing backslash, so file names can be appended directly; a root such as
    // "C:\" is not doubled.
    if (!dir.endsWith('\\'))
        dir += '\\';
    return dir;
}

// The major number is in the lowest byte and the minor in the next. 0x0A03 gives "3.10", which
// reads as 3.1 and yields -1; 0x0003 gives "3.0" and yields 0.
int16_t IsWindows31OrLater(uint32_t version) {
    const unsigned major = version & 0xFF;
    const unsigned minor = (version >> 8) & 0xFF;
    const QString number = QString::number(major) + "." + QString::number(minor);
    return number.toDouble() >= 3.1 ? -1 : 0;
}
