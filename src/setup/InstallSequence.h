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
void TakeExitPath(SetupState& state);
