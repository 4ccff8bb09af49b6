// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The install sequence: the main window's load event runs the whole install in
// its fixed order (start-up facts, the source and program paths, free space and
// the target directories, the program INI file, one pass per disk with its scan,
// Choose Files, copy and update list, the printer settings, the Program Manager
// group) and ends the program on every way through it.
#include "setup/SetupState.h"

// The load event of the main window: the whole install. Returns only by ending
// the program (forms::EndProgram carries the exit code).
void RunInstallSequence(SetupState& state);

// How a run ended: by the program's own End (with its code), by a failure no
// part handles, or at an interaction its responses do not answer; and what
// standard error says of an end that is not the program's own. The front end
// gives each its exit code.
struct RunEnd {
    enum class Way { ProgramEnd, Failure, Unanswered };
    Way way;
    int endCode = 0; // ProgramEnd: the code End was given
    QString complaint;
};
// The install run to its end, every way out caught: the program's End, a
// failure no part handles (shown as the runtime shows it, and logged), and an
// interaction its responses do not answer.
RunEnd RunInstallToTheEnd(SetupState& state);
void TakeExitPath(SetupState& state);
